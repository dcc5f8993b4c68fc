#pragma once
// Reading one attribute of a user's entry from an LDAP directory (libldap).
// The server is a setting; without one there is no directory. A bind with
// a password happens only over TLS (ldaps:// or StartTLS), with the
// server's certificate checked.
#include <QObject>
#include <QString>
#include <functional>

struct DirectorySettings {
    QString uri;                 // "ldap://host:389" or "ldaps://host:636"; empty: no directory
    bool startTls = false;       // upgrade an ldap:// connection before binding
    QString baseDn;
    QString bindDn;              // empty: anonymous
    QString filter = QStringLiteral("(uid=%s)"); // %s: the user name, escaped
    QString caFile;              // extra certificate authorities (PEM)
    int timeoutMs = 10000;
    bool configured() const { return !uri.isEmpty(); }
};

struct DirectoryResult {
    bool ok = false;
    QString value;
    QString error; // never a password
};

// A value for a search filter with "*", "(", ")", "\" and NUL escaped.
QString LdapFilterValue(const QString& value);
// The login name of the user running the program.
QString CurrentUserName();

// Blocking; run it on a worker thread. user empty: the current user.
DirectoryResult LdapLookup(const DirectorySettings& settings, const QString& password, const QString& attribute,
                            const QString& user);

// The look-up on a worker; the bind password is the secret "ldap/<bind DN>".
// done on context's thread.
void LdapLookupInBackground(const DirectorySettings& settings, const QString& attribute, const QString& user,
                            QObject* context, std::function<void(const DirectoryResult&)> done);
