// The question about a hotkey word the field's rules reject ("may already be
// used by another program"), on the real desktop: it is asked once, by the
// user's own leaving or by the page's store, the click that caused it goes on
// after the answer, a box of the program coming up asks nothing, and no end
// nobody asked for at the screen waits for it.
#include "foundation/HotkeyWord.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QElapsedTimer>
#include <csignal>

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
    // Two new phrases, each with its autotext; the next new phrase stores
    // the page of the one before. The third one's hotkey field gets Shift+1.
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
    x.key({"shift+1"});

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
