// The main window minimised under openbox, by its title bar's button and by
// the window manager's iconify request: it goes away as a whole (hidden to
// the tray), the focus goes where the window manager sends it, and what the
// user types next reaches the other program, where a hotkey fires; the shown
// phrase takes none of it. While a box of the program waits for the answer
// the window stays with its box, which the tray and a second start bring
// forward, and the answer acts as given.
#include "foundation/HotkeyWord.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

// How the window is minimised: by its title bar's button, or by the
// window manager's iconify request (as a taskbar or a pager sends it).
enum class Minimize { Button, IconifyRequest };

class MinimizedWindow : public ProgramOnDesktop {
protected:
    // xwininfo's "Map State" of a window ("IsViewable", "IsUnMapped").
    QString mapState(const QString& window)
    {
        QByteArray info;
        x.run({"xwininfo", "-id", window}, &info);
        const qsizetype at = info.indexOf("Map State:");
        return at < 0 ? QString() : QString::fromLatin1(info.mid(at + 10).split('\n').front().trimmed());
    }
    // The window's ICCCM state ("Normal", "Iconic"; empty once withdrawn).
    QString wmState(const QString& window)
    {
        QByteArray out;
        x.run({"xprop", "-id", window, "WM_STATE"}, &out);
        const qsizetype at = out.indexOf("window state:");
        return at < 0 ? QString() : QString::fromLatin1(out.mid(at + 13).split('\n').front().trimmed());
    }
    QString activeWindow()
    {
        QByteArray active;
        x.run({"xdotool", "getactivewindow"}, &active);
        return QString::fromLatin1(active.trimmed());
    }
    // A click on the iconify button of the window's frame: openbox's
    // default title bar ends in iconify, maximise and close, 16 pixels
    // apart, the iconify button's middle 43 pixels left of the frame's
    // right edge and half the title bar down. The frame is read once it
    // holds still: shown again from the minimised state, it may still be
    // sliding in.
    bool clickIconifyButton(const QString& window)
    {
        const QRect frame = x.settledFrame(window);
        QByteArray out;
        x.run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, &out);
        const QStringList parts = QString::fromLatin1(out).section('=', 1).split(',', Qt::SkipEmptyParts);
        if (frame.isNull() || parts.size() != 4)
            return false;
        const int top = parts[2].trimmed().toInt();
        return x.run({"xdotool", "mousemove", QString::number(frame.right() + 1 - 43),
                      QString::number(frame.top() + top / 2), "click", "1"}) == 0;
    }
    bool minimize(const QString& window, Minimize how)
    {
        return how == Minimize::Button ? clickIconifyButton(window)
                                       : x.run({"xdotool", "windowminimize", window}) == 0;
    }
    // A plain second start, as the desktop's menu entry makes it, its words
    // kept off the screen; its exit code.
    int plainSecondStart()
    {
        QProcessEnvironment unseen = env;
        unseen.remove("DISPLAY");
        QProcess second;
        second.setProcessEnvironment(unseen);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {});
        if (!second.waitForFinished(40000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitCode();
    }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(4000)));
        ProgramOnDesktop::TearDown();
    }
};

class MinimizedWindowOnDesktop : public MinimizedWindow, public ::testing::WithParamInterface<Minimize> {};

} // namespace

TEST_P(MinimizedWindowOnDesktop, MinimizingHidesTheWindowAndTheKeysReachTheOtherProgram)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Mail", QString(), true));
        p->SetData("anna@example.org", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = waitForWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());

    QString typed;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The other program had the focus before the window came.
        ASSERT_TRUE(focus(target));
        const QString window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());
        // The phrase's page shows, the window in front.
        press(window, {"ctrl+End"});
        ASSERT_TRUE(testsupport::waitFor([&] { return activeWindow() == window; }));
        ASSERT_TRUE(minimize(window, GetParam()));
        // Gone, the focus back with the other program, the hotkeys held again.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return mapState(window) == QLatin1String("IsUnMapped") && activeWindow() == target
                   && grabsAsideIn(debugLog()) == 0;
        })) << qPrintable(mapState(window) + " " + wmState(window) + " active " + activeWindow());

        // The user types on, in the other program, and presses the hotkey.
        const QString word = QStringLiteral("w%1").arg(round);
        x.type(word);
        x.key({"ctrl+alt+k"});
        typed += word + "anna@example.org";
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == typed; }, 20000))
            << qPrintable(readFile(out));
        // Still away: no frame came back to take the keys.
        EXPECT_EQ(mapState(window), QStringLiteral("IsUnMapped")) << qPrintable(wmState(window));
        EXPECT_NE(wmState(window), QStringLiteral("Normal"));
        typed = readFile(out);
    }

    // The window shows again as it was, and the phrase took none of the keys.
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(wmState(window), QStringLiteral("Normal"));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    PhraseRoot main("tester", "", "");
    auto* mail = dynamic_cast<Phrase*>(savedPhrases(main)->LastChild());
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->Description(), QStringLiteral("Mail"));
    EXPECT_EQ(mail->PlainText(), QStringLiteral("anna@example.org"));
}

