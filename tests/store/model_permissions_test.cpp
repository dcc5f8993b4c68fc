// Access lists: who may read and write, changing them, comparing them and
// their XML form.
#include "store/NodeUtils.h"
#include "store/AccessLists.h"

#include <gtest/gtest.h>

namespace {

// The seven list strings, in the order Make hands them to AccessLists: owner, then read and write
// users, read and write groups, read and write domains. The rows show names as comma-separated
// lists and '*' as everybody, as the "fresh set" and "read everyone" cases rely on.
struct Lists {
    const char* owner;
    const char* ru;
    const char* wu;
    const char* rg;
    const char* wg;
    const char* rd;
    const char* wd;
};

// Starts from the owner and then fills each of the six lists through its setter, so one table row
// describes a complete set.
AccessLists Make(const Lists& l)
{
    AccessLists p(QString::fromUtf8(l.owner));
    p.SetReadUsers(QString::fromUtf8(l.ru));
    p.SetWriteUsers(QString::fromUtf8(l.wu));
    p.SetReadGroups(QString::fromUtf8(l.rg));
    p.SetWriteGroups(QString::fromUtf8(l.wg));
    p.SetReadDomains(QString::fromUtf8(l.rd));
    p.SetWriteDomains(QString::fromUtf8(l.wd));
    return p;
}

// One row of the rights table: the lists, then the caller's name, domain and comma-separated
// groups, the clear-group flag, and the results expected from CanWrite and CanRead for that same
// caller.
struct WriteCase {
    const char* name;
    Lists lists;
    const char* user;
    const char* domain;
    const char* groups;
    bool allowClearGroup;
    RightsUpdateResult write;
    RightsUpdateResult read;
};

} // namespace

TEST(ModelPermissions, RightsTable)
{
    // User names match without regard to case (ANN against ann, Owner against owner, the default
    // root name in lower case). A refused caller gets the code of the check that failed: bob from
    // another domain without groups gets ruBadWD, but with groups gets ruBadWG.
    const WriteCase cases[] = {
        {"fresh set: everybody", {"", "", "*", "", "", "", ""}, "bob", "", "", false, ruOK, ruOK},
        {"listed write user", {"owner", "", "ann", "", "", "", ""}, "ANN", "", "", false, ruOK, ruOK},
        {"unlisted user", {"owner", "", "ann", "", "", "", ""}, "bob", "", "", false, ruBadWU, ruBadRU},
        {"owner", {"owner", "", "ann", "", "", "", ""}, "Owner", "", "", false, ruOK, ruOK},
        {"root user", {"owner", "", "ann", "", "", "", ""}, "kestrova root", "", "", false, ruOK, ruOK},
        {"listed domain", {"o", "", "ann", "", "", "", "corp"}, "bob", "corp", "", false, ruOK, ruOK},
        {"other domain: last check", {"o", "", "ann", "", "", "", "corp"}, "bob", "home", "", false,
         ruBadWD, ruBadRU},
        {"groups but no write groups", {"o", "", "ann", "", "", "", "corp"}, "bob", "home", "staff",
         false, ruBadWG, ruBadRG},
        {"one of the groups", {"o", "", "", "", "dev", "", ""}, "bob", "", "staff,dev", false, ruOK, ruOK},
        {"none of the groups", {"o", "", "", "", "dev", "", ""}, "bob", "", "staff", false, ruBadWG,
         ruBadRG},
        {"read user only reads", {"o", "bob", "ann", "", "", "", ""}, "bob", "", "", false, ruBadWU, ruOK},
        {"read everyone", {"o", "*", "ann", "", "", "", ""}, "eve", "", "", false, ruBadWU, ruOK},
        // An owner-only folder is not open to users without groups, and a
        // missing owner does not open it either.
        {"owner only, user without groups", {"o", "", "", "", "", "", ""}, "bob", "", "", false,
         ruBadWU, ruBadRU},
        {"owner only, clear group allowed", {"o", "", "", "", "", "", ""}, "bob", "", "staff", true,
         ruBadWU, ruBadRU},
        {"no owner, restricted", {"", "", "ann", "", "", "", ""}, "bob", "", "", false, ruBadWU, ruBadRU},
    };
    // Both checks run with the same caller, so each row also shows where read differs from write,
    // as with a listed read user who reads but may not write.
    for (const WriteCase& c : cases) {
        const AccessLists p = Make(c.lists);
        const QString u = QString::fromUtf8(c.user), d = QString::fromUtf8(c.domain),
                      g = QString::fromUtf8(c.groups);
        EXPECT_EQ(p.CanWrite(u, d, g, c.allowClearGroup), c.write) << c.name;
        EXPECT_EQ(p.CanRead(u, d, g, c.allowClearGroup), c.read) << c.name;
    }
}

