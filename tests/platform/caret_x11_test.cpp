// The caret of a program that exposes it on the accessibility bus: a Qt
// text field on Xvfb with a session bus and the accessibility bus running.
#include "platform/Platform.h"
#include "platform/x11/X11CaretLocator.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QApplication>
#include <QFile>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using testsupport::waitFor;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Runs only inside the child process on the X server: a text field with
// its caret after "Hello, caret", whose screen rectangle it writes out.
TEST(CaretRole, Run)
{
    const QString out = qEnvironmentVariable("KESTROVA_CARET_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "helper for the X11 caret test";
    QTextEdit edit;
    edit.setWindowTitle("kestrova-caret-target");
    edit.resize(400, 200);
    edit.move(200, 150);
    edit.setPlainText("Hello,\ncaret");
    edit.moveCursor(QTextCursor::End);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        if (!edit.hasFocus())
            return;
        const QRect r = edit.cursorRect();
        const QPoint p = edit.viewport()->mapToGlobal(r.topLeft());
        QFile f(out);
        if (f.open(QIODevice::WriteOnly))
            f.write(QString("%1 %2 %3").arg(p.x()).arg(p.y()).arg(r.height()).toUtf8());
    });
    report.start(100);
    waitFor([] { return QFile::exists(qEnvironmentVariable("KESTROVA_CARET_STOP")); }, 60000);
}

TEST(X11Caret, FromTheAccessibilityBus)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    // A session bus of our own; the accessibility bus is started on it.
    QByteArray bus;
    ASSERT_EQ(x.run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}, &bus), 0);
    const QList<QByteArray> busLines = bus.trimmed().split('\n');
    ASSERT_EQ(busLines.size(), 2) << bus.constData();
    const pid_t busPid = busLines[1].trimmed().toInt();
    struct BusStop {
        pid_t pid;
        ~BusStop()
        {
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    } stopBus{busPid};
    qputenv("DBUS_SESSION_BUS_ADDRESS", busLines[0].trimmed());
    x.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});

    testsupport::TempDir tmp;
    const QString out = tmp.path("caret");
    x.spawn({"env", "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "KESTROVA_CARET_OUT=" + out,
             "KESTROVA_CARET_STOP=" + tmp.path("stop"), QCoreApplication::applicationFilePath(),
             "--gtest_filter=CaretRole.Run"});
    ASSERT_TRUE(waitFor([&] { return !readFile(out).isEmpty(); }, 30000));
    const QList<QByteArray> expected = readFile(out).split(' ');
    ASSERT_EQ(expected.size(), 3);

    const QByteArray display = x.display().toLatin1();
    platform::X11WindowSystem windows(display.constData());
    platform::X11CaretLocator locator(display.constData());
    platform::setWindowSystem(&windows);
    platform::WindowId target = 0;
    ASSERT_TRUE(waitFor([&] {
        QByteArray id;
        x.run({"xdotool", "search", "--name", "kestrova-caret-target"}, &id);
        target = id.trimmed().split('\n').front().toULongLong();
        return target != 0;
    }));
    std::optional<QRect> caret;
    EXPECT_TRUE(waitFor([&] { return (caret = locator.accessibleCaret(target)).has_value(); }, 20000));
    platform::setWindowSystem(nullptr);
    tmp.write("stop", "1");
    ASSERT_TRUE(caret.has_value());
    // The caret stands after "caret" on the second line.
    EXPECT_NEAR(caret->x(), expected[0].toInt(), 3);
    EXPECT_NEAR(caret->y(), expected[1].toInt(), 3);
    EXPECT_GT(caret->height(), 4);

    // The program with no caret to offer: none.
    EXPECT_FALSE(locator.accessibleCaret(0x7fffff).has_value());
}
