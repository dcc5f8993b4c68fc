// The user's groups by name: the primary group first, each once, and the
// same names the system's own group list gives.
#include "platform/UserGroups.h"

#include <grp.h>
#include <unistd.h>

#include <QSet>
#include <gtest/gtest.h>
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