INSTANTIATE_TEST_SUITE_P(ByButtonAndRequest, MinimizedWindowOnDesktop,
                         ::testing::Values(Minimize::Button, Minimize::IconifyRequest),
                         [](const ::testing::TestParamInfo<Minimize>& info) {
                             return info.param == Minimize::Button ? "TitleBarButton" : "IconifyRequest";
                         });

namespace {

// The boxes of the main window that wait for the user's answer: a link's
// question, the page's question about a hotkey word its rules reject, and
// the Delete question.
enum class Box { Link, HotkeyQuestion, Delete };

class BoxOverMinimizedWindow : public MinimizedWindow, public ::testing::WithParamInterface<Box> {
protected:
    // The box asked over the main window, its phrase "Spare" shown; the
    // box's id, empty when it did not come.
    QString askBox(const QString& window, QProcess& link)
    {
        press(window, {"ctrl+End"});
        switch (GetParam()) {
        case Box::Link:
            link.setProcessEnvironment(env);
            link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                       {"-link", "wqx://execctrl:NewFolderAct"});
            return waitForWindow("^Kestrova$");
        case Box::HotkeyQuestion: {
            const int entered = debugLog().count("Hotkey field entered");
            x.key({"alt+s"});
            if (!testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }))
                return {};
            const QString holds = "Hotkey field holds " + ExShortcutToText(ExShortcut(hkShift | '5')) + ",";
            x.key({"shift+5"});
            if (!testsupport::waitFor([&] { return debugLog().contains(holds); }))
                return {};
            x.key({"Tab"});
            return waitForWindow("^Question$");
        }
        case Box::Delete:
            x.key({"Delete"});
            return waitForWindow("^Delete$");
        }
        return {};
    }
};

} // namespace

// Minimised by either road while its box waits, the window stays with the
// box in front; another program brought forward meanwhile, the tray icon
// (a click, a double click, the right button that opens its menu) and a
// plain second start (taken, exit 0) bring the box forward again. Answered Yes, the
// box's action is carried out and the program goes on: an end asked from
// outside saves the files.
TEST_P(BoxOverMinimizedWindow, TheBoxStaysWithinReachAndItsAnswerActs)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* mail = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Mail", QString(), true));
        mail->SetData("anna@example.org", {}, {}, nullptr, nullptr, {}, {}, {});
        auto* spare = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Spare", QString(), true));
        spare->SetData("spare text", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = waitForWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }));

    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    QProcess link;
    const QString box = askBox(window, link);
    ASSERT_FALSE(box.isEmpty());
    for (const Minimize how : {Minimize::Button, Minimize::IconifyRequest}) {
        const bool byButton = how == Minimize::Button;
        SCOPED_TRACE(byButton ? "title bar's button, then the tray" : "iconify request, then a second start");
        ASSERT_TRUE(focus(box));
        const int kept = debugLog().count("Not minimised: a box waits for the answer");
        ASSERT_TRUE(minimize(window, how));
        ASSERT_TRUE(testsupport::waitFor([&] {
            return debugLog().count("Not minimised: a box waits for the answer") > kept
                   && mapState(window) == QLatin1String("IsViewable") && mapState(box) == QLatin1String("IsViewable")
                   && activeWindow() == box;
        })) << qPrintable(mapState(window) + " " + wmState(window) + ", box " + mapState(box) + " " + wmState(box)
                          + ", active " + activeWindow());

        // Another program comes in front; the road back brings the box.
        ASSERT_TRUE(focus(target));
        if (byButton) {
            // A click, a double click (which opens the window) and the right
            // button (which opens the icon's menu) bring the box alike.
            const int clicks = GetParam() == Box::Link ? 2 : 1, button = GetParam() == Box::Delete ? 3 : 1;
            findIconAgain(x, icon);
            ASSERT_TRUE(x.click(icon, 8, 8, clicks, button));
            EXPECT_TRUE(testsupport::waitFor([&] { return activeWindow() == box; }))
                << "the tray: " << clicks << " clicks of button " << button;
        } else {
            EXPECT_EQ(plainSecondStart(), 0) << "a plain second start over the box";
            EXPECT_TRUE(testsupport::waitFor([&] { return activeWindow() == box; })) << "the second start";
        }
    }

    // The answer acts as given.
    press(box, {"alt+y"});
    ASSERT_TRUE(testsupport::waitFor([&] { return mapState(box) != QLatin1String("IsViewable"); }));
    if (GetParam() == Box::Link) {
        ASSERT_TRUE(link.state() == QProcess::NotRunning || link.waitForFinished(40000));
        EXPECT_EQ(link.exitCode(), 0);
    }
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    PhraseRoot main("tester", "", "");
    PhraseFile* saved = savedPhrases(main);
    if (GetParam() == Box::Link) {
        EXPECT_EQ(saved->FolderCount(), 1) << "no new folder";
        return;
    }
    auto* last = dynamic_cast<Phrase*>(saved->LastChild());
    ASSERT_NE(last, nullptr);
    if (GetParam() == Box::HotkeyQuestion) {
        EXPECT_EQ(last->Description(), QStringLiteral("Spare"));
        EXPECT_EQ(last->Hotkey(), ExShortcut(hkShift | '5')) << qPrintable(ExShortcutToText(last->Hotkey()));
    } else {
        EXPECT_EQ(last->Description(), QStringLiteral("Mail")) << "Spare was not deleted";
    }
}

