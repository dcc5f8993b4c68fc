// Links from outside (the desktop's wqx:// handler starts the program with
// "-link"): a command that would change something asks first and does
// nothing on No; the user's own command line runs the same unasked.
#include "app/SingleInstance.h"
#include "app/settings/CommandLine.h"
#include "foundation/HotkeyWord.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <csignal>

namespace {

class LinksOnDesktop : public ProgramOnDesktop {
protected:
    LinksOnDesktop() = default;
    explicit LinksOnDesktop(bool withWindowManager) : ProgramOnDesktop(withWindowManager) {}
    QByteArray digest(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    }
    // The question of a link (the asked-th), active; its window id or empty.
    QString question(int asked)
    {
        QString id;
        testsupport::waitFor([&] { return debugLog().count("Link command asked") >= asked; });
        testsupport::waitFor([&] {
            QByteArray ids;
            x.run({"xdotool", "search", "--onlyvisible", "--name", "^Kestrova$"}, &ids);
            id = QString::fromLatin1(ids.trimmed().split('\n').value(0));
            return !id.isEmpty();
        });
        if (!id.isEmpty())
            x.run({"xdotool", "windowactivate", "--sync", id});
        return id;
    }
    // The program without phrases beside the other program's text field;
    // that field's window, empty when either did not come up.
    QString startBesideTarget()
    {
        if (!writePhrases([](PhraseFile*) {}))
            return QString();
        startTrayHost();
        return startProgram() && startTarget() ? waitForWindow("^kestrova-target$") : QString();
    }
    // A second start without the screen, so what it says goes to its error
    // output only (`said`); its exit code, -1 when it did not end.
    int sendUnseen(const QStringList& args, QString* said)
    {
        QProcessEnvironment unseen = env;
        unseen.remove("DISPLAY");
        QProcess sender;
        sender.setProcessEnvironment(unseen);
        sender.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", args);
        if (!sender.waitForFinished(40000))
            return -1;
        *said = QString::fromLocal8Bit(sender.readAllStandardError());
        return sender.exitCode();
    }
};

} // namespace

