// The desktop-test harness itself: a private X server with a window manager
// comes up, answers xdotool, and goes away with the session.
#include "tests/support/XvfbSession.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>

TEST(XvfbSession, StartsServerAndWindowManagerAndStops)
{
    pid_t server = -1;
    {
        testsupport::XvfbSession x;
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        server = x.serverPid();
        ASSERT_GT(server, 0);
        QByteArray out;
        EXPECT_EQ(x.run({"xdotool", "getdisplaygeometry"}, &out), 0);
        EXPECT_EQ(out.trimmed(), "1280 1024");
    }
    // The server was stopped and reaped (its display number may already be
    // taken by a parallel test, so the process is what is checked).
    errno = 0;
    EXPECT_EQ(kill(server, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
