// The program's own hotkeys through the simulated platform: registered on the
// window's queue, pressed, handled; changed, cleared and taken by another.
#include "foundation/HotkeyWord.h"
#include "hook/HookMessages.h"
#include "app/ProgramHotkeyActions.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/sim/SimGlobalHotkeys.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Window : platform::MessageReceiver {
    ProgramHotkeyActions* hotkeys = nullptr;
    QList<quint16> unhandled;
    void receiveMessage(const platform::Message& m) override
    {
        if (m.msg == hookmsg::WM_HOTKEY && !hotkeys->Handle(quint16(m.wParam))) unhandled << quint16(m.wParam);
    }
};

struct ProgramHotkeys : ::testing::Test {
    platform::SimGlobalHotkeys grabs;
    Window window;
    platform::MessageQueue queue{&window};
    ProgramHotkeyActions hotkeys;
    QStringList ran;
    // Ctrl+Alt+N, Ctrl+Alt+E, Ctrl+Alt+O
    const quint16 ctrlAltN = KeyToExShortcut('N', ShiftState(ssCtrl | ssAlt), false);
    const quint16 ctrlAltE = KeyToExShortcut('E', ShiftState(ssCtrl | ssAlt), false);
    const quint16 ctrlAltO = KeyToExShortcut('O', ShiftState(ssCtrl | ssAlt), false);

    void SetUp() override
    {
        platform::setGlobalHotkeys(&grabs);
        window.hotkeys = &hotkeys;
        hotkeys.actions[ProgramHotkeyActions::NewPhrase] = [this] { ran << "new phrase"; };
        hotkeys.actions[ProgramHotkeyActions::EnDis] = [this] { ran << "on/off"; };
    }
    void TearDown() override { platform::setGlobalHotkeys(nullptr); }
    bool press(char key)
    {
        const bool ok = grabs.press(platform::MOD_CONTROL | platform::MOD_ALT, quint8(key));
        queue.dispatchPending();
        return ok;
    }
};

TEST_F(ProgramHotkeys, SetBeforeTheWindowRegistersWithItAndFires)
{
    hotkeys.Set(ProgramHotkeyActions::NewPhrase, ctrlAltN);
    EXPECT_TRUE(grabs.grabs.isEmpty()) << "no queue yet";
    hotkeys.SetQueue(&queue);
    ASSERT_EQ(grabs.grabs.size(), 1);
    EXPECT_EQ(grabs.grabs[0].id, ctrlAltN);
    EXPECT_TRUE(press('N'));
    EXPECT_EQ(ran, QStringList{"new phrase"});

    // Setting the same value again registers it again (still one grab).
    hotkeys.Set(ProgramHotkeyActions::NewPhrase, ctrlAltN);
    EXPECT_EQ(grabs.grabs.size(), 1);
    // Another value frees the old key.
    hotkeys.Set(ProgramHotkeyActions::NewPhrase, ctrlAltE);
    EXPECT_FALSE(press('N'));
    EXPECT_TRUE(press('E'));
    EXPECT_EQ(ran, (QStringList{"new phrase", "new phrase"}));
    // 0 turns it off.
    hotkeys.Set(ProgramHotkeyActions::NewPhrase, 0);
    EXPECT_TRUE(grabs.grabs.isEmpty());
    hotkeys.UnregisterAll();
}

TEST_F(ProgramHotkeys, AKeyHeldElsewhereStaysSetAndUnhandledWordsGoOn)
{
    hotkeys.SetQueue(&queue);
    platform::MessageQueue other{&window};
    ASSERT_TRUE(RegisterExShortcut(&other, ctrlAltE)); // another program holds Ctrl+Alt+E
    hotkeys.Set(ProgramHotkeyActions::EnDis, ctrlAltE);
    EXPECT_EQ(hotkeys.Word(ProgramHotkeyActions::EnDis), ctrlAltE);
    EXPECT_FALSE(hotkeys.IsRegistered(ProgramHotkeyActions::EnDis));
    // Dropping it must not free the other program's grab.
    hotkeys.Set(ProgramHotkeyActions::EnDis, 0);
    EXPECT_EQ(grabs.grabs.size(), 1);
    UnregisterExShortcut(&other, ctrlAltE);

    // A program hotkey without an action (the settings key) is left to the
    // phrase hotkeys, like any other word.
    hotkeys.Set(ProgramHotkeyActions::OpenSet, ctrlAltO);
    EXPECT_TRUE(press('O'));
    EXPECT_EQ(window.unhandled, QList<quint16>{ctrlAltO});
    EXPECT_TRUE(ran.isEmpty());
    hotkeys.UnregisterAll();
    EXPECT_TRUE(grabs.grabs.isEmpty());
}

} // namespace
