#include "remote/DirectoryClient.h"

#include "foundation/SecretStore.h"

#include <QThread>
#include <ldap.h>
#include <pwd.h>
#include <unistd.h>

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

QString CurrentUserName()
{
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

namespace {

QString ldapError(const char* what, int code)
{
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(ldap_err2string(code)));
}

} // namespace

TDirectoryResult LdapLookup(const TDirectorySettings& s, const QString& password, const QString& attribute,
                            const QString& user)
{
    TDirectoryResult r;
    if (!s.configured()) {
        r.error = QStringLiteral("No directory server is set up.");
        return r;
    }
    const bool tls = s.uri.startsWith(QLatin1String("ldaps://"), Qt::CaseInsensitive) || s.startTls;
    if (!s.bindDn.isEmpty() && !tls) {
        r.error = QStringLiteral("The directory %1 is not reached over TLS; its password is never sent unencrypted.").arg(s.uri);
        return r;
    }
    LDAP* ld = nullptr;
    int rc = ldap_initialize(&ld, s.uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) {
        r.error = ldapError("Connecting to the directory", rc);
        return r;
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeval tv{s.timeoutMs / 1000, (s.timeoutMs % 1000) * 1000};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    const QByteArray ca = s.caFile.toLocal8Bit();
    if (!ca.isEmpty())
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.constData());
    const int newContext = 0;
    ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext);

    auto finish = [&](TDirectoryResult result) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return result;
    };
    if (s.startTls && !s.uri.startsWith(QLatin1String("ldaps://"), Qt::CaseInsensitive)) {
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            r.error = ldapError("Starting TLS with the directory", rc);
            return finish(r);
        }
    }
    // Without a bind DN: an anonymous simple bind (empty name and password).
    const QByteArray bindDn = s.bindDn.toUtf8();
    QByteArray pw = bindDn.isEmpty() ? QByteArray() : password.toUtf8();
    berval cred{ber_len_t(pw.size()), pw.isEmpty() ? nullptr : pw.data()};
    rc = ldap_sasl_bind_s(ld, bindDn.constData(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    pw.fill('\0');
    if (rc != LDAP_SUCCESS) {
        r.error = ldapError("Logging in to the directory", rc);
        return finish(r);
    }
    const QString who = user.isEmpty() ? CurrentUserName() : user;
    QString filter = s.filter;
    filter.replace(QStringLiteral("%s"), LdapFilterValue(who));
    const QByteArray filterBytes = filter.toUtf8(), base = s.baseDn.toUtf8(), attr = attribute.toUtf8();
    char* attrs[] = {const_cast<char*>(attr.constData()), nullptr};
    LDAPMessage* res = nullptr;
    rc = ldap_search_ext_s(ld, base.constData(), LDAP_SCOPE_SUBTREE, filterBytes.constData(), attrs, 0, nullptr,
                           nullptr, &tv, 1, &res);
    if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
        if (res)
            ldap_msgfree(res);
        r.error = ldapError("Searching the directory", rc);
        return finish(r);
    }
    LDAPMessage* entry = ldap_first_entry(ld, res);
    if (!entry) {
        ldap_msgfree(res);
        r.error = QStringLiteral("The directory has no entry for the user %1.").arg(who);
        return finish(r);
    }
    berval** values = ldap_get_values_len(ld, entry, attr.constData());
    if (!values || !values[0]) {
        r.error = QStringLiteral("The directory entry of %1 has no attribute %2.").arg(who, attribute);
    } else {
        r.ok = true;
        r.value = QString::fromUtf8(values[0]->bv_val, qsizetype(values[0]->bv_len));
    }
    if (values)
        ldap_value_free_len(values);
    ldap_msgfree(res);
    return finish(r);
}

void LdapLookupInBackground(const TDirectorySettings& settings, const QString& attribute, const QString& user,
                            QObject* context, std::function<void(const TDirectoryResult&)> done)
{
    QThread* worker = QThread::create([settings, attribute, user, context, done] {
        TDirectoryResult r;
        QString password;
        bool ready = true;
        if (!settings.bindDn.isEmpty()) {
            ISecretStore* store = SecretStore();
            QString why;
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
        QMetaObject::invokeMethod(context, [done, r] { done(r); }, Qt::QueuedConnection);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
