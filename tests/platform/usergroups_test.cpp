// The user's groups by name: the primary group first, each once, and the
// same names the system's own group list gives.
#include "platform/UserGroups.h"

#include <grp.h>
#include <unistd.h>

#include <QSet>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(UserGroups, PrimaryGroupFirstEachOnceAndMatchingTheSystemList)
{
    const QStringList names = platform::CurrentUserGroups();
    ASSERT_FALSE(names.isEmpty());
    const group* primary = getgrgid(getgid());
    if (primary) {
        EXPECT_EQ(names.first(), QString::fromLocal8Bit(primary->gr_name));
    }
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
    // Every supplementary group of the process is among them.
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> gids(size_t(std::max(n, 0)));
    if (n > 0) getgroups(n, gids.data());
    for (gid_t g : gids)
        if (const group* gr = getgrgid(g)) {
            EXPECT_TRUE(names.contains(QString::fromLocal8Bit(gr->gr_name))) << gr->gr_name;
        }
}

TEST(UserGroups, ALookupMadeAheadOnAnotherThreadGivesTheSameGroups)
{
    const QStringList direct = platform::CurrentUserGroups();
    // Taken while under way (the caller waits) or after it ended: the same
    // names either way, and the call after it looks them up again.
    std::thread ahead([] { platform::LookUpUserGroupsAhead(); });
    ahead.join();
    EXPECT_EQ(platform::CurrentUserGroups(), direct);
    std::thread racing([] { platform::LookUpUserGroupsAhead(); });
    EXPECT_EQ(platform::CurrentUserGroups(), direct);
    racing.join();
    EXPECT_EQ(platform::CurrentUserGroups(), direct);
}