TEST_F(LinksOnDesktop, ALinkAsksBeforeItChangesAnything)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    // A tray host, so no notice about a missing tray stands in the way.
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    int asked = 0;
    const QString phraseFile = home.path("data/Kestrova/Kestrova.wqx");
    const QString list = home.path("config/Kestrova/phrasefiles.xml");
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(list); }));
    const QByteArray fileBefore = digest(phraseFile), listBefore = digest(list);

    // No (Escape, and Return on the default button): nothing happens.
    struct Case {
        const char* link;
        const char* answer;
    };
    for (const Case& c : {Case{"execctrl:NewFolderAct", "Escape"}, Case{"setsetting:doClipCache,1", "Return"},
                          Case{"execctrl:PrivateMeAct", "Escape"}}) {
        const int refused = debugLog().count("Link command refused");
        QProcess link;
        link.setProcessEnvironment(env);
        link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                   {"-link", QStringLiteral("wqx://") + c.link});
        ASSERT_FALSE(question(++asked).isEmpty()) << "no question for " << c.link;
        x.key({c.answer});
        EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Link command refused") > refused; }))
            << c.link;
        link.waitForFinished(40000);
    }
    // A command that does nothing here is neither asked about nor carried
    // out, and its sender says why and ends with 2: a second trailing "/"
    // is part of the name, which the window does not have; the first node
    // (the phrase file) goes nowhere up; a file's page has no such box.
    const struct {
        const char* link;
        const char* says;
    } nothing[] = {
        {"execctrl:NewFolderAct//", "\"execctrl:NewFolderAct/\": there is no such command."},
        {"execctrl:DuplicateAct//", "\"execctrl:DuplicateAct/\": there is no such command."},
        {"execctrl:UpAct", "\"execctrl:UpAct\": it is not available now."},
        {"execctrl:DataFrame4,CaseCheck;true",
         "\"execctrl:DataFrame4,CaseCheck;true\": it acts on the page of the first item of the tree"},
    };
    for (const auto& c : nothing) {
        QString said;
        EXPECT_EQ(sendUnseen({"-link", QStringLiteral("wqx://") + c.link}, &said), 2) << c.link;
        EXPECT_TRUE(said.contains(QStringLiteral("did nothing with the command ") + c.says)) << qPrintable(said);
    }
    // The window's commands would have been saved within seconds.
    EXPECT_FALSE(testsupport::waitFor([&] { return digest(phraseFile) != fileBefore; }, 4000));
    EXPECT_EQ(digest(list), listBefore);
    EXPECT_FALSE(debugLog().contains("Setting doClipCache"));

    // Yes: the link's command runs.
    QProcess link;
    link.setProcessEnvironment(env);
    link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-link", "wqx://setsetting:doClipCache,1"});
    ASSERT_FALSE(question(++asked).isEmpty());
    x.key({"alt+y"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Setting doClipCache = true"); }));
    link.waitForFinished(40000);

    // From the user's shell: no question.
    EXPECT_EQ(runSecond({"wqx://setsetting:doClipCache,0"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Setting doClipCache = false"); }));
    EXPECT_EQ(debugLog().count("Link command asked"), 4);
}

// A request that comes right behind a link whose question opens (0, 50 and
// 150 ms after it) is never taken and lost: refused at once while the
// question is up, saying so, or, when it came first, carried out, its text
// in the other program. A plain start meanwhile is taken. One that comes
// while an insertion pauses waits for its answer, and a termination signal
// meanwhile refuses it.
TEST_F(LinksOnDesktop, ARequestBehindALinkOrAPauseIsRefusedOrCarriedOutNeverLost)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    // The main window shown behind the other program: what the link's
    // question leaves the focus to once answered is not where the text goes.
    ASSERT_FALSE(openMainWindow().isEmpty());
    const QString target = waitForWindow("^kestrova-target$");
    const QString exe = qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
    QProcessEnvironment unseen = env;
    unseen.remove("DISPLAY"); // what the sender says goes to its error output only
    // A process that ended while events were handled is not waited for.
    const auto ended = [](QProcess& p) { return p.state() == QProcess::NotRunning || p.waitForFinished(40000); };
    QString typed;
    int asked = 0;
    for (const int delayMs : {0, 50, 150}) {
        SCOPED_TRACE(delayMs);
        // The other program in front, and the program aware of it: a text
        // taken before the link goes there.
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        const QString word = QStringLiteral("B%1 ").arg(delayMs);
        QProcess link, request;
        link.setProcessEnvironment(env);
        request.setProcessEnvironment(unseen);
        link.start(exe, {"-link", "wqx://setsetting:doClipCache,1"});
        ASSERT_TRUE(link.waitForStarted(10000));
        QElapsedTimer since;
        since.start();
        testsupport::waitFor([&] { return since.elapsed() >= delayMs; });
        request.start(exe, {"-execphrase=" + word});
        ASSERT_FALSE(question(++asked).isEmpty());
        if (delayMs == 0) {
            // A plain start (the desktop's menu entry) brings the program
            // forward, box and all, and ends as it does without a box.
            QString said;
            EXPECT_EQ(sendUnseen({}, &said), 0) << qPrintable(said);
            ASSERT_FALSE(question(asked).isEmpty());
        }
        x.key({"Escape"});
        ASSERT_TRUE(waitGone("^Kestrova$"));
        ASSERT_TRUE(ended(request));
        const QString said = QString::fromLocal8Bit(request.readAllStandardError());
        if (request.exitCode() == 0) {
            typed += word;
            EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == typed; })) << qPrintable(readFile(out));
        } else {
            EXPECT_EQ(request.exitCode(), 2) << qPrintable(said);
            EXPECT_TRUE(said.contains("one of its boxes waits for your answer")) << qPrintable(said);
        }
        link.waitForFinished(40000);
    }
    EXPECT_EQ(readFile(out), typed);

    // The tray icon's menu (right button) holds the keyboard, where a
    // letter chooses an entry ("x": Exit): a request that types is refused
    // meanwhile, saying so.
    QString icon, menu;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }));
    ASSERT_TRUE(testsupport::waitFor([&] {
        findIconAgain(x, icon);
        x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "3"});
        return testsupport::waitFor([&] {
            for (const auto& [id, g] : programWindows(x))
                if (id != icon && g.height() > 40 && g.height() < 300 && g.width() < 400)
                    menu = id;
            return !menu.isEmpty();
        }, 3000);
    }));
    QString said;
    EXPECT_EQ(sendUnseen({"-execphrase=x"}, &said), 2) << qPrintable(said);
    EXPECT_TRUE(said.contains("one of its menus is open")) << qPrintable(said);
    x.key({"Escape"});
    EXPECT_TRUE(testsupport::waitFor([&] {
        const auto shown = programWindows(x);
        return std::none_of(shown.begin(), shown.end(), [&](const auto& w) { return w.first == menu; });
    }));
    EXPECT_EQ(program.state(), QProcess::Running);

    QProcess pause;
    pause.setProcessEnvironment(unseen);
    const qsizetype from = debugLog().size();
    pause.start(exe, {"-execphrase={#sleep 5000}P"});
    ASSERT_TRUE(ended(pause));
    EXPECT_EQ(pause.exitCode(), 0);
    // The insertion holds the keyboard, and lets it go while it waits.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QString log = debugLog().mid(from);
        const qsizetype held = log.indexOf("Block enabled");
        return held >= 0 && log.indexOf("Block disabled", held) > held;
    })) << qPrintable(debugLog().right(3000));
    QLocalSocket behind;
    behind.connectToServer(env.value("XDG_RUNTIME_DIR") + "/Kestrova.sock");
    ASSERT_TRUE(behind.waitForConnected(5000));
    behind.write(EncodeInstanceFrame(icExecPhrase, "never "));
    ASSERT_TRUE(behind.waitForBytesWritten(5000));
    // Not answered while the pause lasts.
    EXPECT_FALSE(behind.waitForReadyRead(1000));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    QByteArray answer = behind.readAll();
    while (answer.isEmpty() && behind.state() == QLocalSocket::ConnectedState && behind.waitForReadyRead(1000))
        answer += behind.readAll();
    EXPECT_TRUE(answer.isEmpty() || answer.startsWith('\0')) << "taken, and never carried out";
    EXPECT_EQ(readFile(out), typed);
}

