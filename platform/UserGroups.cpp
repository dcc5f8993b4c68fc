/*
 * Looks up the running user's account with getpwuid_r, then gets every group ID of that user,
 * starting with the primary one, from getgrouplist. Each ID is turned into a name with getgrgid_r,
 * and each name is kept once, in the order found.
 */
#include "platform/UserGroups.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

QStringList CurrentUserGroups()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, and 16384 bytes is then the starting size.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
    int count = 32;
    std::vector<gid_t> gids(count);
    // On -1, getgrouplist sets count to the number it needs. If that is no more than the current
    // size, growing would not help, so the call gives up.
    while (getgrouplist(pw.pw_name, pw.pw_gid, gids.data(), &count) == -1) {
        if (count <= int(gids.size())) return {};
        gids.resize(size_t(count));
    }
    // Cuts the list to the count actually filled, for example 3 of the first 32 slots.
    gids.resize(size_t(count));
    QStringList names;
    long grSize = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> grBuf(grSize > 0 ? size_t(grSize) : 16384);
    for (gid_t g : gids) {
        group gr{};
        group* hit = nullptr;
        while (getgrgid_r(g, &gr, grBuf.data(), grBuf.size(), &hit) == ERANGE) grBuf.resize(grBuf.size() * 2);
        // A group without a name (not in the database) cannot be named in a list.
        if (!hit || !gr.gr_name) continue;
        const QString name = QString::fromLocal8Bit(gr.gr_name);
        if (!names.contains(name)) names << name;
    }
    return names;
}

} // namespace platform
