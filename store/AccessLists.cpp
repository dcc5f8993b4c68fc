/*
 * Decides whether a user, domain or group may read or write a folder's content, using an owner and
 * six ","-lists, and changes or copies those lists under the same checks. CanWrite and CanRead
 * both end in CheckLists, and CanRead grants reading to anyone who may write. SetPermissions,
 * AllowAll and PermissionsEqualOrBelow all run these checks before they change or compare
 * anything. While fAccessWritesEnabled is false every check answers ruOK; turning it off through
 * SetAccessWritesEnabled also resets the lists to the open default. GenXMLNode writes nothing for
 * an open set, so only restrictions are stored.
 */
#include "store/AccessLists.h"

#include "store/DataNode.h"
#include "store/NodeUtils.h"

#include <QIODevice>

namespace {

// The wildcard entry: as a whole list it means everyone, and Empty() looks for it inside any write
// list.
const QString kStar = QStringLiteral("*");

// Every name and list entry in this file is compared through this, without regard to case.
bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Is Name one of the entries of a ","-list (strict delimiter, any case)?
bool InList(const QString& Name, const QString& List)
{
    // Without this test split would give one empty entry, and an empty Name would then match an
    // empty list.
    if (List.isEmpty()) return false;
    // Entries are not trimmed: in "ann, bob" the second entry is " bob", so "bob" does not match
    // it.
    const QStringList entries = List.split(QLatin1Char(','));
    for (const QString& e : entries)
        if (SameText(e, Name)) return true;
    return false;
}

// Same entries both ways, order and repetitions ignored.
bool SameEntries(const QString& A, const QString& B)
{
    // Each side is checked entry by entry against the other, so "a,b,a" and "B,A" count as the
    // same, and two empty lists are the same.
    const QStringList a = A.isEmpty() ? QStringList() : A.split(QLatin1Char(','));
    const QStringList b = B.isEmpty() ? QStringList() : B.split(QLatin1Char(','));
    for (const QString& e : a)
        if (!InList(e, B)) return false;
    for (const QString& e : b)
        if (!InList(e, A)) return false;
    return true;
}

// Borrowed references to one triple of write or read lists, built on the spot for a single
// CheckLists call.
struct Lists {
    const QString& users;
    const QString& domains;
    const QString& groups;
};

// The user, domain and group checks shared by reading and writing. R is the
// answer when no rule grants access: a set that restricts access never
// grants it by default.
RightsUpdateResult CheckLists(const Lists& L, const QString& User, const QString& Domain,
                               const QString& Group, bool AllowClearGroup,
                               RightsUpdateResult R, RightsUpdateResult badU,
                               RightsUpdateResult badD, RightsUpdateResult badG)
{
    // Users are tried first. A user list that does not name the caller only sets the failure to
    // badU, so a domain or group rule further down can still grant access.
    if (!User.isEmpty() && !L.users.isEmpty()) {
        if (InList(User, L.users)) return ruOK;
        R = badU;
    }
    // A domain list that is exactly "*" grants access even when the caller gives no domain.
    if (L.domains == kStar) return ruOK;
    if (!Domain.isEmpty() && !L.domains.isEmpty()) {
        if (InList(Domain, L.domains)) return ruOK;
        R = badD;
    }
    if (L.groups == kStar) return ruOK;
    // The caller's Group may itself be a list, and any one entry that matches grants access. For
    // example, groups "dev" with caller group "dev,qa" gives ruOK, even after a user list that did
    // not match had set badU.
    if (!Group.isEmpty() && Group != kStar && !L.groups.isEmpty()) {
        R = badG;
        const QStringList groups = Group.split(QLatin1Char(','));
        for (const QString& g : groups)
            if (InList(g, L.groups)) return ruOK;
    } else if (!Group.isEmpty() && L.groups != kStar && !AllowClearGroup) {
        R = badG;
    }
    return R;
}

} // namespace

// A new set starts open, with write users "*", so Empty() is true and nothing is restricted; the
// old write users start equal.
AccessLists::AccessLists(const QString& nOwner)
    : OldWriteUsers(kStar), fOwner(nOwner), fWriteUsers(kStar)
{
}

void AccessLists::SetAccessWritesEnabled(bool v)
{
    fAccessWritesEnabled = v;
    // Switching the checks off also reopens the lists, so turning them on again later starts from
    // "everyone may write".
    if (!v) Clear();
}

bool AccessLists::IsOwnerOnly() const
{
    // With all three write lists empty and checks on, CanWrite passes only the root user and the
    // owner: CheckLists then has no list to match and returns a failure.
    return fWriteUsers.isEmpty() && fWriteDomains.isEmpty() && fWriteGroups.isEmpty();
}

bool AccessLists::IsSingleUser() const
{
    return !fWriteUsers.isEmpty() && fWriteUsers != kStar && fWriteDomains.isEmpty() &&
           fWriteGroups.isEmpty();
}

