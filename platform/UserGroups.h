#pragma once
// The groups of the user running the program, by name (primary group
// first), as the permission checks of shared folders compare them.
#include <QStringList>

namespace platform {

// Empty when the user database cannot be read.
QStringList CurrentUserGroups();

} // namespace platform
