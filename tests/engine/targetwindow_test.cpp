#include "engine/Keyboard.h"
#include "engine/TargetWindow.h"
#include "platform/Platform.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Target : ::testing::Test {
    platform::SimWindowSystem ws;
    TargetWindow target;
    platform::WindowId editor = 0, browser = 0;
    void SetUp() override
    {
        platform::setWindowSystem(&ws);
        editor = ws.addWindow(QStringLiteral("notes"), QStringLiteral("/usr/bin/editor"));
        browser = ws.addWindow(QStringLiteral("web"), QStringLiteral("/opt/web/browser"));
        ws.foreground = editor;
        target.onWindowActivated(editor);
    }
    void TearDown() override { platform::setWindowSystem(nullptr); }
};

TEST_F(Target, FollowsActivationButNotOwnWindowsAndRechecksWhenInDoubt)
{
    EXPECT_EQ(target.GetWndBeforePopup(), editor);
    // The program's own window is known as its own, not by a process id:
    // another program's window that names the program's number (from a
    // PID namespace of its own) is followed.
    const auto popup = ws.addWindow(QStringLiteral("popup"));
    ws.windows.last().own = true;
    ws.foreground = popup;
    target.onWindowActivated(popup);
    EXPECT_EQ(target.GetWndBeforePopup(), editor);
    const auto sandboxed = ws.addWindow(QStringLiteral("sandboxed"), QString(), qint64(::getpid()));
    ws.foreground = sandboxed;
    target.onWindowActivated(sandboxed);
    EXPECT_EQ(target.GetWndBeforePopup(), sandboxed);
    ws.foreground = editor;
    target.onWindowActivated(editor);

    // Active but not the foreground window: searched again at the next read.
    ws.foreground = editor;
    target.onWindowActivated(browser);
    EXPECT_TRUE(target.ReCheckWnd);
    EXPECT_EQ(target.GetWndBeforePopup(), editor);
    EXPECT_FALSE(target.ReCheckWnd);
}

TEST_F(Target, FrozenWhileModalWindowsAreOpen)
{
    target.IncModalWindowCount();
    ws.foreground = browser;
    target.onWindowActivated(browser);
    EXPECT_EQ(target.GetWndBeforePopup(), editor);
    target.DecModalWindowCount();
    EXPECT_EQ(target.GetWndBeforePopup(), editor); // the target from before the form
    target.SetModalWindowCount(-3);
    EXPECT_EQ(target.ModalWindowCount(), 0);
}

TEST_F(Target, RecordsPasteNoticesAndPurge)
{
    AutoWordRec* rec = target.GetTargetWindowRecord();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->AppExe, QStringLiteral("editor"));
    target.onHookPaste(editor, QStringLiteral("a\r\nb"));
    target.onHookPaste(browser, QStringLiteral("ignored")); // not the target
    rec = target.GetTargetWindowRecord();
    EXPECT_EQ(rec->Text, QStringLiteral("a\rb"));
    EXPECT_EQ(rec->Pos, 3);
    EXPECT_TRUE(rec->Corrected);

    target.AddTargetWindowRecord(0, 0);
    target.AddTargetWindowRecord(browser, 0);
    ws.removeWindow(browser);
    target.PurgeTargetWindowRecords();
    ASSERT_EQ(target.Records().size(), 2u); // the editor's and the one without window
    EXPECT_EQ(target.Records()[1].MainWindow, 0u);

    // While the program idles, the records of windows closed meanwhile go.
    const auto closed = ws.addWindow(QStringLiteral("closed later"));
    target.AddTargetWindowRecord(closed, 0);
    ws.removeWindow(closed);
    target.StartTracking(5);
    EXPECT_TRUE(testsupport::waitFor([&] { return target.Records().size() == 2u; }, 5000));
    target.StartTracking(0);
}

// The desktop, a dock or a notification taking the focus is no place to type
// into: the target stays, and a search for one passes over them.
TEST_F(Target, WindowsNobodyTypesIntoNeverBecomeTheTarget)
{
    for (const char* title : {"desktop", "panel", "notification"}) {
        const auto w = ws.addWindow(QString::fromLatin1(title));
        ws.windows.last().typingTarget = false;
        ws.foreground = w;
        target.onWindowActivated(w);
        EXPECT_EQ(target.GetWndBeforePopup(), editor) << title;
        EXPECT_EQ(Keyboard::FindTargetWindow(0), browser) << title; // the topmost window one types into
    }
}

} // namespace
