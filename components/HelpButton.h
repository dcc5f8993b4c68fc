#pragma once
// The help button of the dialogs and the user manual it opens. A click opens
// the manual's topic of the button's keyword, then acts as a button. The
// manual is HTML (docs/manual/ in the source, share/kestrova/manual/ beside
// the installed program's bin/); a topic is the anchor of its keyword, and
// it opens in the desktop's browser.
#include <QPushButton>
#include <QUrl>
#include <functional>

class HelpButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString HelpKeyword READ HelpKeyword WRITE SetHelpKeyword)
public:
    explicit HelpButton(QWidget* parent = nullptr);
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
// Opens a keyword's topic in the desktop's browser (through xdg-open, whose
// exit status is watched). Without a manual the user is told where it
// belongs, and when nothing opens it (no opener, no browser behind it) where
// it is, over parent; the latter may come once the opener has ended. False
// when the failure is known at once.
bool OpenHelpTopic(const QString& keyword, QWidget* parent = nullptr);
// Hands a page to a browser in place of xdg-open when set (tests); false:
// it was not opened.
std::function<bool(const QUrl&)>& HelpBrowser();
// The help of a keyword as the dialogs ask for it: the installed handler,
// else OpenHelpTopic.
void ShowHelp(const QString& keyword, QWidget* parent = nullptr);