// The controls of the window and its pages, by the names a link gives, with
// the user's Yes: the link shows the first node of the tree (here the
// clipboard history, which comes first once it is on) and acts on its page,
// opening the block that keeps the control folded ("Details"). The page of
// the phrase the user shows is out of its reach: that link is neither asked
// about nor carried out. The program's end stores the shown page.
TEST_F(LinksOnDesktop, ALinkWithTheUsersYesClicksTheControlsOfTheFirstNodesPage)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("brb");
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    EXPECT_EQ(runSecond({"wqx://setsetting:doClipCache,1"}), 0);
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    press(window, {"ctrl+End"}); // the phrase
    QString said;
    EXPECT_EQ(sendUnseen({"-link", "wqx://execctrl:DataFrame4,CaseCheck;true"}, &said), 2);
    EXPECT_TRUE(said.contains("it acts on the page of the first item of the tree")) << qPrintable(said);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                 {"-link", "wqx://execctrl:DataFrame7,CaseCheck;true"});
    ASSERT_FALSE(question(1).isEmpty());
    x.key({"alt+y"});
    second.waitForFinished(40000);
    // As at the user's click, whether the history's folders take it too: No.
    const QString folders = waitForWindow("^Question$");
    ASSERT_FALSE(folders.isEmpty()) << qPrintable(debugLog().right(3000));
    press(folders, {"Return"});
    ASSERT_TRUE(waitGone("^Question$"));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* back = f->Count() == 1 ? dynamic_cast<Phrase*>(f->LastChild()) : nullptr;
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->CaseSensitive());
    auto* history = static_cast<FileNode*>(main.Add(NodeType::Extended, "History", QString(), false));
    history->SetLocationText(0, home.path("data/Kestrova/clipboard.wqx"));
    history->LoadByLocation();
    EXPECT_TRUE(static_cast<TriggerNode*>(history)->CaseSensitive()) << qPrintable(debugLog().right(3000));
    EXPECT_FALSE(debugLog().contains("out of reach"));
}

