// The question about a hotkey word the field's rules reject ("may already be
// used by another program"), on the real desktop: it is asked once, by the
// user's own leaving or by the page's store, the click that caused it goes on
// after the answer, a box of the program coming up asks nothing, and no end
// nobody asked for at the screen waits for it.
#include "app/SingleInstance.h"
#include "app/settings/CommandLine.h"
#include "foundation/HotkeyWord.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <csignal>
#include <map>
#include <tuple>

namespace {

class HotkeyQuestionOnDesktop : public ProgramOnDesktop {
protected:
    // Where the main window's OK button is, from the window's bottom right
    // corner: left of Help, above the status bar.
    static constexpr int kOkFromRight = 135, kOkFromBottom = 42;
    // The program's main window with the file's last phrase selected and its
    // hotkey field holding `keys`; the window's id, empty on failure.
    QString pressInHotkeyField(const char* keys)
    {
        const QString window = openMainWindow();
        if (window.isEmpty())
            return window;
        const int entered = debugLog().count("Hotkey field entered");
        press(window, {"ctrl+End", "alt+s"});
        if (!testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }))
            return QString();
        x.key({keys});
        return window;
    }
    // A click on the main window's OK, its press and release apart as a person's are.
    void clickOk(const QString& window)
    {
        const QRect g = x.windowGeometry(window);
        // The pointer comes from elsewhere, as a person's does.
        x.run({"xdotool", "mousemove", "--window", window, "20", "20"});
        x.run({"xdotool", "mousemove", "--window", window, QString::number(g.width() - kOkFromRight),
               QString::number(g.height() - kOkFromBottom), "mousedown", "1", "sleep", "0.15", "mouseup", "1"});
    }
    // The program over a file of one phrase, beside a tray.
    bool startWithPhrase(const char* name, const char* text)
    {
        if (!writePhrases([&](PhraseFile* f) {
                auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
                p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
            }))
            return false;
        startTrayHost();
        return startProgram();
    }
    // Answers the hotkey question Yes; false when none came.
    bool answerYes()
    {
        const QString question = waitForWindow("^Question$");
        if (question.isEmpty())
            return false;
        press(question, {"y"});
        return waitGone("^Question$");
    }
    int asked() { return debugLog().count("Asked whether to keep the hotkey"); }
    // Two new phrases at the end of the tree, each with its autotext (the
    // next new phrase stores the page of the one before), and a third whose
    // hotkey field holds Shift+1, a word its rules reject, not yet stored.
    void editThreeNewPhrases(const QString& window)
    {
        press(window, {"ctrl+End"});
        for (const char* name : {"Alpha", "Beta"}) {
            x.key({"ctrl+n"});
            type(QString::fromLatin1(name) + "\n");
            x.key({"alt+a"});
            type(QString::fromLatin1(name).left(2).toLower() + "9");
        }
        x.key({"ctrl+n"});
        type("Gamma\n");
        const int entered = debugLog().count("Hotkey field entered");
        x.key({"alt+s"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }));
        const QString holds = "Hotkey field holds " + ExShortcutToText(ExShortcut(hkShift | '1')) + ",";
        const int held = debugLog().count(holds);
        x.key({"shift+1"});
        // Taken by the field: an end that comes now finds the word there.
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count(holds) > held; }));
    }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
        ProgramOnDesktop::TearDown();
    }
};

} // namespace

