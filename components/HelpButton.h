#pragma once
// The help button of the dialogs and the user manual it opens. A click opens
// the manual's topic of the button's keyword, then acts as a button. The
// manual is HTML (docs/manual/ in the source, share/kestrova/manual/ beside
// the installed program's bin/); a topic is the anchor of its keyword, and
// it opens in the desktop's browser.
#include <QPushButton>
#include <QUrl>
#include <functional>

class THelpButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString HelpKeyword READ HelpKeyword WRITE SetHelpKeyword)
public:
    explicit THelpButton(QWidget* parent = nullptr);
    QString HelpKeyword() const { return fHelpKeyword; }
    void SetHelpKeyword(const QString& k) { fHelpKeyword = k; }

    // Opens the help topic of a keyword. Unset: OpenHelpTopic.
    static std::function<void(const QString& keyword)>& HelpHandler();

private:
    QString fHelpKeyword;
};

// The manual's start page (index.html), looked for beside the program
// (../share/kestrova/manual), beside the language files, and in the source
// tree the program was built from; empty when there is none.
QString ManualFile();
// The file:// address of a keyword's topic ("#keyword"; the start page for
// an empty keyword); empty without a manual.
QUrl HelpTopicUrl(const QString& keyword);
// Opens a keyword's topic in the desktop's browser. Without a manual, or
// when nothing opens it, the user is told so over parent; false then.
bool OpenHelpTopic(const QString& keyword, QWidget* parent = nullptr);
// The help of a keyword as the dialogs ask for it: the installed handler,
// else OpenHelpTopic.
void ShowHelp(const QString& keyword, QWidget* parent = nullptr);
