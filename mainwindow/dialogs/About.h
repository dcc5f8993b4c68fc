#pragma once
// The about box: the program's title with its version and its web address.
// The address comes from the language file and is opened only when it is an
// http or https address.
#include <QDialog>

#include <memory>

namespace Ui { class About; }
class QUrl;

// The web address of a text when it is one (http or https with a host);
// an invalid URL otherwise.
QUrl WebAddressOf(const QString& text);
// Opens a web address in the desktop's browser; false for anything else.
bool OpenWebAddress(const QString& text);

class About : public QDialog {
    Q_OBJECT
public:
    explicit About(QWidget* parent = nullptr);
    ~About() override;
    void SetTitle(const QString& titleWithVersion);
    void HyperLabelClick();
    Ui::About* Form() const { return ui.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::About> ui;
};