// A click on OK takes the focus from the field on its press and clicks on its
// release: the question comes once, and after Yes the click goes on: the page
// is stored, the window hides, and the word works as a hotkey in another
// program. The press and the release are apart as a person's are.
TEST_F(HotkeyQuestionOnDesktop, OkClickedAfterARejectedWordIsCarriedOutAfterYes)
{
    ASSERT_EQ(x.run({"setxkbmap", "-layout", "de"}), 0);
    ASSERT_TRUE(startWithPhrase("Taker", "[fired]")) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = visibleWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());
    struct Round {
        const char* keys;
        ExShortcut word;
    };
    const Round kinds[] = {{"shift+5", ExShortcut(hkShift | '5')}, {"shift+7", ExShortcut(hkShift | '7')}};
    QString fired;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const Round& r = kinds[round % 2];
        const int before = asked();
        const QString window = pressInHotkeyField(r.keys);
        ASSERT_FALSE(window.isEmpty());
        clickOk(window);
        ASSERT_TRUE(answerYes()) << "no question";
        ASSERT_TRUE(waitGone("^Kestrova v[0-9.]+")) << "the OK click was lost";
        EXPECT_EQ(asked(), before + 1);

        PhraseRoot main("tester", "", "");
        auto* taker = dynamic_cast<Phrase*>(savedPhrases(main)->LastChild());
        ASSERT_NE(taker, nullptr);
        EXPECT_EQ(taker->Hotkey(), r.word) << ExShortcutToText(taker->Hotkey()).toStdString();

        // The word fires in the other program, and types nothing there.
        ASSERT_TRUE(focus(target));
        x.key({r.keys});
        fired += "[fired]";
        ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == fired; }, 20000)) << qPrintable(readFile(out));
    }
}

// A link's question that comes up while a rejected word waits in the field
// takes the focus from it: that asks nothing, so the user's Alt+Y answers the
// link, whose command is carried out. The word is asked about once, when the
// user leaves the field.
TEST_F(HotkeyQuestionOnDesktop, ALinksQuestionOverAPendingWordTakesTheUsersAnswer)
{
    ASSERT_TRUE(startWithPhrase("Taker", "taker")) << qPrintable(debugLog());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each round a word the phrase does not hold yet, and the setting turned over.
        const bool even = round % 2 == 0;
        const QString on = even ? "1" : "0";
        const int before = asked();
        const QString window = pressInHotkeyField(even ? "shift+1" : "shift+2");
        ASSERT_FALSE(window.isEmpty());

        const int links = debugLog().count("Link command asked");
        const QString setting = QStringLiteral("Setting doClipCache = %1").arg(even ? "true" : "false");
        const int settings = debugLog().count(setting);
        QProcess link;
        link.setProcessEnvironment(env);
        link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                   {"-link", "wqx://setsetting:doClipCache," + on});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Link command asked") > links; }));
        const QString box = waitForWindow("^Kestrova$");
        ASSERT_FALSE(box.isEmpty());
        ASSERT_TRUE(focus(box));
        x.key({"alt+y"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count(setting) > settings; }))
            << "the link's command was not carried out";
        EXPECT_TRUE(visibleWindow("^Question$").isEmpty()) << "the link's box asked about the hotkey";
        link.waitForFinished(40000);
        EXPECT_EQ(asked(), before);

        // Into the field (Alt+S) and out of it (Alt+D): asked now, once.
        press(window, {"alt+s"});
        x.key({"alt+d"});
        ASSERT_TRUE(answerYes());
        ASSERT_TRUE(closeMainWindowWithEscape());
        EXPECT_EQ(asked(), before + 1);
        PhraseRoot main("tester", "", "");
        auto* taker = dynamic_cast<Phrase*>(savedPhrases(main)->LastChild());
        ASSERT_NE(taker, nullptr);
        EXPECT_EQ(taker->Hotkey(), ExShortcut(hkShift | (even ? '1' : '2')));
    }
}

// Every end nobody asked for at the screen, while a rejected word waits on
// the shown page and two other phrases' edits are stored in their nodes but
// not saved, asks nothing and ends the program within seconds: the file
// holds the three edits, the word kept as typed. So does one that comes
// while the close box's question is up.
namespace {
enum class End { Terminate, HangUp, ShutdownStart, TerminateOverTheCloseBoxQuestion };

class UnaskedEnd : public HotkeyQuestionOnDesktop, public ::testing::WithParamInterface<End> {};
} // namespace

