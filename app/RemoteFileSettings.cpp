/*
 * Builds the remote-file settings from the ini's RemoteFiles and Proxy sections, and fills the
 * same timeout and proxy values into both the HTTP and the FTP settings.
 */
#include "app/RemoteFileSettings.h"

#include "foundation/SecretStore.h"
#include "app/settings/CommandLine.h"
#include "app/settings/IniFile.h"

RemoteFileSettings ReadRemoteFileSettings(const IniFile& ini, ISecretStore* secrets, const CommandLineOptions* commandLine)
{
    RemoteFileSettings s;
    const QString files = QStringLiteral("RemoteFiles");
    // A zero or negative interval becomes 1 minute.
    s.checkIntervalMinutes = qMax(1, ini.ReadInteger(files, QStringLiteral("CheckInterval"), s.checkIntervalMinutes));
    const int timeout = ini.ReadInteger(files, QStringLiteral("Timeout"), s.ftp.timeoutMs);
    // A timeout of zero or less keeps the FTP default for both.
    s.ftp.timeoutMs = s.http.timeoutMs = timeout > 0 ? timeout : s.ftp.timeoutMs;
    s.ftp.caFile = ini.ReadString(files, QStringLiteral("CAFile"), QString());
    // The CA file is parsed only for HTTP; FTP keeps just its path.
    if (!s.ftp.caFile.isEmpty()) s.http.caCertificates = QSslCertificate::fromPath(s.ftp.caFile);

    const QString proxy = QStringLiteral("Proxy");
    QString host = ini.ReadString(proxy, QStringLiteral("Host"), QString());
    int port = ini.ReadInteger(proxy, QStringLiteral("Port"), 8080);
    QString user = ini.ReadString(proxy, QStringLiteral("User"), QString());
    QString password;
    // Proxy switches from the command line replace all four values, even empty ones.
    if (commandLine && commandLine->ProxyLoaded) {
        host = commandLine->ProxyHost;
        port = commandLine->ProxyPort;
        user = commandLine->ProxyUser;
        password = commandLine->ProxyPass;
    } else if (!user.isEmpty() && secrets) {
        QString why;
        // The reason for a failed read is dropped; a missing secret leaves the password empty.
        password = secrets->ReadSecret(QStringLiteral("proxy/") + user, &why).value_or(QString());
    }
    s.ftp.proxyHost = s.http.proxyHost = host;
    s.ftp.proxyPort = s.http.proxyPort = port;
    s.ftp.proxyUser = s.http.proxyUser = user;
    s.ftp.proxyPassword = s.http.proxyPassword = password;
    return s;
}
