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
// The page a browser is given for a topic: the manual's file for its start,
// else a page of the program's own (in the user's private runtime folder)
// that leads on to the manual at the topic, since the desktop's opener loses
// the "#topic" of a file address with some browsers. Empty when it cannot
// be written.
QString TopicPage(const QUrl& topic);
// Removes the topic pages of this run (when it ends), and those that runs
// which no longer exist left behind (when one starts).
void RemoveHelpPages();
void RemoveHelpPagesOfEndedRuns();
// Opens a file or address with the desktop's opener (xdg-open, whose exit
// status is watched; Qt's own way without it). notOpened runs on the main
// thread when nothing took it, perhaps once the opener has ended; false when
// that is known at once.
bool OpenWithDesktop(const QUrl& url, const std::function<void()>& notOpened);
// Opens a keyword's topic in the desktop's browser (through OpenWithDesktop
// and TopicPage). Without a manual the user is told where it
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
