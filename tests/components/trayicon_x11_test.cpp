// The real tray icon on an X server with a tray host (trayer): it embeds,
// and without a host the program's tray reports it and retries.
#include "components/TrayIconEx.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using testsupport::waitFor;

namespace {

// qEnvironmentVariable gives an empty string for an unset variable, which TrayRole.Run uses to
// tell that it is not the child.
QString env(const char* name) { return qEnvironmentVariable(name); }

// Appends one line to the file the parent polls; if the file cannot be opened, the line is lost
// without notice.
void writeOut(const QByteArray& line)
{
    QFile f(env("KESTROVA_TRAY_OUT"));
    if (f.open(QIODevice::Append))
        f.write(line + "\n");
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // Empty until the child has written, so the parent's polls simply retry.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Runs only inside the child process on the X server.
TEST(TrayRole, Run)
{
    // Without the output variable this is an ordinary test run, not the spawned child.
    if (env("KESTROVA_TRAY_OUT").isEmpty())
        GTEST_SKIP() << "helper for the X11 tray test";
    // Waits up to 15 s for a tray host but reports the state either way, so the host-less test
    // still gets a line.
    waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000);
    writeOut(QSystemTrayIcon::isSystemTrayAvailable() ? "available" : "no tray");
    TrayIconEx tray;
    QPixmap pm(22, 22);
    pm.fill(QColor(0x2e, 0x6d, 0xb4));
    tray.SetIcon(QIcon(pm));
    tray.SetHint("Kestrova");
    writeOut(tray.SetVisible(true) ? "visible" : "hidden");
    // A nonzero geometry width of the inner QSystemTrayIcon is taken as embedded in the host.
    auto* backendIcon = tray.findChild<QSystemTrayIcon*>();
    if (backendIcon && waitFor([&] { return backendIcon->geometry().width() > 0; }, 10000))
        writeOut("embedded");
    // Stays alive so the icon remains shown until the parent writes the stop file or 20 s pass.
    waitFor([] { return QFile::exists(env("KESTROVA_TRAY_STOP")); }, 20000);
}

TEST(X11Tray, IconEmbedsInTheTrayHost)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    x.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
             "24", "--SetDockType", "true", "--transparent", "false"});
    testsupport::TempDir tmp;
    const QString out = tmp.path("out");
    // Reruns this same binary, filtered to TrayRole.Run, as an xcb client of the Xvfb server.
    x.spawn({"env", "QT_QPA_PLATFORM=xcb", "KESTROVA_TRAY_OUT=" + out, "KESTROVA_TRAY_STOP=" + tmp.path("stop"),
             QCoreApplication::applicationFilePath(), "--gtest_filter=TrayRole.Run"});
    EXPECT_TRUE(waitFor([&] { return readFile(out).contains("embedded"); }, 30000)) << readFile(out).constData();
    const QList<QByteArray> lines = readFile(out).split('\n');
    EXPECT_TRUE(lines.contains("available"));
    EXPECT_TRUE(lines.contains("visible"));
    tmp.write("stop", "1");
}

TEST(X11Tray, WithoutTrayHostTheIconIsNotShown)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    testsupport::TempDir tmp;
    const QString out = tmp.path("out");
    x.spawn({"env", "QT_QPA_PLATFORM=xcb", "KESTROVA_TRAY_OUT=" + out, "KESTROVA_TRAY_STOP=" + tmp.path("stop"),
             QCoreApplication::applicationFilePath(), "--gtest_filter=TrayRole.Run"});
    // Written at once: with no host the child never embeds, and after its tray wait it exits at
    // its first stop check.
    tmp.write("stop", "1");
    EXPECT_TRUE(waitFor([&] { return readFile(out).contains("hidden"); }, 30000)) << readFile(out).constData();
    EXPECT_TRUE(readFile(out).contains("no tray"));
}