// The root name is read from the shared store settings at check time. It is saved and restored
// around the change because RightsTable's "root user" row needs the default name.
TEST(ModelPermissions, RootUserNameIsASetting)
{
    const AccessLists p = Make({"o", "", "ann", "", "", "", ""});
    const QString saved = CurrentStoreSettings().RootUserName;
    CurrentStoreSettings().RootUserName = QStringLiteral("admin");
    EXPECT_EQ(p.CanWrite(QStringLiteral("admin"), QString(), QString(), false), ruOK);
    EXPECT_EQ(p.CanWrite(QStringLiteral("Kestrova Root"), QString(), QString(), false), ruBadWU);
    CurrentStoreSettings().RootUserName = saved;
}

// SetPermissions takes the caller's name first and the new lists after it. It refuses with ruBadWU
// when the caller may not write now or would lose the write right under the new lists, while the
// owner passes the write check whatever the lists say.
TEST(ModelPermissions, SetPermissionsKeepsTheCallersWriteRight)
{
    AccessLists p(QStringLiteral("owner"));
    // Everybody may write: "ann" restricts it to herself.
    EXPECT_EQ(p.SetPermissions("ann", "", "", "", "", "", "", "", "ann"), ruOK);
    // A fresh set lets everybody write, so ann may narrow the write list to herself.
    EXPECT_EQ(p.WriteUsers(), QStringLiteral("ann"));
    // "ann" cannot lock herself out...
    EXPECT_EQ(p.SetPermissions("ann", "", "", "", "", "", "", "", "bob"), ruBadWU);
    // The refused call left the write list as it was.
    EXPECT_EQ(p.WriteUsers(), QStringLiteral("ann"));
    // ...and "bob" may not change anything.
    EXPECT_EQ(p.SetPermissions("bob", "", "", "", "", "", "", "", "bob"), ruBadWU);
    // The owner may give the right away.
    EXPECT_EQ(p.SetPermissions("owner", "", "", "", "", "", "", "", "bob"), ruOK);
    EXPECT_EQ(p.WriteUsers(), QStringLiteral("bob"));
}

// PermissionsEqualOrBelow refuses lists that grant more than this set does: a user who cannot read
// the parent, or '*' on a restricted parent, gives ruBadRU, and a null set gives ruInternalError.
TEST(ModelPermissions, EqualOrBelow)
{
    const AccessLists parent = Make({"o", "ann,bob", "ann", "", "", "", ""});
    // Granting a user who may read the parent is fine, another is not.
    EXPECT_EQ(parent.PermissionsEqualOrBelow("", "", "", "", "bob", "ann"), ruOK);
    EXPECT_EQ(parent.PermissionsEqualOrBelow("", "", "", "", "eve", "ann"), ruBadRU);
    EXPECT_EQ(parent.PermissionsEqualOrBelow("", "", "", "", "", "*"), ruBadRU);
    EXPECT_EQ(parent.PermissionsEqualOrBelow(nullptr), ruInternalError);
    // A default-built set restricts nothing, so '*' in both lists is still equal or below it.
    const AccessLists open;
    EXPECT_EQ(open.PermissionsEqualOrBelow("", "", "", "", "*", "*"), ruOK);
}

// The lists compare as sets of names, so case, order and repeats do not matter and the owner is
// left out, but a missing name (bob in c) makes them differ.
TEST(ModelPermissions, SameIgnoresOrderCaseAndOwner)
{
    const AccessLists a = Make({"x", "Ann,bob", "ann", "", "", "", ""});
    const AccessLists b = Make({"y", "BOB,ann,ann", "ANN", "", "", "", ""});
    const AccessLists c = Make({"x", "ann", "ann", "", "", "", ""});
    EXPECT_TRUE(a.SamePermissions(&b));
    EXPECT_FALSE(a.SamePermissions(&c));
}

// AllowAll needs the caller's write right (eve has none, ann is a write user). On success it
// empties every list but write users, which becomes '*', and the set then counts as Empty.
TEST(ModelPermissions, AllowAllAndClear)
{
    AccessLists p = Make({"o", "bob", "ann", "g", "g", "d", "d"});
    EXPECT_EQ(p.AllowAll("eve", "", ""), ruBadWU);
    EXPECT_EQ(p.AllowAll("ann", "", ""), ruOK);
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(p.ReadUsers(), QString());
    EXPECT_EQ(p.WriteUsers(), QStringLiteral("*"));
}

// Only non-empty values are written, each on its own CRLF-ended line in encoded form, and empty
// lists are skipped.
TEST(ModelPermissions, XmlForm)
{
    EXPECT_EQ(AccessLists(QStringLiteral("o")).GenXMLNode(), QString()) << "open set writes nothing";
    const AccessLists p = Make({"abc", "", "abc", "", "g", "d", ""});
    // owner "abc" -> YWJj; the domain lists are "readfroups"/"writegroups",
    // the group lists "readgr"/"writegr".
    EXPECT_EQ(p.GenXMLNode(),
              QStringLiteral("<permissions>\r\n"
                             "<owner>YWJj</owner>\r\n"
                             "<writeusers>YWJj</writeusers>\r\n"
                             "<readfroups>ZA==</readfroups>\r\n"
                             "<writegr>Zw==</writegr>\r\n"
                             "</permissions>\r\n"));
}