INSTANTIATE_TEST_SUITE_P(EachBox, BoxOverMinimizedWindow,
                         ::testing::Values(Box::Link, Box::HotkeyQuestion, Box::Delete),
                         [](const ::testing::TestParamInfo<Box>& info) {
                             return info.param == Box::Link             ? "LinkQuestion"
                                    : info.param == Box::HotkeyQuestion ? "HotkeyQuestion"
                                                                        : "DeleteQuestion";
                         });

namespace {

// What the user does to reach the main window while it is hidden: the tray
// icon double-clicked, Shift+clicked or Ctrl+clicked (which switches the
// program off instead), the command string that opens the window, a plain
// second start.
enum class Road { DoubleClick, ShiftClick, CtrlClick, OpenCommand, SecondStart };

class MacroWindowOverHiddenWindow : public MinimizedWindow, public ::testing::WithParamInterface<Road> {};

} // namespace

// The main window hidden, a phrase's input window waits with what the user
// typed into it, and the user has gone to another program. Each road to the
// main window brings the input window forward (Ctrl+click only switches the
// program off) and cancels nothing: the main window stays closed, and the
// input window's OK writes the whole phrase, the text typed before and after.
TEST_P(MacroWindowOverHiddenWindow, TheInputWindowStaysWithWhatWasTypedAndItsOkWritesThePhrase)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Ask", QString(), true));
        p->SetData("Hi {#input -head Your name -single}!", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 0x800 | 'I'); // Ctrl+Alt+I
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = waitForWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }));

    ASSERT_TRUE(focus(target));
    x.key({"ctrl+alt+i"});
    const QString input = waitForWindow("^Your name$");
    ASSERT_FALSE(input.isEmpty()) << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hi "; })) << qPrintable(readFile(out));
    ASSERT_TRUE(focus(input));
    type("abc");
    ASSERT_TRUE(focus(target));

    const QString opened = "Main window not opened: a macro window waits for the answer";
    // The host may still be embedding the icon: clicked until the program
    // has seen the click, then the pointer goes where no hint of the icon
    // comes up.
    const auto clickIcon = [&](const char* modifier, int clicks, const QString& seen) {
        return testsupport::waitFor([&] {
            findIconAgain(x, icon);
            if (modifier)
                x.run({"xdotool", "keydown", modifier});
            x.click(icon, 8, 8, clicks);
            if (modifier)
                x.run({"xdotool", "keyup", modifier});
            x.run({"xdotool", "mousemove", "300", "300"});
            return testsupport::waitFor([&] { return debugLog().contains(seen); }, 5000);
        });
    };
    switch (GetParam()) {
    case Road::DoubleClick: ASSERT_TRUE(clickIcon(nullptr, 2, opened)); break;
    case Road::ShiftClick: ASSERT_TRUE(clickIcon("shift", 1, opened)); break;
    case Road::CtrlClick: ASSERT_TRUE(clickIcon("ctrl", 1, "Program switched off")); break;
    case Road::OpenCommand: EXPECT_EQ(runSecond({"wqx://execctrl:"}), 0); break;
    case Road::SecondStart: EXPECT_EQ(plainSecondStart(), 0); break;
    }
    if (GetParam() == Road::CtrlClick) {
        ASSERT_TRUE(focus(input)) << "the input window went";
    } else {
        // The road that asked for the main window brought the input window.
        EXPECT_TRUE(testsupport::waitFor([&] { return activeWindow() == input; }))
            << "active " << qPrintable(activeWindow());
        if (GetParam() != Road::SecondStart) {
            EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains(opened); }));
        }
        x.screenshot("input-window-brought-forward");
        ASSERT_TRUE(focus(input)) << "the input window went";
    }
    EXPECT_FALSE(debugLog().contains("Main window painted")) << "the main window opened over the input window";

    type("def");
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hi abcdef!"; }, 15000)) << qPrintable(readFile(out));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
}

namespace {
std::string roadName(const ::testing::TestParamInfo<Road>& info)
{
    static const char* const names[] = {"TrayDoubleClick", "TrayShiftClick", "TrayCtrlClick", "OpenCommand",
                                        "PlainSecondStart"};
    return names[int(info.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EachRoad, MacroWindowOverHiddenWindow,
                         ::testing::Values(Road::DoubleClick, Road::ShiftClick, Road::CtrlClick, Road::OpenCommand,
                                           Road::SecondStart),
                         roadName);
