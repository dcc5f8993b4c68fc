/*
 * Tests HookLink against a simulated keyboard hook and a real HotkeyEngine. FakeMainWindow wires
 * them together: the registry's thread poster forwards to the link, so registry changes reach the
 * hook as thread messages the tests read back. Messages posted by the simulated hook wait in the
 * queue until pump dispatches them through receiveMessage to HookLink::HandleMessage. The link
 * then calls the host overrides, which only record their arguments for comparison. Each test
 * starts the hook before posting, then pumps before checking. LogCapture redirects the application
 * log to a temporary file so that log lines can be compared too.
 */
#include "engine/HotkeyEngine.h"
#include "engine/HookLink.h"
#include "hook/HookMessages.h"
#include "foundation/Logger.h"
#include "platform/sim/SimKeyboardHook.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>

using namespace hookmsg;
using platform::Message;

namespace {

// The main window as far as the hook link sees it, with the real registry.
struct FakeMainWindow : HookLinkHost, platform::MessageReceiver {
    // Declaration order matters: the link is built from the hook and queue, so both must exist
    // first. The registry comes after the link, so it is destroyed before it and its poster never
    // reaches a destroyed link.
    platform::SimKeyboardHook hook;
    platform::MessageQueue queue{this};
    HookLink link{&hook, this, &queue};
    HotkeyEngine registry;
    bool programDisabled = false;
    QStringList failures;
    QList<int> balloonTexts;
    QStringList balloons;
    QList<std::tuple<quint16, bool, bool, bool>> keys;  // key, down, injected, in an own window
    // Each pair is the character and the lParam from HookChar; typeChar(u'a', 65) arrives as
    // (u'a', 65).
    QList<std::pair<quintptr, qintptr>> chars;
    // One entry per ApplyTempDisabled call: the state the link applied, including calls that
    // changed nothing.
    QList<bool> applied;