namespace {

// A link that names a control, while the user edits a phrase's page: the
// check and the question leave the window as the user has it until the Yes.
class LinkOverAnEditedPage : public LinksOnDesktop {
protected:
    // Where the main window's OK button is, from the window's bottom right
    // corner: left of Help, above the status bar.
    static constexpr int kOkFromRight = 135, kOkFromBottom = 42;
    void clickOk(const QString& window)
    {
        const QRect g = x.windowGeometry(window);
        x.run({"xdotool", "mousemove", "--window", window, "20", "20"});
        x.run({"xdotool", "mousemove", "--window", window, QString::number(g.width() - kOkFromRight),
               QString::number(g.height() - kOkFromBottom), "mousedown", "1", "sleep", "0.15", "mouseup", "1"});
    }
    // The main window open on the file's phrase, its text field holding the
    // caret at its end; the window's id, empty on failure.
    QString editPhraseText()
    {
        const QString window = openMainWindow();
        if (window.isEmpty())
            return window;
        press(window, {"ctrl+End"});
        x.key({"alt+d", "Tab", "ctrl+End"});
        return window;
    }
    // Text typed where the window's focus is, the window active.
    void typeInWindow(const QString& window, const QString& text)
    {
        focus(window);
        testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 1; }, 5000);
        type(text);
    }
    QString savedText()
    {
        PhraseRoot main("tester", "", "");
        PhraseFile* f = savedPhrases(main);
        for (DataNode* d = f->FirstChild(); d; d = d->NextData())
            if (auto* p = dynamic_cast<Phrase*>(d))
                return p->PlainText();
        return {};
    }
    QString savedFolders()
    {
        PhraseRoot main("tester", "", "");
        PhraseFile* f = savedPhrases(main);
        QStringList out;
        for (DataNode* d = f->FirstChild(); d; d = d->NextData())
            if (d->DataType() == NodeType::Folder)
                out << d->Description();
        return out.join(',');
    }
    bool startWithPhrase()
    {
        if (!writePhrases([](PhraseFile* f) {
                auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
                p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
            }))
            return false;
        startTrayHost();
        return startProgram();
    }
    // A link started; its question's window id once it is up and active.
    QString linkAsked(QProcess& link, const QString& command, int asked)
    {
        link.setProcessEnvironment(env);
        link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-link", "wqx://" + command});
        return question(asked);
    }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(5000)));
        LinksOnDesktop::TearDown();
    }
};

} // namespace

// Declined, and refused as not available now (the first node, a file, goes
// nowhere up): the page, its caret and its unsaved edit stay as they were, so
// what the user types next goes on in the phrase's text; OK right after the
// link's box stores the page and hides the window, every time.
TEST_F(LinkOverAnEditedPage, ADeclinedOrRefusedLinkLeavesThePageAndOkStoresIt)
{
    ASSERT_TRUE(startWithPhrase()) << qPrintable(debugLog());
    QString expected = "Be right back";
    int asked = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString window = editPhraseText();
        ASSERT_FALSE(window.isEmpty());
        const QString before = QStringLiteral(" a%1").arg(round), after = QStringLiteral(" b%1").arg(round);
        type(before);
        if (round % 4 == 3) {
            QString said;
            EXPECT_EQ(sendUnseen({"-link", "wqx://execctrl:UpAct"}, &said), 2);
            EXPECT_TRUE(said.contains("it is not available now")) << qPrintable(said);
        } else {
            QProcess link;
            const QString box = linkAsked(link, "execctrl:NewFolderAct", ++asked);
            ASSERT_FALSE(box.isEmpty());
            x.key({"Escape"});
            ASSERT_TRUE(waitGone("^Kestrova$"));
            link.waitForFinished(40000);
        }
        // The caret is where it was: the user's typing goes on in the text.
        typeInWindow(window, after);
        expected += before + after;
        clickOk(window);
        ASSERT_TRUE(waitGone("^Kestrova v[0-9.]+")) << "the OK click was lost";
        EXPECT_TRUE(testsupport::waitFor([&] { return savedText() == expected; })) << qPrintable(savedText());
    }
    EXPECT_TRUE(savedFolders().isEmpty()) << qPrintable(savedFolders());
}

