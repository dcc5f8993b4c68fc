#pragma once
// The desktop entry that registers the program for wqx:// links
// (x-scheme-handler/wqx) in the user's applications folder.
#include <QString>

// The entry's text for a program path.
QString DesktopEntryText(const QString& exePath);
// Writes <applicationsFolder>/kestrova.desktop when its content differs and,
// when it changed and xdg-mime is available, makes it the handler of wqx://
// links (started detached, never waited for). True when the entry is in place.
bool InstallDesktopEntry(const QString& applicationsFolder, const QString& exePath);
