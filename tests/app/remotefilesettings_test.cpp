// The settings of web and FTP phrase files from config.xml and the command line.
#include "app/RemoteFileSettings.h"
#include "app/settings/CommandLine.h"
#include "app/settings/IniFile.h"
#include "tests/support/FakeSecretStore.h"

#include <gtest/gtest.h>

// Reads the settings three times: from an empty file for the defaults, from a filled config, and
// from the same kind of config with command-line proxy options added.
TEST(RemoteFileSettings, IntervalProxyAndTimeoutComeFromConfigAndTheCommandLineWins)
{
    FakeSecretStore secrets;
    QString why;
    // The password is kept in the secret store under "proxy/pu", not in the ini; the read below
    // expects it back because the config names User=pu.
    secrets.WriteSecret(QStringLiteral("proxy/pu"), QStringLiteral("pp"), &why);

    // The defaults expected from an empty IniFile are a 5-minute interval, no proxy and a 30000 ms
    // timeout.
    const RemoteFileSettings d = ReadRemoteFileSettings(IniFile(), &secrets);
    EXPECT_EQ(d.checkIntervalMinutes, 5);
    EXPECT_TRUE(d.ftp.proxyHost.isEmpty());
    EXPECT_TRUE(d.http.proxyHost.isEmpty());
    EXPECT_EQ(d.ftp.timeoutMs, 30000);

    IniFile ini;
    ini.Parse("[RemoteFiles]\nCheckInterval=15\nTimeout=7000\nCAFile=/etc/company-ca.pem\n"
              "[Proxy]\nHost=proxy.example\nPort=3128\nUser=pu\n");
    const RemoteFileSettings s = ReadRemoteFileSettings(ini, &secrets);
    EXPECT_EQ(s.checkIntervalMinutes, 15);
    EXPECT_EQ(s.ftp.timeoutMs, 7000);
    // The one Timeout key sets both the FTP and the HTTP timeout.
    EXPECT_EQ(s.http.timeoutMs, 7000);
    EXPECT_EQ(s.ftp.caFile, QStringLiteral("/etc/company-ca.pem"));
    // FTP and HTTP must both get the same proxy host, port, user and password.
    for (const auto& [host, port, user, password] :
         {std::tuple{s.ftp.proxyHost, s.ftp.proxyPort, s.ftp.proxyUser, s.ftp.proxyPassword},
          std::tuple{s.http.proxyHost, s.http.proxyPort, s.http.proxyUser, s.http.proxyPassword}}) {
        EXPECT_EQ(host, QStringLiteral("proxy.example"));
        EXPECT_EQ(port, 3128);
        EXPECT_EQ(user, QStringLiteral("pu"));
        EXPECT_EQ(password, QStringLiteral("pp"));
    }

    // The command line's proxy replaces the configured one; nonsense intervals become a minute.
    ini.Parse("[RemoteFiles]\nCheckInterval=0\n[Proxy]\nHost=proxy.example\nPort=3128\nUser=pu\n");
    const CommandLineOptions line = ParseCommandLine({QStringLiteral("-proxyaddr=other.example"), QStringLiteral("-proxyport=81"),
                                                QStringLiteral("-proxyname=cu"), QStringLiteral("-proxypass=cp")});
    const RemoteFileSettings c = ReadRemoteFileSettings(ini, &secrets, &line);
    // CheckInterval=0 is expected to come out as 1.
    EXPECT_EQ(c.checkIntervalMinutes, 1);
    EXPECT_EQ(c.ftp.proxyHost, QStringLiteral("other.example"));
    EXPECT_EQ(c.ftp.proxyPort, 81);
    EXPECT_EQ(c.ftp.proxyUser, QStringLiteral("cu"));
    EXPECT_EQ(c.ftp.proxyPassword, QStringLiteral("cp"));
}
