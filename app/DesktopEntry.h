#pragma once
// The program's desktop entry: the one an installation puts into
// share/applications (its menu entry and the handler of wqx:// links,
// x-scheme-handler/wqx) and, where there is none, the one the program writes
// at run time into the user's applications folder.
#include <QString>

// The installed entry's name: share/applications/<id>.desktop.
inline constexpr char kInstalledDesktopId[] = "org.kestrova.Kestrova";

// The run-time entry's text for a program path.
QString DesktopEntryText(const QString& exePath);

// The program an entry's Exec line starts (its first word, unquoted, looked
// up in PATH when it names no folder); empty when the entry has no Exec line.
QString DesktopEntryProgram(const QString& entryText);

// The installed entry the desktop finds (<id>.desktop in the XDG data
// folders) when it starts the program at exePath; empty when there is none.
QString InstalledDesktopEntry(const QString& exePath);

// Puts the program's desktop entry in place; entryFile receives the one that
// serves. Where an installed entry starts this program, it serves, and a
// run-time entry this program wrote into applicationsFolder earlier is
// removed (the menu would list the program twice). Otherwise
// <applicationsFolder>/kestrova.desktop is written when its content differs.
// When the entry that serves changed and xdg-mime is available, it is made
// the handler of wqx:// links (started detached, never waited for). True
// when an entry is in place.
bool InstallDesktopEntry(const QString& applicationsFolder, const QString& exePath, QString* entryFile = nullptr);
