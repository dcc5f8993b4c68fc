// {#convertlayout} on a real X server: the layouts of its XKB configuration
// and the current group decide what the keys give.
#include "app/MacroDesktop.h"
#include "tests/support/XvfbSession.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

TEST(LayoutConvertX11, ReadsTheKeysThroughTheCurrentGroup)
{
    testsupport::XvfbSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    qputenv("DISPLAY", x.display().toLatin1());
    ASSERT_EQ(x.run({"setxkbmap", "-layout", "us,ru"}), 0);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    TMacroDesktop desktop(nullptr);

    struct Case {
        unsigned group;
        const char* text;
        const char* layout; // a name, or a group of the configuration
        const char* expected;
    } cases[] = {
        {0, "привет", "ru", "ghbdtn"},
        {0, "привет", "1", "ghbdtn"},
        {1, "ghbdtn", "us", "привет"},
        {1, "ghbdtn", "0", "привет"},
    };
    for (const Case& c : cases) {
        XkbLockGroup(dpy, XkbUseCoreKbd, c.group);
        XSync(dpy, False);
        EXPECT_EQ(desktop.convertLayout(QString::fromUtf8(c.text), QString::fromLatin1(c.layout)),
                  QString::fromUtf8(c.expected))
            << c.group << " " << c.layout;
    }
    // A group the configuration does not have, or an unknown name: nothing.
    EXPECT_TRUE(desktop.convertLayout(QStringLiteral("abc"), QStringLiteral("3")).isNull());
    EXPECT_TRUE(desktop.convertLayout(QStringLiteral("abc"), QStringLiteral("zz-none")).isNull());
    XCloseDisplay(dpy);
}
