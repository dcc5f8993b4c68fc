/*
 * Checks the 16-bit hotkey word, which keeps the key code in the low byte and Shift (0x0200), Ctrl
 * (0x0400), Alt (0x0800) and Win (0x1000) above it, with 0xE100 reserved. The word is tested
 * against four forms: display text, a key with a shift state, a packed key-state byte, and a grab
 * made through the platform's global-hotkey layer. Translated key names are set globally, so that
 * test restores the defaults before it ends. The registration test installs a simulated hotkey
 * layer, presses the grabbed combination and expects the queue to deliver a WM_HOTKEY message
 * carrying the word.
 */
#include "foundation/HotkeyWord.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/sim/SimGlobalHotkeys.h"
#include "hook/HookMessages.h"
#include <gtest/gtest.h>
#include <QHash>

TEST(HotkeyWord, TextOfWords)
{
    // Each word beside its expected text: 0x0600 has modifiers but no key and so ends in a dash,
    // and 0x0003 has no name at all.
    const struct { ExShortcut word; const char* text; } cases[] = {
        {0x0000, "None"},     {0x0641, "Shift-Ctrl-A"}, {0x1870, "Alt-Win-F1"},
        {0x0600, "Shift-Ctrl-"}, {0x0060, "Num0"},      {0x0087, "F24"},
        {0x005B, "LWin"},     {0x005C, "RWin"},         {0x00A0, "LShift"},
        {0x00A5, "RAlt"},     {0x000D, "Enter"},        {0x001B, "Esc"},
        {0x0020, "Space"},    {0x0028, "Down"},         {0x002D, "Ins"},
        {0x005D, "Apps"},     {0x0008, "BkSp"},         {0x0001, "Left Mouse Button"},
        {0x0004, "Middle Mouse Button"}, {0x0002, "Right Mouse Button"}, {0x0003, ""},
        {0x0010, "Shift"},    {0x0011, "Ctrl"},         {0x0012, "Alt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExShortcutToText(c.word), QString::fromLatin1(c.text)) << std::hex << c.word;
}

TEST(HotkeyWord, ParsingText)
{
    // Parsing ignores case and takes '+', '-' or a space between names. A bare modifier name such
    // as "Shift" yields only its bit (0x0200), and an unknown key name keeps the modifiers read
    // before it ("Ctrl-Nonsense" gives 0x0400).
    const struct { const char* text; ExShortcut word; } cases[] = {
        {"None", 0}, {"nOnE", 0}, {"Shift-Ctrl-A", 0x0641}, {"ctrl+shift+a", 0x0641},
        {"Shift", 0x0200}, {"Left Mouse Button", 0}, {"Alt Win F1", 0x1870},
        {"LWin", 0x005B}, {"num0", 0x0060}, {"Ctrl-Nonsense", 0x0400}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToExShortcut(QString::fromLatin1(c.text)), c.word) << c.text;
}

// Every word whose key has a text of its own comes back from its text: the
// reserved bits are clear and the key is the first from 8 up with that text.
TEST(HotkeyWord, AllWordsRoundTripThroughText)
{
    // Keys that share a text (compared in lower case) can parse back only to the first of them, so
    // the lowest key from 8 up is recorded for each text.
    QHash<QString, int> firstKeyWithText;
    for (int k = 8; k <= 255; ++k) {
        const QString t = ExShortcutToText(ExShortcut(k)).toLower();
        if (!t.isEmpty() && !firstKeyWithText.contains(t))
            firstKeyWithText.insert(t, k);
    }
    int checked = 0;
    // Walks all 65536 words; only those free of reserved bits whose key has an unambiguous name
    // are checked.
    for (int w = 0; w <= 0xffff; ++w) {
        const ExShortcut word = ExShortcut(w);
        if (word & 0xE100)
            continue;  // reserved bits
        const int key = word & 0xff;
        // Key 0 is a modifier-only word such as "None" or "Shift-Ctrl-", which is expected to
        // round-trip. Keys 1 to 7 stay false and are skipped, because names like "Left Mouse
        // Button" parse to 0.
        bool roundTrips = key == 0;
        // The plain modifier keys are named as their modifiers, and a
        // modifier's name reads as the modifier.
        if (key >= 16 && key <= 18)
            continue;
        if (key >= 8) {
            const QString t = ExShortcutToText(ExShortcut(key)).toLower();
            roundTrips = !t.isEmpty() && firstKeyWithText.value(t) == key;
        }
        if (!roundTrips)
            continue;
        ++checked;
        // ASSERT stops at the first mismatch instead of reporting thousands of failures.
        ASSERT_EQ(TextToExShortcut(ExShortcutToText(word)), word)
            << std::hex << w << " " << ExShortcutToText(word).toStdString();
    }
    // Letters, digits, F-keys, navigation, numpad and modifiers: most keys qualify.
    EXPECT_GT(checked, 16 * 100);
}

TEST(HotkeyWord, Conversions)
{
    EXPECT_EQ(KeyToExShortcut(65, ssShift | ssCtrl, false), 0x0641);
    EXPECT_EQ(KeyToExShortcut(112, ssAlt, true), 0x1870);
    quint8 key;
    ShiftState shift;
    bool win;
    ExShortcutToKey(0x1E41, key, shift, win);
    EXPECT_EQ(key, 65);
    EXPECT_EQ(shift, ssShift | ssCtrl | ssAlt);
    EXPECT_TRUE(win);

    EXPECT_EQ(KeyStateToExShortcut(65, 0x2A), 0x0641);  // Caps Lock bit dropped
    EXPECT_EQ(KeyStateToExShortcut(65, 0x14), 0x1841);  // Alt (4) -> 0x800, Win
    quint8 state;
    // 0x1C41 unpacks to key 0x41 and state 0x1C: Ctrl 0x400 gives 8, Alt 0x800 gives 4 and Win
    // 0x1000 gives 0x10.
    ExShortcutToKeyState(0x1C41, key, state);
    EXPECT_EQ(key, 65);
    EXPECT_EQ(state, 0x1C);

    // Index 8 lies past the state byte, so it is false even for a word with every bit set.
    for (int w : {0x0000, 0x0641, 0x1E41, 0xFFFF}) {
        EXPECT_FALSE(ExShortcutHasModifier(8, ExShortcut(w)));
    }
    EXPECT_TRUE(ExShortcutHasModifier(3, 0x0400));   // Ctrl is bit 3 (8) of the byte
    EXPECT_FALSE(ExShortcutHasModifier(2, 0x0400));
    EXPECT_TRUE(ExShortcutHasModifier(2, 0x0800));   // Alt is bit 2 (4)

    // 16 to 18 are the generic Shift, Ctrl and Alt, 91 and 92 are LWin and RWin, and 160 to 165
    // are the left and right variants. Apps (93) is not a modifier.
    for (int k : {16, 17, 18, 91, 92, 160, 161, 162, 163, 164, 165})
        EXPECT_TRUE(IsModifierKey(quint8(k))) << k;
    for (int k : {0, 15, 19, 20, 65, 93, 159, 166})
        EXPECT_FALSE(IsModifierKey(quint8(k))) << k;
}

TEST(HotkeyWord, TranslatedNamesAreUsedBothWays)
{
    // The names are global state: they change both formatting and parsing until
    // ResetExShortcutKeyNames is called.
    SetExShortcutKeyName(knCtrl, QStringLiteral("Strg"));
    SetExShortcutKeyName(knNone, QStringLiteral("Keine"));
    EXPECT_EQ(ExShortcutToText(0x0441), QStringLiteral("Strg-A"));
    EXPECT_EQ(TextToExShortcut(QStringLiteral("strg-a")), 0x0441);
    EXPECT_EQ(TextToExShortcut(QStringLiteral("KEINE")), 0);
    EXPECT_EQ(TextToExShortcut(QStringLiteral("None")), 0);  // no longer a name: no key
    ResetExShortcutKeyNames();
    EXPECT_EQ(ExShortcutToText(0x0441), QStringLiteral("Ctrl-A"));
}

namespace {
// Collects every message the queue hands over, so the test can inspect what was delivered.
struct NullReceiver : platform::MessageReceiver {
    QList<platform::Message> got;
    void receiveMessage(const platform::Message& m) override { got.append(m); }
};
} // namespace

TEST(HotkeyWord, RegistrationThroughThePlatform)
{
    // The simulated layer records grabs in a list and can fake a key press; it is installed
    // globally for the registration calls to find.
    platform::SimGlobalHotkeys grabs;
    platform::setGlobalHotkeys(&grabs);
    NullReceiver r;
    platform::MessageQueue q(&r);
    // Word 0 has no key, so registration fails and nothing is grabbed.
    EXPECT_FALSE(RegisterExShortcut(&q, 0));
    EXPECT_TRUE(grabs.grabs.isEmpty());
    ASSERT_TRUE(RegisterExShortcut(&q, 0x1E41));
    ASSERT_EQ(grabs.grabs.size(), 1);
    EXPECT_EQ(grabs.grabs[0].id, 0x1E41);
    EXPECT_EQ(grabs.grabs[0].modifiers, quint32(platform::MOD_ALT | platform::MOD_CONTROL
                                                | platform::MOD_SHIFT | platform::MOD_WIN));
    EXPECT_EQ(grabs.grabs[0].vk, 0x41);
    EXPECT_TRUE(grabs.press(platform::MOD_ALT | platform::MOD_CONTROL | platform::MOD_SHIFT | platform::MOD_WIN, 0x41));
    // The press is only seen by the receiver once the queue dispatches its pending messages.
    q.dispatchPending();
    ASSERT_EQ(r.got.size(), 1);
    EXPECT_EQ(r.got[0].msg, hookmsg::WM_HOTKEY);
    EXPECT_EQ(r.got[0].wParam, 0x1E41u);
    EXPECT_FALSE(UnregisterExShortcut(&q, 0));
    EXPECT_TRUE(UnregisterExShortcut(&q, 0x1E41));
    EXPECT_TRUE(grabs.grabs.isEmpty());
    // Unset because the simulated layer is a local that is about to be destroyed.
    platform::setGlobalHotkeys(nullptr);
}
