// The hook link on the real library under Xvfb: start, ready sequence, a key
// reaching the dispatch, stop with the thread gone before the queue is.
#include "engine/HookLink.h"
#include "hook/HookMessages.h"
#include "hook/wqxkey.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

namespace {
struct Host : HookLinkHost, platform::MessageReceiver {
    std::unique_ptr<platform::MessageQueue> queue = std::make_unique<platform::MessageQueue>(this);
    WqxHookLibrary library;
    HookLink link{&library, this, queue.get()};
    QList<bool> registryEnabled;
    QStringList failures;
    QList<quint16> keysDown;
    bool IsProgramDisabled() const override { return false; }
    void SetHotkeyRegistryEnabled(bool e) override
    {
        registryEnabled.append(e);
        link.PostToHook(hookmsg::WM_BLOCK, e ? 1 : 0, 0);
    }
    void HookFailed(const QString& t) override { failures.append(t); }
    void ShowBalloonText(int, int, int) override {}
    void ShowBalloon(const QString&, int, int) override {}
    void HookChar(quintptr, qintptr) override {}
    void HookKey(quint16 key, bool down, bool, bool, bool) override
    {
        if (down)
            keysDown.append(key);
    }
    void ApplyTempDisabled(bool, bool) override {}
    void receiveMessage(const platform::Message& m) override { link.HandleMessage(m); }
};
} // namespace

TEST(HookLinkX11, StartReadyKeysAndStop)
{
    testsupport::XvfbSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    setenv("DISPLAY", x.display().toLatin1().constData(), 1);
    auto host = std::make_unique<Host>();
    ASSERT_TRUE(host->link.LibraryVersionOk());
    host->link.StartKeyboardHook();
    ASSERT_NE(host->link.HookThreadId(), 0u);
    ASSERT_TRUE(testsupport::waitFor([&] { return !host->registryEnabled.isEmpty(); }));
    EXPECT_TRUE(host->registryEnabled.first());

    host->link.SetKeyboardBlocked(true);
    host->link.WaitForHookState(1);
    EXPECT_EQ(host->link.HookBlockState(), 1);
    host->link.SetKeyboardBlocked(false);
    host->link.WaitForHookState(0);
    EXPECT_EQ(host->link.HookBlockState(), 0);

    ASSERT_EQ(x.run({"xdotool", "key", "F7"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return host->keysDown.contains(118); }));

    const quint32 tid = host->link.HookThreadId();
    host->link.StopKeyboardHook();
    EXPECT_EQ(host->link.HookThreadId(), 0u);
    EXPECT_EQ(host->registryEnabled.last(), false);
    EXPECT_EQ(WqxWaitHookEnd(tid, 0), 1);  // already gone
    host.reset();                            // the queue goes; nothing posts into it any more
    if (oldDisplay.isEmpty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", oldDisplay.constData(), 1);
}