// Accepted: only then is the first node selected, which stores the page
// being edited; the command runs on the first node.
TEST_F(LinkOverAnEditedPage, AnAcceptedLinkStoresThePageItLeaves)
{
    ASSERT_TRUE(startWithPhrase()) << qPrintable(debugLog());
    const QString window = editPhraseText();
    ASSERT_FALSE(window.isEmpty());
    type(" edited");
    QProcess link;
    const QString box = linkAsked(link, "execctrl:NewFolderAct", 1);
    ASSERT_FALSE(box.isEmpty());
    x.key({"alt+y"});
    ASSERT_TRUE(waitGone("^Kestrova$"));
    link.waitForFinished(40000);
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(savedText(), QStringLiteral("Be right back edited"));
    EXPECT_FALSE(savedFolders().isEmpty());
}

// A link that comes while the page's own store asks about its hotkey is
// refused at once, saying that a box waits for the answer: the page is not
// taken away half stored, and nothing is carried out later into whatever
// then has the focus. The page is stored whole (its text and the word
// kept), the window hides, and the link is never asked about.
TEST_F(LinkOverAnEditedPage, ALinkWhileThePageIsStoredIsRefusedSayingWhy)
{
    ASSERT_TRUE(startWithPhrase()) << qPrintable(debugLog());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString window = editPhraseText();
        ASSERT_FALSE(window.isEmpty());
        const QString edit = QStringLiteral(" r%1").arg(round);
        type(edit);
        const int entered = debugLog().count("Hotkey field entered");
        x.key({"alt+s"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }));
        x.key({round % 2 ? "shift+2" : "shift+1"});
        // Minimised, the focus still in the field: the window's store asks
        // about the rejected word (leaving the field by a click would ask
        // before any store).
        x.run({"xdotool", "windowminimize", window});
        const QString hotkeyQuestion = waitForWindow("^Question$");
        ASSERT_FALSE(hotkeyQuestion.isEmpty());
        const int links = debugLog().count("Link command asked");
        QString said;
        EXPECT_EQ(sendUnseen({"-link", "wqx://execctrl:NewFolderAct"}, &said), 2);
        EXPECT_TRUE(said.contains("one of its boxes waits for your answer")) << qPrintable(said);
        press(hotkeyQuestion, {"y"});
        ASSERT_TRUE(waitGone("^Question$"));
        ASSERT_TRUE(waitGone("^Kestrova v[0-9.]+"));
        EXPECT_EQ(debugLog().count("Link command asked"), links);
        // The store's save may reach the disk after the window has gone (a
        // busy machine): read until it has, within the deadline.
        const auto word = ExShortcut(hkShift | (round % 2 ? '2' : '1'));
        QString text;
        bool wordKept = false;
        EXPECT_TRUE(testsupport::waitFor([&] {
            PhraseRoot main("tester", "", "");
            auto* back = dynamic_cast<Phrase*>(savedPhrases(main)->LastChild());
            text = back ? back->PlainText() : QString();
            wordKept = back && back->Hotkey() == word;
            return text.endsWith(edit) && wordKept;
        })) << qPrintable(text) << (wordKept ? "" : " (the word not kept)");
    }
    EXPECT_TRUE(savedFolders().isEmpty()) << qPrintable(savedFolders());
}