    FakeMainWindow()
    {
        // Because of this poster, registry posts end up in hook.threadMessages once the hook
        // thread is running.
        registry.SetThreadPoster([this](quint32 m, quintptr w, qintptr l) { link.PostToHook(m, w, l); });
    }
    bool IsProgramDisabled() const override { return programDisabled; }
    // On a ready notice, the link calls this only when IsProgramDisabled is false. Enabling then
    // makes the registry post WM_BLOCK 1 and its blocked words.
    void SetHotkeyRegistryEnabled(bool enabled) override { registry.SetEnabled(enabled); }
    void HookFailed(const QString& text) override { failures.append(text); }
    void ShowBalloonText(int textId, int, int) override { balloonTexts.append(textId); }
    void ShowBalloon(const QString& text, int, int) override { balloons.append(text); }
    void HookChar(quintptr ch, qintptr l) override { chars.append({ch, l}); }
    void HookKey(quint16 key, bool down, bool injected, bool inOwnWindow, bool) override
    {
        keys.append({key, down, injected, inOwnWindow});
    }
    void ApplyTempDisabled(bool tmpDisabled, bool) override { applied.append(tmpDisabled); }
    void receiveMessage(const Message& m) override { link.HandleMessage(m); }
    // Loops until a pass dispatches nothing, so messages posted while others are handled are
    // delivered too.
    void pump() { while (queue.dispatchPending() > 0) {} }
};


bool same(const Message& a, quint32 msg, quintptr w, qintptr l)
{
    return a.msg == msg && a.wParam == w && a.lParam == l;
}

struct LogCapture {
    testsupport::TempDir tmp;
    // Every log line written while the capture lives goes to its temporary file.
    LogCapture() { AppLogger().SetFileName(tmp.path(QStringLiteral("log.txt"))); }
    ~LogCapture() { AppLogger().SetFileName(QString()); }
    // Lines without the time stamp "(...) ".
    QStringList lines() const
    {
        QFile f(tmp.path(QStringLiteral("log.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        // Log lines end in CRLF; empty parts are skipped, so a trailing line break adds no empty
        // entry.
        for (QString l : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // The optional "[digits] " prefix is kept through \1, and the parenthesised stamp
            // after it is dropped: "[3] (t) CTRL Down" becomes "[3] CTRL Down", and "(t) text"
            // becomes "text".
            l.replace(QRegularExpression(QStringLiteral("^(\\[\\d+\\] )?\\([^)]*\\) ")), QStringLiteral("\\1"));
            out.append(l);
        }
        return out;
    }
};

} // namespace

TEST(HookLink, StartAndReadySequence)
{
    FakeMainWindow w;
    w.link.doIgnoreCaps = true;
    int itemA = 0, itemB = 0;
    // The hook thread is not running yet, so the registry's posts are lost; the words reach the
    // hook only after the ready notice.
    w.registry.hke_RegisterHotkey(0x0641, ItemHandle::of(&itemA));  // before the hook runs: goes nowhere
    w.registry.hke_RegisterHotkey(0x0070, ItemHandle::of(&itemB));
    ASSERT_TRUE(w.link.LibraryVersionOk());
    w.link.StartKeyboardHook();
    EXPECT_EQ(w.link.HookThreadId(), 4711u);
    EXPECT_TRUE(w.hook.threadMessages().isEmpty());
    EXPECT_FALSE(w.registry.Enabled());

    // Ready, then pump: the link sends ignore-caps (1 because doIgnoreCaps is set) and
    // WM_BLOCKENTER 0. It then enables the registry, which posts WM_BLOCK 1 and one WM_BLOCKKEY
    // per word, in ascending order.
    w.hook.ready();
    w.pump();
    const QList<Message> sent = w.hook.threadMessages();
    ASSERT_EQ(sent.size(), 5);
    EXPECT_TRUE(same(sent[0], WM_IGNORECAPS, 1, 0));
    EXPECT_TRUE(same(sent[1], WM_BLOCKENTER, 0, 0));
    EXPECT_TRUE(same(sent[2], WM_BLOCK, 1, 0));
    EXPECT_TRUE(same(sent[3], WM_BLOCKKEY, 0x0070, 1));  // ascending word order
    EXPECT_TRUE(same(sent[4], WM_BLOCKKEY, 0x0641, 1));
    EXPECT_TRUE(w.hook.isWordBlocked(0x0641));

    // A second ready notice (a restarted hook) learns the block list again.
    w.hook.clearThreadMessages();
    // Switching the registry off posts WM_BLOCK 0, the first of the six messages counted below.
    // The next ready notice can then enable it again.
    w.registry.SetEnabled(false);
    w.hook.ready();
    w.pump();
    EXPECT_EQ(w.hook.threadMessages().size(), 2 + 2 + 2);  // 1030 0, 1035, 1041, 1030 1, two 1034

    // Stop: the registry is switched off while the hook still listens, then WM_QUIT.
    w.hook.clearThreadMessages();
    // Once the link stops, the thread id is 0 and PostToHook reports failure.
    w.link.StopKeyboardHook();
    const QList<Message> stop = w.hook.threadMessages();
    ASSERT_EQ(stop.size(), 2);
    EXPECT_TRUE(same(stop[0], WM_BLOCK, 0, 0));
    EXPECT_TRUE(same(stop[1], WM_QUIT, 0, 0));
    EXPECT_EQ(w.link.HookThreadId(), 0u);
    EXPECT_FALSE(w.link.PostToHook(WM_BLOCK, 1));
}

TEST(HookLink, ReadyWhileSwitchedOffKeepsRegistryOff)
{
    FakeMainWindow w;
    w.programDisabled = true;
    w.link.StartKeyboardHook();
    w.hook.ready();
    w.pump();
    EXPECT_FALSE(w.registry.Enabled());
    const QList<Message> sent = w.hook.threadMessages();
    // The registry stays off, so nothing after the two link messages is posted. Ignore-caps is 0
    // because doIgnoreCaps was never set.
    ASSERT_EQ(sent.size(), 2);  // 1035 and 1041 only: no 1030
    EXPECT_TRUE(same(sent[0], WM_IGNORECAPS, 0, 0));
}

// Each case gets its own scope, so every FakeMainWindow starts fresh.
TEST(HookLink, FailuresAndNoHook)
{
    {
        FakeMainWindow w;
        // A thread id of 0 counts as a failed start, and the link reports the failure text at
        // once.
        w.hook.threadIdToGive = 0;
        w.link.StartKeyboardHook();
        EXPECT_EQ(w.failures, QStringList{QStringLiteral("Unable to set keyboard hook.")});
    }
    {
        FakeMainWindow w;
        w.link.StartKeyboardHook();
        // A failure posted by a running hook is reported when the queue is pumped.
        w.hook.post(WM_HOOKFAILED);
        w.pump();
        EXPECT_EQ(w.failures.size(), 1);
    }
    {
        FakeMainWindow w;  // "-nohook"
        // With doHook off nothing is started, and the later settings send nothing to the hook.
        w.link.doHook = false;
        w.link.StartKeyboardHook();
        EXPECT_FALSE(w.hook.running());
        w.link.SetTempDisabled(false);
        w.link.SetdoIgnoreCaps(true);
        EXPECT_TRUE(w.hook.threadMessages().isEmpty());
    }
    {
        FakeMainWindow w;
        w.hook.version = 2006000;
        EXPECT_FALSE(w.link.LibraryVersionOk());
    }
}

// Key codes 0 and 65536 are dropped, so only three key calls arrive. kKeyInOwnWindow sets the
// own-window flag, keyUp(65, true) marks the key as injected, and the mouse message's wParam and
// lParam become LastMousePos.
TEST(HookLink, KeyMessagesReachTheDispatch)
{
    FakeMainWindow w;
    w.link.StartKeyboardHook();
    w.hook.keyDown(65);
    w.hook.keyUp(65, true);
    w.hook.post(WM_HOOKKEYDOWN, 66, kKeyInOwnWindow);  // the user's key, typed into the program's window
    w.hook.post(WM_HOOKKEYDOWN, 0, 0);        // ignored
    w.hook.post(WM_HOOKKEYDOWN, 65536, 0);    // ignored
    w.hook.typeChar(u'a', 65);
    w.hook.post(WM_MOUSEHOOK, 120, 340);
    w.pump();
    ASSERT_EQ(w.keys.size(), 3);
    EXPECT_EQ(w.keys[0], std::make_tuple(quint16(65), true, false, false));
    EXPECT_EQ(w.keys[1], std::make_tuple(quint16(65), false, true, false));
    EXPECT_EQ(w.keys[2], std::make_tuple(quint16(66), true, false, true));
    ASSERT_EQ(w.chars.size(), 1);
    EXPECT_EQ(w.chars[0], (std::pair<quintptr, qintptr>(u'a', 65)));
    EXPECT_EQ(w.link.LastMousePos(), QPoint(120, 340));
}

TEST(HookLink, ModifierStateAndLog)
{
    LogCapture log;
    FakeMainWindow w;
    w.link.StartKeyboardHook();
    // Hook bits translate to key-state bits: hook 4 becomes 8, hook 8 becomes 4, and 2 and 0x10
    // stay. For example, 4|2|8 gives 8|2|4. A modifier key logs Down while its bit is set and Up
    // when it is posted without it; key 65 logs nothing.
    const struct { quintptr vk; qintptr hookBits; quint8 state; } cases[] = {
        {162, 4, 8},          // Ctrl down: hook 4 -> key-state 8
        {160, 4 | 2, 8 | 2},  // Shift down
        {164, 4 | 2 | 8, 8 | 2 | 4},
        {91, 0x1e, 0x1e},
        {160, 4 | 8 | 0x10, 8 | 4 | 0x10},  // Shift up
        {65, 0, 0},           // not a modifier: state changes, no line
    };
    for (const auto& c : cases) {
        w.hook.post(WM_HOOKMODIFIER, c.vk, c.hookBits);
        w.pump();
        EXPECT_EQ(w.link.HookModifierState(), c.state) << c.vk;
    }
    EXPECT_EQ(log.lines(), (QStringList{"[3] CTRL Down", "[3] Shift Down", "[3] ALT Down", "[3] WIN Down",
                                        "[3] Shift Up"}));
}

TEST(HookLink, DiagnosticsLines)
{
    LogCapture log;
    FakeMainWindow w;
    w.link.StartKeyboardHook();
    // Each event number selects one log line. Values appear in decimal (0x641 as 1601), event 4
    // names the message number, event 15 prints the low word and then the high word, and event 99
    // writes no line.
    const struct { quintptr event; qintptr value; } events[] = {
        {0, 0x641}, {1, 1}, {3, 0}, {2, 7}, {4, 1030}, {4, 1031}, {4, 1033}, {4, 1034}, {4, 1041},
        {4, 1043}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 0x70641}, {10, 5}, {11, 0}, {12, 0}, {13, 0},
        {14, 0}, {15, (9 << 16) | 17}, {16, 18}, {17, 0}, {18, 12}, {99, 0}};
    for (const auto& e : events)
        w.hook.diagnostics(quint32(e.event), e.value);
    // A ping with wParam 1 adds the last line, reporting the keyboard as 1 and the mouse as 0.
    w.hook.post(WM_HOOKPING, 1, 0);
    w.pump();
    EXPECT_EQ(log.lines(), (QStringList{
                               "[3] Block shortcut: 1601", "[3] Block enabled", "[3] Block disabled",
                               "[3] Current shortcut, 7", "[3] WM_BLOCK", "[3] WM_BLOCKKEYBORD",
                               "[3] WM_BLOCKKEY", "[3] WM_BLOCKENTER", "[3] WM_BLOCKMOD",
                               "[3] Mouse blocked: 1", "[3] Key Skipped -> Busy -> 2",
                               "[3] Sent WM_MOUSEHOOK -> WParam = 3", "[3] Key with Info = 4",
                               "[3] Key Blocked 9 -> 1601", "[3] FlushBuffer -> 5",
                               "[3] Hook Error: Virtual Key or Scan Code value is wrong!",
                               "[3] Win Down Blocked", "[3] Win Up Blocked", "[3] Win Resent",
                               "[3] Blocked Modifier: 17,9", "[3] Modifier restored: 18", "[3] Keyboards held: 0", "[3] Key grabs: 12",
                               "[3] Hook ping OK: Keyboard [1] Mouse [0]"}));
}

TEST(HookLink, NestedSwitchOffActsOnlyAtTheOutermostPair)
{
    LogCapture log;
    FakeMainWindow w;
    w.link.StartKeyboardHook();
    w.link.SetTempDisabled(false);
    w.link.SetTempDisabled(false);
    // Only the outermost switch-off posts WM_TEMPDISABLE 1; the inner calls just move the count.
    w.link.SetTempDisabled(true);  // inner switch-on: still off
    EXPECT_EQ(w.link.DisabledCount(), 1);
    EXPECT_TRUE(w.link.IsTmpDisabled());
    EXPECT_TRUE(w.hook.tempDisabled);
    EXPECT_EQ(w.hook.threadMessages().size(), 1);
    // Dropping the count to zero posts WM_TEMPDISABLE 0 and shows the given balloon text.
    w.link.SetTempDisabled(true, true, QStringLiteral("back"));
    EXPECT_FALSE(w.link.IsTmpDisabled());
    EXPECT_FALSE(w.hook.tempDisabled);
    const QList<Message> sent = w.hook.threadMessages();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(same(sent[0], WM_TEMPDISABLE, 1, 0));
    EXPECT_TRUE(same(sent[1], WM_TEMPDISABLE, 0, 0));
    EXPECT_EQ(w.applied, (QList<bool>{true, true, true, false}));
    EXPECT_EQ(w.balloons, QStringList{QStringLiteral("back")});
    // An unmatched switch-on does not leave a debt for the next switch-off.
    w.link.SetTempDisabled(true);
    EXPECT_EQ(w.link.DisabledCount(), 0);
    w.link.SetTempDisabled(false);
    EXPECT_TRUE(w.link.IsTmpDisabled());
    EXPECT_EQ(log.lines(), (QStringList{"Kestrova disabled [1]", "Kestrova disabled [2]", "Kestrova enabled [1]",
                                        "Kestrova enabled [0]", "Kestrova enabled [0]", "Kestrova disabled [1]"}));
}

TEST(HookLink, KeyboardBlockAndCapsBalloon)
{
    FakeMainWindow w;
    w.link.StartKeyboardHook();
    w.link.SetKeyboardBlocked(true);
    // HookBlockState changes only when the hook's acknowledgement is dispatched, which
    // WaitForHookState waits for.
    w.link.WaitForHookState(1);  // the acknowledgement arrives through the queue
    EXPECT_EQ(w.link.HookBlockState(), 1);
    EXPECT_TRUE(w.hook.keyboardBlocked);
    w.link.SetKeyboardBlocked(false);
    w.link.WaitForHookState(0);
    EXPECT_EQ(w.link.HookBlockState(), 0);

    // The caps notice shows balloon text 952 only while ignore-caps is on.
    w.hook.post(WM_HOOKCAPS);
    w.pump();
    EXPECT_TRUE(w.balloonTexts.isEmpty());
    w.link.SetdoIgnoreCaps(true);
    EXPECT_TRUE(w.hook.ignoreCaps);
    w.hook.post(WM_HOOKCAPS);
    w.pump();
    EXPECT_EQ(w.balloonTexts, QList<int>{952});
}
