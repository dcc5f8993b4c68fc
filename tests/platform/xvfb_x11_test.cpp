// The desktop-test harness itself: a private X server with a window manager
// comes up, answers xdotool, and goes away with the session.
#include "tests/support/XvfbSession.h"
#include <gtest/gtest.h>
#include <QFileInfo>

TEST(XvfbSession, StartsServerAndWindowManagerAndStops)
{
    QString display;
    {
        testsupport::XvfbSession x;
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        display = x.display();
        QByteArray out;
        EXPECT_EQ(x.run({"xdotool", "getdisplaygeometry"}, &out), 0);
        EXPECT_EQ(out.trimmed(), "1280 1024");
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/.X11-unix/X" + display.mid(1)));
}
