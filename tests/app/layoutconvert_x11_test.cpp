// The desktop of the macros on a real X server: {#convertlayout} (the
// layouts of its XKB configuration and the current group decide what the
// keys give) and the mouse commands (the server's pixels throughout).
#include "app/ProgramMacroDesktop.h"
#include "engine/macro/Macros.h"
#include "platform/Platform.h"
#include "platform/x11/X11Input.h"
#include "tests/support/MacroFakes.h"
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
    ProgramMacroDesktop desktop(nullptr);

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

// Whatever the program's own scale, what {#mousex} and
// {#mousey} read and what {#mouseposition} moves to are the server's.
TEST(LayoutConvertX11, MouseCommandsReadAndMoveInTheSameScreenPixels)
{
    testsupport::XvfbSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    qputenv("DISPLAY", x.display().toLatin1());
    platform::X11Input input;
    ASSERT_TRUE(input.ok());
    platform::SimulatedInput* before = platform::simulatedInput();
    platform::setSimulatedInput(&input);
    ProgramMacroDesktop desktop(nullptr);
    macrotest::FakeHost host;
    host.desktopPtr = &desktop;
    macro::MacroUnit unit(host);
    auto cmd = [&](const char* c) {
        return unit.ExecuteMacroCommand(QString::fromLatin1(c)) ? unit.GetMacroResult() : QStringLiteral("<fail>");
    };
    struct Row {
        const char* move;
        const char* at; // mousex,mousey afterwards
    } rows[] = {
        {"mouseposition -x 200 -y 100", "200,100"},
        {"mouseposition -x 7 -y -3 -rel", "207,97"},
        {"mouseposition -x -20 -y 50 -rel", "187,147"},
        {"mouseposition -x 3 -y 4", "3,4"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cmd(r.move), QString()) << r.move;
        EXPECT_EQ(cmd("mousex") + QLatin1Char(',') + cmd("mousey"), QString::fromLatin1(r.at)) << r.move;
        int px = 0, py = 0;
        ASSERT_TRUE(input.pointerPosition(px, py));
        EXPECT_EQ(QStringLiteral("%1,%2").arg(px).arg(py), QString::fromLatin1(r.at)) << r.move;
    }
    platform::setSimulatedInput(before);
}
