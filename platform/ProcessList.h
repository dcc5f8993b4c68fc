#pragma once
// Running programs and the applications behind the desktop's windows: the
// process list read from /proc, and the window list of the window system
// grouped by program. Nothing here throws: what cannot be read is left out.
#include "platform/WindowSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

struct ProcessEntry {
    qint64 pid = 0;
    QString name;     // file name of the executable (or the command's name)
    QString exePath;  // full path; empty when the process does not show it
};

// Every process under ProcRoot ("/proc" normally; tests pass a folder laid
// out the same way), by ascending process ID.
QList<ProcessEntry> ProcessList(const QString& ProcRoot = QStringLiteral("/proc"));
// Full executable path of a process; empty when unknown.
QString ProcessExeName(qint64 Pid, const QString& ProcRoot = QStringLiteral("/proc"));
// Executable path of the program that owns a window; empty when unknown.
QString WindowExeName(WindowSystem& Ws, WindowId W);

struct VisibleApp {
    QString exePath; // lower case
    QString title;   // the first non-empty title among its visible windows
};
// One entry per program with a visible, titled top-level window, bottom to
// top; OwnExe (a file name) and programs of unknown path are left out.
QList<VisibleApp> VisibleApps(WindowSystem& Ws, const QString& OwnExe);
// Titles (trimmed, each once) of the visible windows whose program path
// contains Filter (ignoring case; every window for an empty filter).
QStringList AppWindowTitles(WindowSystem& Ws, const QString& Filter, const QString& OwnExe);

} // namespace platform