// A second start's text while the program's main window is in front goes
// where a toolbar's phrase goes: to the window the user was in before it,
// which comes back first; nothing is typed into the program's own window.
// Without such a window (the other program has gone) the sender is refused
// and says why.
TEST_F(LinksOnDesktop, ATextOverTheProgramsWindowGoesToTheWindowBeforeIt)
{
    const QString target = startBesideTarget();
    ASSERT_FALSE(target.isEmpty()) << qPrintable(debugLog());
    ASSERT_TRUE(focus(target));
    ASSERT_TRUE(grabsHeldAgain());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(focus(window));
    QString said;
    EXPECT_EQ(sendUnseen({"-execphrase=over the window "}, &said), 0) << qPrintable(said);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "over the window "; })) << qPrintable(readFile(out));
    EXPECT_FALSE(debugLog().contains("Insertion stopped: a window of the program has the focus"));

    x.run({"xdotool", "windowkill", target});
    ASSERT_TRUE(waitGone("^kestrova-target$"));
    ASSERT_TRUE(focus(window));
    EXPECT_EQ(sendUnseen({"-execphrase=nowhere"}, &said), 2) << qPrintable(said);
    EXPECT_TRUE(said.contains("no window of another program had the focus before it")) << qPrintable(said);
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A start that is refused says why in a box of its own, which takes no
// focus: a text another start hands over meanwhile (the box up first, or
// both at once) goes into the other program, not into that box.
TEST_F(LinksOnDesktop, ARefusedStartsBoxTakesNoFocusFromAText)
{
    const QString target = startBesideTarget();
    ASSERT_FALSE(target.isEmpty()) << qPrintable(debugLog());
    const QString exe = qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
    QString typed;
    for (const bool boxFirst : {true, false}) {
        SCOPED_TRACE(boxFirst ? "the box up first" : "both at once");
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        QProcess refused;
        refused.setProcessEnvironment(env);
        refused.start(exe, {"-import=" + home.path("missing.ahk")});
        ASSERT_TRUE(refused.waitForStarted(10000));
        if (boxFirst) {
            ASSERT_FALSE(waitForWindow("^Error$").isEmpty());
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            EXPECT_EQ(active.trimmed().toULongLong(), target.toULongLong());
        }
        const QString word = boxFirst ? QStringLiteral("first ") : QStringLiteral("together ");
        QString said;
        EXPECT_EQ(sendUnseen({"-execphrase=" + word}, &said), 0) << qPrintable(said);
        typed += word;
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == typed; })) << qPrintable(readFile(out));
        // The box closes by itself; its start ends with 2.
        ASSERT_TRUE(refused.waitForFinished(40000));
        EXPECT_EQ(refused.exitCode(), 2);
        ASSERT_TRUE(waitGone("^Error$"));
    }
    EXPECT_EQ(readFile(out), typed);
}

