#pragma once
// The groups of the user running the program, by name (primary group
// first), as the permission checks of shared folders compare them.
#include <QStringList>

namespace platform {

// Empty when the user database cannot be read. A lookup made ahead is
// taken (waited for while it is under way); otherwise the groups are looked
// up now.
QStringList CurrentUserGroups();

// Looks the groups up now, on the calling thread, for the next
// CurrentUserGroups(): the start does this on a thread that is busy anyway,
// since the user database may be a service (NSS modules such as systemd's)
// whose first use loads its module and asks it.
void LookUpUserGroupsAhead();

} // namespace platform