bool AccessLists::IsSingleGroup() const
{
    return !fWriteGroups.isEmpty() && fWriteGroups != kStar && fWriteUsers.isEmpty() &&
           fWriteDomains.isEmpty();
}

bool AccessLists::IsSingleDomain() const
{
    return !fWriteDomains.isEmpty() && fWriteDomains != kStar && fWriteUsers.isEmpty() &&
           fWriteGroups.isEmpty();
}

// Looks for "*" anywhere in a write list, not only as the whole list, so "ann,*" makes the set
// open as well.
bool AccessLists::Empty() const
{
    return fWriteUsers.contains(kStar) || fWriteGroups.contains(kStar) ||
           fWriteDomains.contains(kStar);
}

RightsUpdateResult AccessLists::CanWrite(const QString& User, const QString& Domain,
                                              const QString& Group, bool AllowClearGroup) const
{
    // Grants come in this order: checks off, the root user of the store settings, the owner (when
    // one is set), an open set; only after these are the lists consulted.
    if (!fAccessWritesEnabled) return ruOK;
    if (SameText(User, CurrentStoreSettings().RootUserName)) return ruOK;
    if (!fOwner.isEmpty() && SameText(User, fOwner)) return ruOK;
    if (Empty() || fWriteUsers == kStar) return ruOK;
    // When no rule matches and no list applied, the answer is ruBadWU.
    return CheckLists({fWriteUsers, fWriteDomains, fWriteGroups}, User, Domain, Group,
                      AllowClearGroup, ruBadWU, ruBadWU, ruBadWD, ruBadWG);
}

RightsUpdateResult AccessLists::CanRead(const QString& User, const QString& Domain,
                                             const QString& Group, bool AllowClearGroup) const
{
    if (!fAccessWritesEnabled) return ruOK;
    if (SameText(User, CurrentStoreSettings().RootUserName)) return ruOK;
    if (!fOwner.isEmpty() && SameText(User, fOwner)) return ruOK;
    // Anyone who may write may also read, so the read lists can only add readers beyond the
    // writers.
    if (Empty() || CanWrite(User, Domain, Group, AllowClearGroup) == ruOK) return ruOK;
    // As with writing, a read user list that is exactly "*" opens reading to everyone.
    if (fReadUsers == kStar) return ruOK;
    // Writing is restricted here: only a read rule that matches grants reading.
    return CheckLists({fReadUsers, fReadDomains, fReadGroups}, User, Domain, Group,
                      AllowClearGroup, ruBadRU, ruBadRU, ruBadRD, ruBadRG);
}

RightsUpdateResult AccessLists::AllowAll(const QString& User, const QString& Domain,
                                              const QString& Group)
{
    // Only a caller who may write now can open the set. Afterwards it keeps no read lists and its
    // write users are "*".
    const RightsUpdateResult r = CanWrite(User, Domain, Group, false);
    if (r != ruOK) return r;
    fReadUsers.clear();
    fReadDomains.clear();
    fWriteDomains.clear();
    fReadGroups.clear();
    fWriteGroups.clear();
    fWriteUsers = kStar;
    return ruOK;
}

RightsUpdateResult AccessLists::SetPermissions(const QString& User, const QString& Domain,
                                                    const QString& Group, const QString& RG,
                                                    const QString& WG, const QString& RD,
                                                    const QString& WD, const QString& RU,
                                                    const QString& WU)
{
    // Checks are switched on before the comparison, so even a call that changes nothing enables
    // them.
    fAccessWritesEnabled = true;
    if (RG == fReadGroups && WG == fWriteGroups && RD == fReadDomains && WD == fWriteDomains &&
        RU == fReadUsers && WU == fWriteUsers)
        return ruOK;
    // The caller must be able to write under both the current lists and the proposed ones, so a
    // caller cannot set lists that shut out their own writing. Root and the owner pass both
    // checks.
    RightsUpdateResult r = CanWrite(User, Domain, Group, false);
    if (r != ruOK) return r;
    // The probe copy has the same owner, and its checks are on by default, so the second test
    // applies the new lists as they would stand.
    AccessLists tmp(fOwner);
    tmp.fReadGroups = RG;
    tmp.fWriteGroups = WG;
    tmp.fReadDomains = RD;
    tmp.fWriteDomains = WD;
    tmp.fReadUsers = RU;
    tmp.fWriteUsers = WU;
    r = tmp.CanWrite(User, Domain, Group, false);
    if (r != ruOK) return r;
    fReadGroups = RG;
    fWriteGroups = WG;
    fReadDomains = RD;
    fWriteDomains = WD;
    fReadUsers = RU;
    fWriteUsers = WU;
    return ruOK;
}