// A text request is taken (exit status 0) only when a window that takes text
// has the keyboard: another program's, or the window the user was in before,
// brought back and seen in front first. Whatever left the keyboard to no
// client (a link's question answered with Escape while refused senders'
// boxes were up, the focus set to none), the sender told 0 has its text
// typed, and one whose window does not come forward (the window manager
// does not answer) is refused saying why.
TEST_F(LinksOnDesktop, ATextRequestToldItWasTakenIsTypedWhereverTheKeyboardWas)
{
    const QString target = startBesideTarget();
    ASSERT_FALSE(target.isEmpty()) << qPrintable(debugLog());
    ASSERT_TRUE(focus(target));
    ASSERT_TRUE(grabsHeldAgain());
    ASSERT_FALSE(openMainWindow().isEmpty());
    ASSERT_TRUE(focus(target));
    ASSERT_TRUE(grabsHeldAgain());
    const QString exe = qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
    // A process that ended while events were handled is not waited for.
    const auto ended = [](QProcess& p) { return p.state() == QProcess::NotRunning || p.waitForFinished(40000); };
    QString typed;
    // The focus set to none stays so once the window manager has done what
    // an earlier activation asked of it.
    const auto focusNone = [&] { return testsupport::waitFor([&] { return x.focusNone(); }); };
    // Taken means typed into the other program's field; refused means said.
    const auto sendText = [&](const QString& word) {
        QString said;
        const int code = sendUnseen({"-execphrase=" + word}, &said);
        if (code == 0) {
            typed += word;
            EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == typed; }))
                << qPrintable(word) << " told 0, the field has: " << qPrintable(readFile(out));
        } else {
            EXPECT_EQ(code, 2) << qPrintable(said);
            EXPECT_TRUE(said.contains("did not carry out the request")) << qPrintable(said);
        }
        return code;
    };

    {
        SCOPED_TRACE("a link's question answered with Escape while refused senders' boxes are up");
        QProcess link;
        link.setProcessEnvironment(env);
        link.start(exe, {"-link", "wqx://setsetting:doClipCache,1"});
        ASSERT_TRUE(link.waitForStarted(10000));
        ASSERT_FALSE(question(1).isEmpty());
        std::vector<std::unique_ptr<QProcess>> refused;
        for (int i = 0; i < 3; ++i) {
            refused.push_back(std::make_unique<QProcess>());
            refused.back()->setProcessEnvironment(env); // each says why in a box of its own
            refused.back()->start(exe, {QStringLiteral("-execphrase=refused%1 ").arg(i)});
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return x.searchWindows({"--onlyvisible", "--name", "^Error$"}).size() >= 3; },
                                         30000));
        ASSERT_FALSE(question(1).isEmpty());
        x.screenshot("question-over-refusals");
        x.key({"Escape"});
        ASSERT_TRUE(waitGone("^Kestrova$"));
        ASSERT_TRUE(ended(link));
        sendText("after the question ");
        for (auto& p : refused) {
            ASSERT_TRUE(ended(*p));
            EXPECT_EQ(p->exitCode(), 2);
        }
        sendText("later ");
    }
    {
        SCOPED_TRACE("the keyboard's focus on no window");
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        ASSERT_TRUE(focusNone());
        sendText("from none ");
    }
    // A window before that the user put away is not brought back from there:
    // the sender is told where it is.
    struct Away {
        const char* name;
        QStringList away, back;
        const char* said;
    };
    const Away aways[] = {
        {"the window before minimized", {"xdotool", "windowminimize", "--sync", target}, {}, "is minimized"},
        {"the window before on another desktop", {"xdotool", "set_desktop_for_window", target, "1"},
         {"xdotool", "set_desktop_for_window", target, "0"}, "is on another desktop"},
    };
    for (const Away& a : aways) {
        SCOPED_TRACE(a.name);
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        x.run(a.away);
        ASSERT_TRUE(testsupport::waitFor([&] { return visibleWindow("^kestrova-target$").isEmpty(); }));
        ASSERT_TRUE(focusNone());
        QString said;
        EXPECT_EQ(sendUnseen({"-execphrase=never typed "}, &said), 2) << qPrintable(said);
        EXPECT_TRUE(said.contains(a.said)) << qPrintable(said);
        if (!a.back.isEmpty())
            x.run(a.back);
    }
    {
        SCOPED_TRACE("a window manager that does not bring the window forward");
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        const pid_t wm = x.windowManagerPid();
        ASSERT_GT(wm, 0);
        ASSERT_EQ(::kill(wm, SIGSTOP), 0);
        ASSERT_TRUE(focusNone());
        QString said;
        const int code = sendUnseen({"-execphrase=never typed "}, &said);
        ::kill(wm, SIGCONT);
        EXPECT_EQ(code, 2) << qPrintable(said);
        EXPECT_TRUE(said.contains("did not come forward")) << qPrintable(said);
    }
    EXPECT_EQ(readFile(out), typed);
    EXPECT_TRUE(typed.contains("from none ")) << "the window before did not come back: " << qPrintable(typed);
    EXPECT_EQ(program.state(), QProcess::Running);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

class LinksWithoutWindowManager : public LinksOnDesktop {
protected:
    LinksWithoutWindowManager() : LinksOnDesktop(false) {}
};

} // namespace

// Without a window manager nobody brings the window before back: the program
// gives it the keyboard itself, and a text request goes there.
TEST_F(LinksWithoutWindowManager, ATextRequestGoesToTheWindowBefore)
{
    const QString target = startBesideTarget();
    ASSERT_FALSE(target.isEmpty()) << qPrintable(debugLog());
    x.run({"xdotool", "windowfocus", "--sync", target});
    QString said;
    EXPECT_EQ(sendUnseen({"-execphrase=first "}, &said), 0) << qPrintable(said);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "first "; })) << qPrintable(readFile(out));
    ASSERT_TRUE(x.focusNone());
    EXPECT_EQ(sendUnseen({"-execphrase=from none"}, &said), 0) << qPrintable(said);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "first from none"; })) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
