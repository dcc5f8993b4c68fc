/*
 * Builds the Dropbox client's settings from the [Dropbox] and [Proxy] sections of an ini file.
 * Each key falls back to the default already in a fresh DropboxSettings. The proxy password comes
 * from the secret store, keyed by the proxy user.
 */
#include "app/DropboxSettings.h"

#include "foundation/SecretStore.h"
#include "app/settings/IniFile.h"

DropboxSettings ReadDropboxSettings(const IniFile& ini, ISecretStore* secrets)
{
    DropboxSettings s;
    const QString box = QStringLiteral("Dropbox");
    s.apiHost = ini.ReadString(box, QStringLiteral("ApiHost"), s.apiHost);
    s.contentHost = ini.ReadString(box, QStringLiteral("ContentHost"), s.contentHost);
    s.webHost = ini.ReadString(box, QStringLiteral("WebHost"), s.webHost);
    s.consumerKey = ini.ReadString(box, QStringLiteral("ConsumerKey"), s.consumerKey);
    s.consumerSecret = ini.ReadString(box, QStringLiteral("ConsumerSecret"), s.consumerSecret);
    s.timeoutMs = ini.ReadInteger(box, QStringLiteral("Timeout"), s.timeoutMs);
    s.consentTimeoutMs = ini.ReadInteger(box, QStringLiteral("ConsentTimeout"), s.consentTimeoutMs);
    const QString ca = ini.ReadString(box, QStringLiteral("CAFile"), QString());
    // An empty CAFile keeps the default certificates; a given path replaces them with whatever
    // fromPath loads, possibly none.
    if (!ca.isEmpty()) s.caCertificates = QSslCertificate::fromPath(ca);
    const QString proxy = QStringLiteral("Proxy");
    s.proxyHost = ini.ReadString(proxy, QStringLiteral("Host"), QString());
    s.proxyPort = ini.ReadInteger(proxy, QStringLiteral("Port"), 8080);
    s.proxyUser = ini.ReadString(proxy, QStringLiteral("User"), QString());
    // With no user or no store there is no password; a failed lookup also leaves it empty, and its
    // reason is dropped.
    if (!s.proxyUser.isEmpty() && secrets) {
        QString why;
        s.proxyPassword = secrets->ReadSecret(QStringLiteral("proxy/") + s.proxyUser, &why).value_or(QString());
    }
    return s;
}
