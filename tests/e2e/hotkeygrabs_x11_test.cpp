// The hotkeys' grabs never hold the keyboard: whatever the program does (two
// hotkeys at once, an insertion blocking the keyboard, the program stopped),
// keys typed into another program arrive there; and a hotkey's key goes one
// way only, typed into a window or fired, however fast the focus changes.
#include "foundation/HotkeyWord.h"
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <csignal>
#include <sys/types.h>

namespace {

struct HotkeyGrabs : ProgramOnDesktop {
    // A phrase with `text` on `word`.
    bool writePhrase(const QString& text, ExShortcut word)
    {
        return writePhrases([&](PhraseFile* f) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Held", QString(), true));
            p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetHotkey(word);
        });
    }
    // Phrases with these texts on these words.
    bool writeHotkeyPhrases(const std::vector<std::pair<QString, ExShortcut>>& phrases)
    {
        return ProgramOnDesktop::writePhrases([&](PhraseFile* f) {
            for (const auto& [text, word] : phrases) {
                auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, text, QString(), true));
                p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
                p->SetHotkey(word);
            }
        });
    }
    // Shift+A and B, the keyboard focus to `window` (no window manager's
    // activation), then C: in one batch under a server grab, so the focus
    // has moved before the program hears of the keys.
    void keysThenFocus(const QString& window)
    {
        Display* d = XOpenDisplay(x.display().toLatin1().constData());
        ASSERT_NE(d, nullptr);
        auto tap = [d](KeySym ks) {
            const KeyCode kc = XKeysymToKeycode(d, ks);
            XTestFakeKeyEvent(d, kc, True, CurrentTime);
            XTestFakeKeyEvent(d, kc, False, CurrentTime);
        };
        const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
        XGrabServer(d);
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
        tap(XK_a);
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
        tap(XK_b);
        XSetInputFocus(d, Window(window.toULong()), RevertToParent, CurrentTime);
        tap(XK_c);
        XUngrabServer(d);
        XSync(d, False);
        XCloseDisplay(d);
    }
    // Waits until the hook has read every event sent so far: the insertions
    // are over, and a lone Shift tapped now has reached it. The hook follows
    // a focus change before it reads the events after it, so its grabs are
    // then those of the focus as it is now, whatever its log said last.
    bool hookCaughtUp()
    {
        if (!testsupport::waitFor(
                [&] { return debugLog().count("ExecPhraseInsert") == debugLog().count("Paste finished in"); }))
            return false;
        const qsizetype ups = debugLog().count("ProcKey -> KeyUp");
        x.key({"shift"});
        return testsupport::waitFor([&] { return debugLog().count("ProcKey -> KeyUp") > ups; });
    }
    // The keyboard focus to `window` as keysThenFocus moves it.
    void focusWithoutActivation(const QString& window)
    {
        Display* d = XOpenDisplay(x.display().toLatin1().constData());
        ASSERT_NE(d, nullptr);
        XSetInputFocus(d, Window(window.toULong()), RevertToParent, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning)
            ::kill(pid_t(program.processId()), SIGCONT);
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
        ProgramOnDesktop::TearDown();
    }
};

constexpr ExShortcut kCtrlAltK = ExShortcut(hkCtrl | hkAlt | 'K');

} // namespace

// The second hotkey's key is taken while the first one's insertion blocks
// the keyboard: a plain key typed next still reaches the other program
// within a second, every round.
TEST_F(HotkeyGrabs, TwoHotkeysAtOnceLeaveTheKeyboardFree)
{
    ASSERT_TRUE(writePhrase("k", kCtrlAltK));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        const int pasted = debugLog().count("Paste finished in");
        ASSERT_TRUE(x.key({"ctrl+alt+k", "ctrl+alt+k"}));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > pasted; }, 10000));
        ASSERT_TRUE(x.key({"x"}));
        ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out).count('x') == round; }, 1000))
            << qPrintable(readFile(out));
    }
}

