/*
 * Lists processes from a /proc-style directory and maps windows to the executables behind them,
 * for pickers that show running or visible applications while leaving out this program's own
 * windows. The executable comes from the exe link, falling back to the command line or the comm
 * name when the link cannot be read.
 */
#include "platform/ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace platform {

namespace {

// The program's file name in the process's command line (argv[0]); used when
// the exe link cannot be read (another user's process).
QString CommandName(const QString& procDir)
{
    QFile f(procDir + QStringLiteral("/cmdline"));
    if (f.open(QIODevice::ReadOnly)) {
        // cmdline separates arguments with NUL bytes, and only the file name of the first is kept.
        // An empty one falls back to comm, whose trailing newline trimmed() removes.
        const QByteArray arg0 = f.readAll().split('\0').value(0);
        if (!arg0.isEmpty()) return QFileInfo(QString::fromLocal8Bit(arg0)).fileName();
    }
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly)) return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}

bool IsOwn(const QString& lowerPath, const QString& ownExe)
{
    // Matches by substring; only ownExe is lowered here, so callers pass a path that is already
    // lower-case.
    return !ownExe.isEmpty() && lowerPath.contains(ownExe.toLower());
}

} // namespace

QString ProcessExeName(qint64 Pid, const QString& ProcRoot)
{
    if (Pid <= 0) return {};
    return QFileInfo(QStringLiteral("%1/%2/exe").arg(ProcRoot).arg(Pid)).symLinkTarget();
}

QList<ProcessEntry> ProcessList(const QString& ProcRoot)
{
    QList<ProcessEntry> out;
    // Entries that are not positive numbers, such as self, are skipped. The final sort is numeric
    // because the directory listing is sorted by name, where "10" comes before "9".
    const QStringList dirs = QDir(ProcRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& d : dirs) {
        bool ok = false;
        const qint64 pid = d.toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        ProcessEntry e;
        e.pid = pid;
        e.exePath = ProcessExeName(pid, ProcRoot);
        e.name = e.exePath.isEmpty() ? CommandName(ProcRoot + QLatin1Char('/') + d) : QFileInfo(e.exePath).fileName();
        if (e.name.isEmpty()) continue;
        out.append(e);
    }
    std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

QString WindowExeName(WindowSystem& Ws, WindowId W)
{
    if (W == 0) return {};
    QString path = Ws.windowProgramPath(W);
    if (path.isEmpty()) path = ProcessExeName(Ws.windowPid(W));
    return path;
}

QList<VisibleApp> VisibleApps(WindowSystem& Ws, const QString& OwnExe)
{
    QList<VisibleApp> out;
    for (WindowId w : Ws.windowList()) {
        if (!Ws.windowVisible(w)) continue;
        const QString exe = WindowExeName(Ws, w).toLower();
        if (exe.isEmpty() || IsOwn(exe, OwnExe)) continue;
        // Duplicates are checked before the title, so an untitled window does not hide a later
        // titled window of the same program.
        if (std::any_of(out.cbegin(), out.cend(), [&](const VisibleApp& a) { return a.exePath == exe; })) continue;
        const QString title = Ws.windowTitle(w);
        if (title.isEmpty()) continue;
        out.append({exe, title});
    }
    return out;
}

QStringList AppWindowTitles(WindowSystem& Ws, const QString& Filter, const QString& OwnExe)
{
    QStringList out;
    const QString filter = Filter.toLower();
    for (WindowId w : Ws.windowList()) {
        if (!Ws.windowVisible(w)) continue;
        const QString exe = WindowExeName(Ws, w).toLower();
        // An empty filter keeps windows whose program is unknown, while a non-empty one drops
        // them, because an empty path contains no filter.
        if (!filter.isEmpty() && !exe.contains(filter)) continue;
        if (IsOwn(exe, OwnExe)) continue;
        const QString title = Ws.windowTitle(w).trimmed();
        if (!title.isEmpty() && !out.contains(title)) out.append(title);
    }
    return out;
}

} // namespace platform
