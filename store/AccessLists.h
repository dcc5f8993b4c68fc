#pragma once
// Access lists of a folder or phrase file: an owner and the users, groups
// and domains that may read and write ("*" = everyone). Lists are texts of
// entries separated by "," (strict: blanks belong to the entries); entries
// compare without regard to case.

#include "store/NodeTypes.h"
#include "store/PhraseXml.h"
#include <QString>

class QIODevice;

class AccessLists {
public:
    explicit AccessLists(const QString& nOwner = QString());

    QString Owner() const { return fOwner; }
    void SetOwner(const QString& v) { fOwner = v; }
    QString ReadUsers() const { return fReadUsers; }
    QString WriteUsers() const { return fWriteUsers; }
    QString ReadGroups() const { return fReadGroups; }
    QString WriteGroups() const { return fWriteGroups; }
    QString ReadDomains() const { return fReadDomains; }
    QString WriteDomains() const { return fWriteDomains; }
    // Raw field setters, used by the folder's element reader.
    void SetReadUsers(const QString& v) { fReadUsers = v; }
    void SetWriteUsers(const QString& v) { fWriteUsers = v; }
    void SetReadGroups(const QString& v) { fReadGroups = v; }
    void SetWriteGroups(const QString& v) { fWriteGroups = v; }
    void SetReadDomains(const QString& v) { fReadDomains = v; }
    void SetWriteDomains(const QString& v) { fWriteDomains = v; }

    bool AccessWritesEnabled() const { return !Empty(); }
    void SetAccessWritesEnabled(bool v);
    bool IsOwnerOnly() const;
    bool IsSingleUser() const;
    bool IsSingleGroup() const;
    bool IsSingleDomain() const;

    // True when everyone may write (no restriction to store).
    bool Empty() const;

    RightsUpdateResult CanWrite(const QString& User, const QString& Domain, const QString& Group,
                                 bool AllowClearGroup) const;
    RightsUpdateResult CanRead(const QString& User, const QString& Domain, const QString& Group,
                                bool AllowClearGroup) const;
    RightsUpdateResult AllowAll(const QString& User, const QString& Domain, const QString& Group);
    RightsUpdateResult SetPermissions(const QString& User, const QString& Domain, const QString& Group,
                                       const QString& RG, const QString& WG, const QString& RD,
                                       const QString& WD, const QString& RU, const QString& WU);
    RightsUpdateResult PermissionsEqualOrBelow(const QString& RG, const QString& WG, const QString& RD,
                                                const QString& WD, const QString& RU,
                                                const QString& WU) const;
    RightsUpdateResult PermissionsEqualOrBelow(const AccessLists* P) const;
    bool SamePermissions(const AccessLists* P) const;

    void Assign(const AccessLists* P);
    void Clear();
    QString GenXMLNode(bool doClearTags = false, XMLTextMode mode = XMLTextMode::Base64) const;
    void SaveToStream(QIODevice* AStream) const;

    // Previous values, set at creation only.
    QString OldOwner, OldReadUsers, OldWriteUsers, OldReadGroups, OldWriteGroups, OldReadDomains,
        OldWriteDomains;

private:
    QString fOwner;
    QString fReadDomains, fWriteDomains, fReadGroups, fWriteGroups, fReadUsers, fWriteUsers;
    bool fAccessWritesEnabled = true;
};
