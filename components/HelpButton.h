#pragma once
// The help button of the dialogs: a click opens the help topic of its
// keyword (through the program's help handler), then acts as a button.
#include <QPushButton>
#include <functional>

class THelpButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString HelpKeyword READ HelpKeyword WRITE SetHelpKeyword)
public:
    explicit THelpButton(QWidget* parent = nullptr);
    QString HelpKeyword() const { return fHelpKeyword; }
    void SetHelpKeyword(const QString& k) { fHelpKeyword = k; }

    // Opens the help topic of a keyword; set once by the program.
    static std::function<void(const QString& keyword)>& HelpHandler();

private:
    QString fHelpKeyword;
};