// Two hotkeys pressed with no gap: the second one's key is taken while the
// first one's insertion runs, and its phrase goes in once that has ended;
// both phrases, in the order of their keys, every round, and no key of either
// reaches the other program, with or without its modifiers. Pressed in one
// batch, or by another program's simulated keys whose second combination's
// modifiers are down as the first one's insertion starts and its key follows
// (the insertion let go of those modifiers, so the key arrived bare, "q", or
// a modifier short, Alt+K; or typed its phrase with them held).
struct TwoHotkeysRow {
    const char* name;
    const char* first;
    const char* second;
    bool secondDuringInsertion;
    const char* phrases;  // what goes in for both
};

struct TwoHotkeysAtOnce : HotkeyGrabs, testing::WithParamInterface<TwoHotkeysRow> {
    // The other program's text field as startTarget opens it, which also
    // keeps each key other than a modifier that reached it with Ctrl or
    // Alt, a line each, in `keys`.
    bool startKeyLoggingTarget()
    {
        QString script = QString::fromUtf8(kTarget);
        script.replace("root.mainloop()", "def logkey(e):\n"
                                          "    if e.state & 12 and e.keysym.split('_')[0] not in ('Shift', 'Control', 'Alt', 'Meta', 'Super'):\n"
                                          "        with open(sys.argv[4], 'a') as f: f.write('%d %s\\n' % (e.state, e.keysym))\n"
                                          "t.bind('<KeyPress>', logkey, add='+')\n"
                                          "root.mainloop()");
        if (!home.write("keylog-target.py", script.toUtf8()))
            return false;
        x.spawn({"python3", home.path("keylog-target.py"), out, clip, "30", keys});
        return testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); })
               && !waitForWindow("^kestrova-target$").isEmpty();
    }
    // Key events through XTest in one batch under a server grab: a key's
    // name ("alt", "q") and whether it goes down.
    void send(const std::vector<std::pair<QString, bool>>& strokes)
    {
        Display* d = XOpenDisplay(x.display().toLatin1().constData());
        ASSERT_NE(d, nullptr);
        XGrabServer(d);
        for (const auto& [name, down] : strokes) {
            const KeySym ks = name == "ctrl" ? XK_Control_L
                              : name == "alt" ? XK_Alt_L
                              : name == "shift" ? XK_Shift_L
                                                : XStringToKeysym(name.toLatin1().constData());
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, ks), down ? True : False, CurrentTime);
        }
        XUngrabServer(d);
        XSync(d, False);
        XCloseDisplay(d);
    }
    // The first combination and the second one's modifiers; once the first
    // one's insertion has started, the second one's key and the modifiers'
    // releases.
    void secondDuringInsertion(const QString& first, const QString& second)
    {
        const QStringList firstKeys = first.split('+'), secondKeys = second.split('+');
        std::vector<std::pair<QString, bool>> before, after;
        for (const QString& k : firstKeys)
            before.push_back({k, true});
        for (auto it = firstKeys.rbegin(); it != firstKeys.rend(); ++it)
            before.push_back({*it, false});
        for (const QString& k : secondKeys.mid(0, secondKeys.size() - 1))
            before.push_back({k, true});
        after.push_back({secondKeys.back(), true});
        for (auto it = secondKeys.rbegin(); it != secondKeys.rend(); ++it)
            after.push_back({*it, false});
        const qsizetype started = debugLog().count("Checking phrases to paste");
        ASSERT_NO_FATAL_FAILURE(send(before));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Checking phrases to paste") > started; }));
        ASSERT_NO_FATAL_FAILURE(send(after));
    }
    const QString keys = home.path("keys.txt");
};

