/*
 * Reads one attribute of a user's directory entry over LDAP, through libldap's functions loaded on
 * first use. LdapLookup checks the settings and the TLS rule, then connects, sets the protocol,
 * timeouts and certificate checks, optionally upgrades with StartTLS, binds, searches the subtree
 * under the base DN with the escaped user name in the filter, and returns the attribute's first
 * value. LdapLookupInBackground reads the bind password from the secret store on a worker thread,
 * runs the look-up there and hands the result to the caller's thread.
 */
#include "remote/DirectoryClient.h"

#include "foundation/SecretStore.h"
#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"

#include <QThread>
#include <ldap.h>
#include <pwd.h>
#include <unistd.h>

// Each special character becomes a backslash and two hex digits, so a*(b) becomes a\2a\28b\29 and
// can only match as a literal value.
QString LdapFilterValue(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '*': out += QStringLiteral("\\2a"); break;
        case '(': out += QStringLiteral("\\28"); break;
        case ')': out += QStringLiteral("\\29"); break;
        case '\\': out += QStringLiteral("\\5c"); break;
        case 0: out += QStringLiteral("\\00"); break;
        default: out += c;
        }
    }
    return out;
}

// The name comes from the password database for the real user ID, or from the USER environment
// variable when getpwuid finds no entry.
QString CurrentUserName()
{
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

namespace {

// libldap, opened at the first look-up (platform/DynamicLibrary.h).
struct LdapApi {
    decltype(&ldap_initialize) initialize;
    decltype(&ldap_set_option) set_option;
    decltype(&ldap_err2string) err2string;
    decltype(&ldap_unbind_ext_s) unbind_ext_s;
    decltype(&ldap_start_tls_s) start_tls_s;
    decltype(&ldap_sasl_bind_s) sasl_bind_s;
    decltype(&ldap_search_ext_s) search_ext_s;
    decltype(&ldap_msgfree) msgfree;
    decltype(&ldap_first_entry) first_entry;
    decltype(&ldap_get_values_len) get_values_len;
    decltype(&ldap_value_free_len) value_free_len;
};

const LdapApi* Ldap(QString* error)
{
    // A function-local static, so libldap is opened at the first call only.
    static platform::LibraryTable<LdapApi> table(QStringLiteral("libldap"), KESTROVA_SONAME_LDAP, [](LdapApi& a) {
        return platform::Symbols{{"ldap_initialize", a.initialize},     {"ldap_set_option", a.set_option},
                                 {"ldap_err2string", a.err2string},     {"ldap_unbind_ext_s", a.unbind_ext_s},
                                 {"ldap_start_tls_s", a.start_tls_s},   {"ldap_sasl_bind_s", a.sasl_bind_s},
                                 {"ldap_search_ext_s", a.search_ext_s}, {"ldap_msgfree", a.msgfree},
                                 {"ldap_first_entry", a.first_entry},   {"ldap_get_values_len", a.get_values_len},
                                 {"ldap_value_free_len", a.value_free_len}};
    });
    return table.get(error);
}

QString ldapError(const LdapApi& l, const char* what, int code)
{
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(l.err2string(code)));
}

} // namespace