TEST_P(UnaskedEnd, SavesEveryEditAndTheWordAsTypedWithinSeconds)
{
    ASSERT_TRUE(startWithPhrase("Existing", "existing")) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_NO_FATAL_FAILURE(editThreeNewPhrases(window));

    QProcess second;
    QElapsedTimer since;
    switch (GetParam()) {
    case End::Terminate:
        since.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        break;
    case End::HangUp:
        since.start();
        ::kill(pid_t(program.processId()), SIGHUP);
        break;
    case End::ShutdownStart:
        second.setProcessEnvironment(env);
        since.start();
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-shutdown"});
        break;
    case End::TerminateOverTheCloseBoxQuestion:
        press(window, {"alt+F4"}); // the window manager's close: the user's own end asks
        ASSERT_FALSE(waitForWindow("^Question$").isEmpty());
        since.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        break;
    }
    ASSERT_TRUE(program.waitForFinished(5000)) << "still running after 5 s";
    EXPECT_LT(since.elapsed(), 5000);
    if (GetParam() == End::ShutdownStart) {
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_TRUE(debugLog().contains("kept as typed"));

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    ASSERT_EQ(f->Count(), 4);
    std::vector<Phrase*> phrases;
    for (DataNode* d = f->FirstChild(); d; d = d->NextData())
        phrases.push_back(dynamic_cast<Phrase*>(d));
    const auto phrase = [&](size_t i) { return phrases.at(i); };
    ASSERT_TRUE(phrase(1) && phrase(2) && phrase(3));
    EXPECT_EQ(phrase(1)->Description(), "Alpha");
    EXPECT_EQ(phrase(1)->Autotext(), "al9");
    EXPECT_EQ(phrase(2)->Description(), "Beta");
    EXPECT_EQ(phrase(2)->Autotext(), "be9");
    EXPECT_EQ(phrase(3)->Description(), "Gamma");
    EXPECT_EQ(phrase(3)->Hotkey(), ExShortcut(hkShift | '1'));
}

namespace {
std::string endName(const ::testing::TestParamInfo<End>& info)
{
    static const char* const names[] = {"Terminate", "HangUp", "ShutdownStart", "TerminateOverTheCloseBoxQuestion"};
    return names[int(info.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EveryUnaskedEnd, UnaskedEnd,
                         ::testing::Values(End::Terminate, End::HangUp, End::ShutdownStart,
                                           End::TerminateOverTheCloseBoxQuestion),
                         endName);

// An end nobody asked for at the screen that comes while a request of a
// second start runs: a box it opened (a link's question, the password box
// of an opened file, an import's question) or an insertion's wait. The end
// does not wait behind it: the box closes unanswered, the insertion stops
// as Escape stops it, and the program saves the edits and the word as
// typed within seconds. A request sent meanwhile is never carried out: while
// a box is up it is refused at once, saying that a box waits for the
// user's answer; else it is refused when the end comes.
namespace {
enum class Running { LinkQuestion, OpenPassword, ImportQuestion, WaitFor, Sleep };
using EndOverRequestCase = std::tuple<End, Running>;

class UnaskedEndOverARequest : public HotkeyQuestionOnDesktop,
                               public ::testing::WithParamInterface<EndOverRequestCase> {
protected:
    // The running copy's socket, with a link's request sent on it.
    bool sendLink(QLocalSocket& socket, const QString& link)
    {
        socket.connectToServer(env.value("XDG_RUNTIME_DIR") + "/Kestrova.sock");
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(EncodeInstanceFrame(icLink, link));
        return socket.waitForBytesWritten(5000);
    }
    // What the running copy answered on `socket` up to its close (or
    // `ms`); the first byte is 1 when it took the request.
    static QByteArray answer(QLocalSocket& socket, int ms)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            got += socket.readAll();
        }
        return got + socket.readAll();
    }
};
} // namespace

TEST_P(UnaskedEndOverARequest, EndsAtOnceSavingEverythingAndRefusesWhatWaits)
{
    const auto [end, running] = GetParam();
    ASSERT_TRUE(home.write("mine.ahk", "::zqimp::imported\n"));
    {
        PhraseRoot other("tester", "", "");
        auto* f = static_cast<PhraseFile*>(other.Add(NodeType::File, "Protected", QString(), false));
        f->SetLocationText(0, home.path("protected.wqx"));
        static_cast<Phrase*>(f->Add(NodeType::Phrase, "Secret", QString(), true))
            ->SetData("secret", {}, {}, nullptr, nullptr, {}, {}, {});
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false) && f->ProcWPDWrite("pw", false, true));
    }
    ASSERT_TRUE(startWithPhrase("Existing", "existing")) << qPrintable(debugLog());
    // The request that runs, until its box is up or its wait has begun.
    const bool box = running != Running::WaitFor && running != Running::Sleep;
    // A text goes to the window the user was in before the main window.
    if (!box)
        ASSERT_TRUE(startTarget());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_NO_FATAL_FAILURE(editThreeNewPhrases(window));

    QString request;
    switch (running) {
    case Running::LinkQuestion: request = "wqx://setsetting:doClipCache,1"; break;
    case Running::OpenPassword: request = "-open=" + home.path("protected.wqx"); break;
    case Running::ImportQuestion: request = "-import=" + home.path("mine.ahk"); break;
    case Running::WaitFor: request = "-execphrase={#waitfor -chars neverever}"; break;
    case Running::Sleep: request = "-execphrase={#sleep 20000}"; break;
    }
    const qsizetype logBefore = debugLog().size();
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                running == Running::LinkQuestion ? QStringList {"-link", request} : QStringList {request});
    if (box) {
        const char* const titles[] = {"^Kestrova$", "^Password$", "^Question$"};
        ASSERT_FALSE(waitForWindow(titles[int(running)]).isEmpty()) << qPrintable(debugLog().right(3000));
    } else {
        // The insertion holds the keyboard, and lets it go while it waits.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QString log = debugLog().mid(logBefore);
            const qsizetype held = log.indexOf("Block enabled");
            return held >= 0 && log.indexOf("Block disabled", held) > held;
        })) << qPrintable(debugLog().right(3000));
    }

    // Another link meanwhile, and an open of a protected file: refused at
    // once while a box is up, in words that say so.
    const int linksAsked = debugLog().count("Link command asked");
    QLocalSocket queued;
    ASSERT_TRUE(sendLink(queued, "wqx://setsetting:doClipCache,0"));
    QProcess open;
    if (box) {
        open.setProcessEnvironment(env);
        QElapsedTimer said;
        said.start();
        open.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                   {"-open=" + home.path("protected.wqx")});
        QByteArray why;
        testsupport::waitFor([&] {
            why += open.readAllStandardError();
            return why.contains("waits for your answer") || open.state() == QProcess::NotRunning;
        }, 15000);
        EXPECT_LT(said.elapsed(), 2000);
        EXPECT_TRUE(why.contains("waits for your answer")) << why.constData();
        EXPECT_TRUE(open.waitForFinished(15000));
        EXPECT_NE(open.exitCode(), 0);

        QElapsedTimer answered;
        answered.start();
        const QByteArray refusal = answer(queued, 5000);
        EXPECT_LT(answered.elapsed(), 2000);
        EXPECT_TRUE(refusal.startsWith('\0') && refusal.contains("waits for your answer"))
            << (refusal.isEmpty() ? "no answer" : refusal.constData());
    }

    QProcess second;
    QElapsedTimer since;
    since.start();
    if (end == End::Terminate) {
        ::kill(pid_t(program.processId()), SIGTERM);
    } else {
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-shutdown"});
    }
    ASSERT_TRUE(program.waitForFinished(5000)) << "still running after 5 s";
    EXPECT_LT(since.elapsed(), 5000);
    if (end == End::ShutdownStart) {
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 0);
    }
    // The request sent meanwhile was not taken, and asked nothing.
    if (!box) {
        const QByteArray said = answer(queued, 5000);
        EXPECT_TRUE(said.isEmpty() || said.at(0) == '\0') << "taken after the end";
    }
    EXPECT_EQ(debugLog().count("Link command asked"), linksAsked) << "a request was carried out after the end";
    EXPECT_TRUE(debugLog().contains("kept as typed"));
    first.waitForFinished(10000);

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    std::map<QString, Phrase*> phrases;
    for (DataNode* d = f->FirstChild(); d; d = d->NextData())
        if (auto* p = dynamic_cast<Phrase*>(d))
            phrases[p->Description()] = p;
    ASSERT_TRUE(phrases.count("Alpha") && phrases.count("Beta") && phrases.count("Gamma"));
    EXPECT_EQ(phrases["Alpha"]->Autotext(), "al9");
    EXPECT_EQ(phrases["Beta"]->Autotext(), "be9");
    EXPECT_EQ(phrases["Gamma"]->Hotkey(), ExShortcut(hkShift | '1'));
}

