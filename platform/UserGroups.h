#pragma once
// The groups of the user running the program, by name (primary group
// first), as the permission checks of shared folders compare them.
#include <QStringList>

namespace platform {

// Empty when the user database cannot be read.
QStringList CurrentUserGroups();

// Starts the look-up on a thread of its own (the user database may answer
// slowly: a directory service, or only the files after trying a cache
// daemon); the next CurrentUserGroups() takes its answer, waiting for it
// when it is still under way. Later calls look up again.
void LookUpUserGroupsAhead();

} // namespace platform