DirectoryResult LdapLookup(const DirectorySettings& s, const QString& password, const QString& attribute,
                            const QString& user)
{
    DirectoryResult r;
    if (!s.configured()) {
        r.error = QStringLiteral("No directory server is set up.");
        return r;
    }
    // Encryption counts as present when the scheme is ldaps (in any case) or StartTLS is asked
    // for. A named bind without either is refused before libldap is even loaded.
    const bool tls = s.uri.startsWith(QLatin1String("ldaps://"), Qt::CaseInsensitive) || s.startTls;
    if (!s.bindDn.isEmpty() && !tls) {
        r.error = QStringLiteral("The directory %1 is not reached over TLS; its password is never sent unencrypted.").arg(s.uri);
        return r;
    }
    QString unavailable;
    const LdapApi* api = Ldap(&unavailable);
    if (!api) {
        r.error = QStringLiteral("The directory cannot be searched: %1").arg(unavailable);
        return r;
    }
    const LdapApi& l = *api;
    LDAP* ld = nullptr;
    // On failure there is no handle yet, so this return skips finish.
    int rc = l.initialize(&ld, s.uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) {
        r.error = ldapError(l, "Connecting to the directory", rc);
        return r;
    }
    const int version = LDAP_VERSION3;
    l.set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals are not followed, so only the configured server is contacted.
    l.set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // Milliseconds are split into seconds and microseconds, so 2500 gives {2, 500000}. The same
    // limit covers connecting, each operation and the search.
    timeval tv{s.timeoutMs / 1000, (s.timeoutMs % 1000) * 1000};
    l.set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    l.set_option(ld, LDAP_OPT_TIMEOUT, &tv);
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    // A valid server certificate is demanded; a TLS session with one that fails the check is not
    // set up.
    l.set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    const QByteArray ca = s.caFile.toLocal8Bit();
    if (!ca.isEmpty())
        l.set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.constData());
    const int newContext = 0;
    // A new TLS context (0: client side) makes the certificate options above apply to this handle.
    l.set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext);

    // Every return after this point goes through finish, so the handle is unbound and freed on
    // each path.
    auto finish = [&](DirectoryResult result) {
        l.unbind_ext_s(ld, nullptr, nullptr);
        return result;
    };
    if (s.startTls && !s.uri.startsWith(QLatin1String("ldaps://"), Qt::CaseInsensitive)) {
        rc = l.start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            r.error = ldapError(l, "Starting TLS with the directory", rc);
            return finish(r);
        }
    }
    // Without a bind DN: an anonymous simple bind (empty name and password).
    const QByteArray bindDn = s.bindDn.toUtf8();
    // The password is sent only with a bind DN. cred points into pw, or is null for an empty
    // password, and pw is zeroed right after the bind.
    QByteArray pw = bindDn.isEmpty() ? QByteArray() : password.toUtf8();
    berval cred{ber_len_t(pw.size()), pw.isEmpty() ? nullptr : pw.data()};
    rc = l.sasl_bind_s(ld, bindDn.constData(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    pw.fill('\0');
    if (rc != LDAP_SUCCESS) {
        r.error = ldapError(l, "Logging in to the directory", rc);
        return finish(r);
    }
    const QString who = user.isEmpty() ? CurrentUserName() : user;
    QString filter = s.filter;
    // Every %s takes the escaped name: with the default (uid=%s) and the user j*, the filter
    // becomes (uid=j\2a).
    filter.replace(QStringLiteral("%s"), LdapFilterValue(who));
    const QByteArray filterBytes = filter.toUtf8(), base = s.baseDn.toUtf8(), attr = attribute.toUtf8();
    char* attrs[] = {const_cast<char*>(attr.constData()), nullptr};
    LDAPMessage* res = nullptr;
    // A subtree search that returns only the requested attribute and asks for at most one entry. A
    // server that hits that limit answers SIZELIMIT_EXCEEDED but still sends the entry, so that
    // code is accepted.
    rc = l.search_ext_s(ld, base.constData(), LDAP_SCOPE_SUBTREE, filterBytes.constData(), attrs, 0, nullptr,
                           nullptr, &tv, 1, &res);
    if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
        if (res)
            l.msgfree(res);
        r.error = ldapError(l, "Searching the directory", rc);
        return finish(r);
    }
    LDAPMessage* entry = l.first_entry(ld, res);
    if (!entry) {
        l.msgfree(res);
        r.error = QStringLiteral("The directory has no entry for the user %1.").arg(who);
        return finish(r);
    }
    // Only the first value counts when the attribute has several.
    berval** values = l.get_values_len(ld, entry, attr.constData());
    if (!values || !values[0]) {
        r.error = QStringLiteral("The directory entry of %1 has no attribute %2.").arg(who, attribute);
    } else {
        r.ok = true;
        r.value = QString::fromUtf8(values[0]->bv_val, qsizetype(values[0]->bv_len));
    }
    if (values)
        l.value_free_len(values);
    l.msgfree(res);
    return finish(r);
}

void LdapLookupInBackground(const DirectorySettings& settings, const QString& attribute, const QString& user,
                            QObject* context, std::function<void(const DirectoryResult&)> done)
{
    // Settings, attribute and user are captured by value, so the caller's objects may go away
    // while the worker runs.
    QThread* worker = QThread::create([settings, attribute, user, context, done] {
        DirectoryResult r;
        QString password;
        bool ready = true;
        if (!settings.bindDn.isEmpty()) {
            ISecretStore* store = SecretStore();
            QString why;
            // Without a secret store, or when the read fails, no look-up is attempted and the
            // error carries the store's reason, if it gave one.
            const std::optional<QString> secret =
                store ? store->ReadSecret(QStringLiteral("ldap/") + settings.bindDn, &why) : std::nullopt;
            if (secret) {
                password = *secret;
            } else {
                ready = false;
                r.error = QStringLiteral("The directory password of %1 could not be read%2.")
                              .arg(settings.bindDn, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            }
        }
        if (ready)
            r = LdapLookup(settings, password, attribute, user);
        password.fill(QLatin1Char('\0'));
        // Queued onto context's thread, so done runs there and never on the worker.
        QMetaObject::invokeMethod(context, [done, r] { done(r); }, Qt::QueuedConnection);
    });
    // The thread object deletes itself once its function returns.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