namespace {
std::string endOverRequestName(const ::testing::TestParamInfo<EndOverRequestCase>& info)
{
    static const char* const runnings[] = {"LinkQuestion", "OpenPassword", "ImportQuestion", "WaitFor", "Sleep"};
    return std::string(std::get<0>(info.param) == End::Terminate ? "Terminate" : "ShutdownStart") + "Over"
           + runnings[int(std::get<1>(info.param))];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EveryRequest, UnaskedEndOverARequest,
                         ::testing::Combine(::testing::Values(End::ShutdownStart, End::Terminate),
                                            ::testing::Values(Running::LinkQuestion, Running::OpenPassword,
                                                              Running::ImportQuestion, Running::WaitFor,
                                                              Running::Sleep)),
                         endOverRequestName);

// The same end during an insertion a typed autotext started in another
// program (no request runs): the insertion's pause stops as Escape stops it,
// nothing after it is typed, and the program ends within seconds.
TEST_F(HotkeyQuestionOnDesktop, ATerminationSignalStopsAnAutotextsPause)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Slow", QString(), true));
        p->SetData("A{#sleep 10000}late", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("zqs");
        p->SetPasteType(1);
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type(" zqs ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("A"); })) << qPrintable(readFile(out));
    QElapsedTimer since;
    since.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(5000)) << "still running after 5 s";
    EXPECT_LT(since.elapsed(), 5000);
    EXPECT_FALSE(readFile(out).contains("late")) << qPrintable(readFile(out));
}

// A click that takes the focus from the Shortcut field while it holds a
// rejected word (here on the tree), and the user types a name straight on,
// a key every 80 ms, with the question in front: the typed keys answer nothing (the blank would press the focused No, the y
// choose Yes) and the log counts them; the question stays until the user
// answers it, and Yes after a pause keeps the word.
TEST_F(HotkeyQuestionOnDesktop, TypingOnAsTheQuestionComesUpAnswersNothing)
{
    ASSERT_TRUE(startWithPhrase("Taker", "taker")) << qPrintable(debugLog());
    const QString window = pressInHotkeyField("shift+1");
    ASSERT_FALSE(window.isEmpty());
    const QString holds = "Hotkey field holds " + ExShortcutToText(ExShortcut(hkShift | '1')) + ",";
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains(holds); }));
    const int before = asked();

    // The tree's lower part, below its few rows.
    const QRect g = x.windowGeometry(window);
    x.run({"xdotool", "mousemove", "--window", window, "40", QString::number(g.height() * 3 / 4), "click", "1"});
    const QString question = waitForWindow("^Question$");
    ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(3000));
    // The name typed once the box is in front, so all of it reaches the box.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray active;
        x.run({"xdotool", "getactivewindow"}, &active);
        return QString::fromLatin1(active.trimmed()) == question;
    }));
    ASSERT_EQ(x.run({"xdotool", "type", "--delay", "80", "Hotel yankee8"}), 0);
    EXPECT_EQ(asked(), before + 1);
    // Each run of typed keys is counted once it has ended; the box is still up.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains(QRegularExpression(
                                                "Hotkey question: [0-9]+ keys typed as it came up were not taken")); }))
        << qPrintable(debugLog().right(3000));
    x.screenshot("hotkey-question-after-typing-on");
    EXPECT_FALSE(visibleWindow("^Question$").isEmpty()) << "the typed keys answered the question";
    EXPECT_FALSE(debugLog().contains("dropped: the answer was No"));

    ASSERT_TRUE(answerYes());
    ASSERT_TRUE(closeMainWindowWithEscape());
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    PhraseRoot main("tester", "", "");
    auto* taker = dynamic_cast<Phrase*>(savedPhrases(main)->LastChild());
    ASSERT_NE(taker, nullptr);
    EXPECT_EQ(taker->Hotkey(), ExShortcut(hkShift | '1')) << ExShortcutToText(taker->Hotkey()).toStdString();
}
