// Running programs from /proc and the applications behind the window list,
// against a /proc laid out in a temporary folder and the simulated windows.
#include "platform/ProcessList.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(ProcessList, ReadsProcFolder)
{
    testsupport::TempDir tmp;
    QDir root(tmp.path());
    // Lays out one fake process: its folder, an optional exe symlink, and a cmdline file.
    auto proc = [&](const QString& pid, const QString& exe, const QByteArray& cmdline) {
        root.mkpath(pid);
        if (!exe.isEmpty()) QFile::link(exe, root.filePath(pid + QStringLiteral("/exe")));
        QFile f(root.filePath(pid + QStringLiteral("/cmdline")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cmdline);
    };
    // The explicit length 15 keeps the NUL separators, which a plain C-string constructor would
    // cut at the first NUL.
    proc(QStringLiteral("42"), QStringLiteral("/usr/bin/gedit"), QByteArray("gedit\0file.txt\0", 15));
    // Without an exe link, the name comes from the first cmdline argument's base name, "cron".
    proc(QStringLiteral("7"), QString(), QByteArray("/usr/sbin/cron\0", 15)); // exe not readable
    proc(QStringLiteral("9"), QString(), QByteArray());                       // nothing to show
    root.mkpath(QStringLiteral("self"));                                      // not a process
    const QList<ProcessEntry> list = ProcessList(tmp.path());
    // The results are in numeric pid order: 7 comes before 42, although "42" sorts first as text.
    // Pid 9, with no exe and no cmdline, and "self" are left out.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].pid, 7);
    EXPECT_EQ(list[0].name, QStringLiteral("cron"));
    EXPECT_EQ(list[0].exePath, QString());
    EXPECT_EQ(list[1].pid, 42);
    EXPECT_EQ(list[1].name, QStringLiteral("gedit"));
    EXPECT_EQ(list[1].exePath, QStringLiteral("/usr/bin/gedit"));
    EXPECT_EQ(ProcessExeName(42, tmp.path()), QStringLiteral("/usr/bin/gedit"));
    // An unknown pid gives an empty path.
    EXPECT_EQ(ProcessExeName(1234, tmp.path()), QString());
    EXPECT_TRUE(ProcessList(tmp.path() + QStringLiteral("/missing")).isEmpty());
}

TEST(ProcessList, VisibleAppsAndTitles)
{
    SimWindowSystem ws;
    // The program paths use "Gedit" but are expected back as "/usr/bin/gedit", so matching and
    // reporting are lower-cased.
    ws.addWindow(QString(), QStringLiteral("/usr/bin/Gedit"));            // untitled first window
    ws.addWindow(QStringLiteral("notes.txt - gedit"), QStringLiteral("/usr/bin/Gedit"));
    ws.addWindow(QStringLiteral("  other.txt - gedit "), QStringLiteral("/usr/bin/Gedit"));
    ws.addWindow(QStringLiteral("Kestrova"), QStringLiteral("/opt/kestrova/kestrova"));
    ws.addWindow(QStringLiteral("no program"));
    const WindowId hidden = ws.addWindow(QStringLiteral("Hidden"), QStringLiteral("/usr/bin/xterm"));
    ws.windows.last().visible = false;
    ws.addWindow(QStringLiteral("Inbox"), QStringLiteral("/usr/bin/mail"));
    ws.addWindow(QStringLiteral("notes.txt - gedit"), QStringLiteral("/usr/bin/Gedit"));

    // Only gedit and mail are listed. Kestrova is excluded by the own-program name, "no program"
    // has no path, and xterm is hidden. The four gedit windows give one app, titled by its first
    // non-empty title.
    const QList<VisibleApp> apps = VisibleApps(ws, QStringLiteral("kestrova"));
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].exePath, QStringLiteral("/usr/bin/gedit"));
    EXPECT_EQ(apps[0].title, QStringLiteral("notes.txt - gedit"));
    EXPECT_EQ(apps[1].exePath, QStringLiteral("/usr/bin/mail"));

    // The app name matches regardless of case. Titles are trimmed and given once each, and the
    // untitled window adds nothing.
    EXPECT_EQ(AppWindowTitles(ws, QStringLiteral("GEDIT"), QStringLiteral("kestrova")),
              QStringList({QStringLiteral("notes.txt - gedit"), QStringLiteral("other.txt - gedit")}));
    // With an empty app name, every visible window is listed except the program's own, including
    // windows without a known program.
    const QStringList all = AppWindowTitles(ws, QString(), QStringLiteral("kestrova"));
    EXPECT_FALSE(all.contains(QStringLiteral("Kestrova")));
    EXPECT_FALSE(all.contains(QStringLiteral("Hidden")));
    EXPECT_TRUE(all.contains(QStringLiteral("no program")));
    EXPECT_TRUE(all.contains(QStringLiteral("Inbox")));

    // The program of a window: empty when unknown, no stand-in.
    EXPECT_EQ(WindowExeName(ws, hidden), QStringLiteral("/usr/bin/xterm"));
    // Id 0 and an id with no window both give an empty name.
    EXPECT_EQ(WindowExeName(ws, 0), QString());
    EXPECT_EQ(WindowExeName(ws, 0xdead), QString());
}

} // namespace