TEST_P(TwoHotkeysAtOnce, BothInsertInOrder)
{
    const TwoHotkeysRow& row = GetParam();
    ASSERT_TRUE(writeHotkeyPhrases(
        {{"[a]", ExShortcut(hkShift | 'A')}, {"[k]", kCtrlAltK}, {"[q]", ExShortcut(hkAlt | 'Q')}}));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(startKeyLoggingTarget());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));
    constexpr int kRounds = 20;
    QString expected;
    int wrong = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        if (row.secondDuringInsertion)
            ASSERT_NO_FATAL_FAILURE(secondDuringInsertion(row.first, row.second));
        else
            ASSERT_TRUE(x.key({row.first, row.second}));
        expected += row.phrases;
        // A lost phrase leaves the text short: the next round starts from
        // what arrived.
        testsupport::waitFor([&] { return readFile(out).size() >= expected.size(); }, 5000);
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return debugLog().count("ExecPhraseInsert") == debugLog().count("Paste finished in"); }));
        const QString arrived = readFile(out), reached = readFile(keys);
        if (arrived != expected || !reached.isEmpty()) {
            ++wrong;
            ADD_FAILURE() << "arrived: " << qPrintable(arrived.right(12))
                          << "\nkeys with modifiers that reached the other program: " << qPrintable(reached);
            expected = arrived;
            QFile::remove(keys);
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << kRounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TwoHotkeysAtOnce,
    testing::Values(TwoHotkeysRow{"ShiftAThenCtrlAltK", "shift+a", "ctrl+alt+k", false, "[a][k]"},
                    TwoHotkeysRow{"CtrlAltKThenAltQ", "ctrl+alt+k", "alt+q", false, "[k][q]"},
                    TwoHotkeysRow{"AltQThenCtrlAltK", "alt+q", "ctrl+alt+k", false, "[q][k]"},
                    TwoHotkeysRow{"CtrlAltKThenAltQDuringInsertion", "ctrl+alt+k", "alt+q", true, "[k][q]"},
                    TwoHotkeysRow{"AltQThenCtrlAltKDuringInsertion", "alt+q", "ctrl+alt+k", true, "[q][k]"}),
    [](const testing::TestParamInfo<TwoHotkeysRow>& info) { return std::string(info.param.name); });

// While the program is stopped (a debugger, a machine swapping) the user
// presses a phrase's hotkey and a program hotkey: what is typed next into
// the other program arrives there all the same.
TEST_F(HotkeyGrabs, AStoppedProgramLeavesTheKeyboardFree)
{
    ASSERT_TRUE(writePhrase("[k]", kCtrlAltK));
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(home.write("config/Kestrova/config.xml",
                           QStringLiteral("[Hotkeys]\nEnDisHotkey=%1\n").arg(hkCtrl | hkAlt | 'J').toUtf8()));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGSTOP), 0);
    ASSERT_TRUE(x.key({"ctrl+alt+k"}));
    type("ab");
    ASSERT_TRUE(x.key({"ctrl+alt+j"}));
    type("cd");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "abcd"; }, 2000)) << qPrintable(readFile(out));
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGCONT), 0);
}

// Shift+A pressed in the other program, then a plain key, then the focus
// to a phrase's text in the program's own window, then another key, faster
// than the program hears of them, round after round: each Shift+A either
// fires its phrase in the other program or is typed into the program's
// window, never both; no "A" of it is typed into the other program, and the
// plain key typed before the focus moved arrives there.
TEST_F(HotkeyGrabs, AHotkeyIsNeverBothTypedAndFired)
{
    // The phrase's text has no letter of the user's: where it goes while
    // the focus moves does not count.
    ASSERT_TRUE(writePhrase("#", ExShortcut(hkShift | 'A')));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(startTarget());
    const QString target = waitForWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // A new phrase; its text field has the focus whenever the window is activated.
    press(window, {"ctrl+End", "ctrl+n"});
    type("notes\n");
    x.key({"alt+d", "Tab"});

    constexpr int kRounds = 10;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(focusWithoutActivation(target));
        ASSERT_TRUE(hookCaughtUp());
        ASSERT_TRUE(grabsHeldAgain());
        const int caught = debugLog().count("Hotkey catched");
        ASSERT_NO_FATAL_FAILURE(keysThenFocus(window));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey catched") > caught; }));
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).count('b') == round; })) << qPrintable(readFile(out));
    }
    // Every insertion that started has ended.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return debugLog().count("ExecPhraseInsert") == debugLog().count("Paste finished in"); }));
    ASSERT_TRUE(closeMainWindowWithEscape());
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* notes = dynamic_cast<Phrase*>(f->LastChild());
    ASSERT_NE(notes, nullptr);
    const QString typedThere = notes->PlainText(), inTarget = readFile(out);
    const int fired = int(debugLog().count("Paste finished in"));
    EXPECT_LE(fired + typedThere.count('A'), kRounds) << qPrintable(typedThere + " | " + inTarget);
    EXPECT_EQ(inTarget.count('A'), 0) << "typed into the other program: " << qPrintable(inTarget);
}
