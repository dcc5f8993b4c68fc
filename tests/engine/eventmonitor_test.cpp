/*
 * Checks EventMonitor waiters: each Wait call returns a shared event handle, the Do calls set the
 * matching events, and auto-delete waiters leave ItemCount once signalled.
 */
#include "engine/EventMonitor.h"

#include <gtest/gtest.h>

TEST(EventMonitor, KeyUpSignalsEveryWaiterAndDropsAutoDeleteOnes)
{
    EventMonitor m;
    auto keep = m.WaitForInput(65, false);
    auto once = m.WaitForInput(65, true);
    auto other = m.WaitForInput(66, false);
    // Key code 0 registers nothing and returns nullptr.
    EXPECT_EQ(m.WaitForInput(0, true), nullptr);
    EXPECT_EQ(m.ItemCount(), 3);

    m.DoInputChanged(65);
    EXPECT_TRUE(keep->IsSet());
    EXPECT_TRUE(once->IsSet());
    EXPECT_FALSE(other->IsSet());
    EXPECT_EQ(m.ItemCount(), 2);

    m.DeleteEvent(std::make_shared<ManualResetEvent>()); // unknown handle
    EXPECT_EQ(m.ItemCount(), 2);
    m.DeleteEvent(keep);
    EXPECT_EQ(m.ItemCount(), 1);
    // Deleting a waiter removes it from the monitor, but the handle the caller holds still works
    // and keeps its set state.
    EXPECT_TRUE(keep->Wait(0)); // the waiter's handle stays valid
}

TEST(EventMonitor, CharsMatchTheEndIgnoringCaseAndWindowsByWildcard)
{
    EventMonitor m;
    auto chars = m.WaitForChars(QStringLiteral("abc"), false);
    m.DoCharsChanged(QStringLiteral("abcx"));
    EXPECT_FALSE(chars->IsSet());
    m.DoCharsChanged(QStringLiteral("xxABC"));
    EXPECT_TRUE(chars->IsSet());

    auto wnd = m.WaitForWnd(QStringLiteral(" *Editor* "), true);
    m.DoWndChanged(QStringLiteral("gedit"), QStringLiteral("notes - Text"));
    EXPECT_FALSE(wnd->IsSet());
    m.DoWndChanged(QStringLiteral("gedit"), QStringLiteral("Notes - text editor"));
    EXPECT_TRUE(wnd->IsSet());
    // Only the signalled auto-delete window waiter was dropped; the chars waiter remains.
    EXPECT_EQ(m.ItemCount(), 1);
}
