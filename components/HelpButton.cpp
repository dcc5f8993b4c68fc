#include "components/HelpButton.h"

THelpButton::THelpButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    // Connected first, so the help opens before the click handlers of the dialog run.
    connect(this, &QPushButton::clicked, this, [this] {
        if (HelpHandler())
            HelpHandler()(fHelpKeyword);
    });
}

std::function<void(const QString&)>& THelpButton::HelpHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}
