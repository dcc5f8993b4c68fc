#pragma once
// The operating system's display name, for logs and macros.
#include <QString>

// The system's name with its version, from /etc/os-release (PRETTY_NAME),
// else Qt's product name; "Error" when neither is known.
QString GetWindowsVersionName();
// Server editions are a Windows notion: always false here.
bool IsWindowsServer();