RightsUpdateResult AccessLists::PermissionsEqualOrBelow(const QString& RG, const QString& WG,
                                                             const QString& RD, const QString& WD,
                                                             const QString& RU,
                                                             const QString& WU) const
{
    // The question is whether the given lists grant no more than this set does. An open set, or
    // one whose read users, domains and groups are all "*", bounds everything.
    if (Empty() || (fReadUsers == kStar && fReadDomains == kStar && fReadGroups == kStar))
        return ruOK;
    RightsUpdateResult R;
    // A "*" among the given users or domains needs the matching read list here to be "*". A "*"
    // group read or write list needs "*" read groups here.
    if ((RU == kStar || WU == kStar) && fReadUsers != kStar)
        R = ruBadRU;
    else if ((RD == kStar || WD == kStar) && fReadDomains != kStar)
        R = ruBadRD;
    else if (RG != kStar && WG != kStar)
        R = ruOK;
    else
        R = fReadGroups != kStar ? ruBadRG : ruOK;
    if (R != ruOK) return R;
    if (!RU.isEmpty())
        for (const QString& u : RU.split(QLatin1Char(','))) {
            // Each named reader is probed on its own, with "*" in the other two parts. Such a "*"
            // matches only wildcard lists, and AllowClearGroup keeps the "*" group from failing.
            // Write lists are not probed name by name.
            const RightsUpdateResult r = CanRead(u, kStar, kStar, true);
            if (r != ruOK) return r;
        }
    if (!RD.isEmpty())
        for (const QString& d : RD.split(QLatin1Char(','))) {
            const RightsUpdateResult r = CanRead(kStar, d, kStar, true);
            if (r != ruOK) return r;
        }
    if (!RG.isEmpty())
        for (const QString& g : RG.split(QLatin1Char(','))) {
            const RightsUpdateResult r = CanRead(kStar, kStar, g, false);
            if (r != ruOK) return r;
        }
    return ruOK;
}

RightsUpdateResult AccessLists::PermissionsEqualOrBelow(const AccessLists* P) const
{
    // A missing set cannot be compared and yields ruInternalError rather than a permission result.
    if (!P) return ruInternalError;
    return PermissionsEqualOrBelow(P->fReadGroups, P->fWriteGroups, P->fReadDomains,
                                   P->fWriteDomains, P->fReadUsers, P->fWriteUsers);
}

bool AccessLists::SamePermissions(const AccessLists* P) const
{
    if (!P) return false;
    // The owner is not compared; entry order, repeats and case are ignored, and a null set counts
    // as different.
    return SameEntries(fReadUsers, P->fReadUsers) && SameEntries(fWriteUsers, P->fWriteUsers) &&
           SameEntries(fReadGroups, P->fReadGroups) &&
           SameEntries(fWriteGroups, P->fWriteGroups) &&
           SameEntries(fReadDomains, P->fReadDomains) &&
           SameEntries(fWriteDomains, P->fWriteDomains);
}

void AccessLists::Assign(const AccessLists* P)
{
    if (!P) return;
    fOwner = P->fOwner;
    fReadUsers = P->fReadUsers;
    fWriteUsers = P->fWriteUsers;
    fReadDomains = P->fReadDomains;
    fWriteDomains = P->fWriteDomains;
    fReadGroups = P->fReadGroups;
    fWriteGroups = P->fWriteGroups;
    // Checks follow the copied lists: they are off when the source set is open. The Old fields are
    // not copied.
    fAccessWritesEnabled = !P->Empty();
}

void AccessLists::Clear()
{
    // Back to the open default as in the constructor; the owner is kept.
    fReadUsers.clear();
    fWriteUsers = kStar;
    fReadDomains.clear();
    fWriteDomains.clear();
    fReadGroups.clear();
    fWriteGroups.clear();
}

QString AccessLists::GenXMLNode(bool /*doClearTags*/, XMLTextMode mode) const
{
    // An open set writes no element at all, so a reader of the saved file keeps its own default.
    if (Empty()) return QString();
    QString out;
    XMLAppendElement(out, QStringLiteral("permissions"), QString(), true, false, false);
    XMLAppendElement(out, QStringLiteral("owner"), fOwner, true, true, true, false, mode);
    auto opt = [&out, mode](const char* name, const QString& v) {
        if (!v.isEmpty())
            XMLAppendElement(out, QString::fromLatin1(name), v, true, true, true, false, mode);
    };
    // Optional lists are written only when non-empty.
    opt("readusers", fReadUsers);
    // Always written: a reader that meets no write users keeps the open
    // default "*" of a new set, which would lift the restriction.
    XMLAppendElement(out, QStringLiteral("writeusers"), fWriteUsers, true, true, true, false, mode);
    opt("readfroups", fReadDomains);
    opt("writegroups", fWriteDomains);
    opt("readgr", fReadGroups);
    opt("writegr", fWriteGroups);
    XMLAppendElement(out, QStringLiteral("permissions"), QString(), false, true, false);
    return out;
}

void AccessLists::SaveToStream(QIODevice* AStream) const
{
    // Written as UTF-16 in the default Base64 text mode; an open set writes nothing.
    DataNode::WriteUtf16(AStream, GenXMLNode());
}
