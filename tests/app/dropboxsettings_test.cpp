// The Dropbox client's settings from config.xml.
#include "app/DropboxSettings.h"
#include "app/settings/IniFile.h"
#include "tests/support/FakeSecretStore.h"

#include <gtest/gtest.h>

TEST(DropboxSettings, HostsKeysAndProxyComeFromConfigElseTheDefaults)
{
    FakeSecretStore secrets;
    QString why;
    // The proxy password lives only in the secret store, under a key built from the proxy user
    // name, so the ini below names the user but carries no password.
    secrets.WriteSecret(QStringLiteral("proxy/pu"), QStringLiteral("pp"), &why);

    IniFile empty;
    // An empty file yields the built-in consumer key and secret and no proxy; d also supplies the
    // defaults compared against later.
    const DropboxSettings d = ReadDropboxSettings(empty, &secrets);
    EXPECT_EQ(d.consumerKey, QStringLiteral("m3k9pz6tqdy5jnc"));
    EXPECT_EQ(d.consumerSecret, QStringLiteral("q4hnt8vbkm2xe9d"));
    EXPECT_TRUE(d.apiHost.startsWith(QLatin1String("https://")));
    EXPECT_TRUE(d.proxyHost.isEmpty());

    IniFile ini;
    ini.Parse("[Dropbox]\nApiHost=https://api.box.example\nContentHost=https://content.box.example\n"
              "WebHost=https://www.box.example\nConsumerKey=k\nConsumerSecret=s\nTimeout=7000\n"
              "[Proxy]\nHost=proxy.example\nPort=3128\nUser=pu\n");
    const DropboxSettings s = ReadDropboxSettings(ini, &secrets);
    EXPECT_EQ(s.apiHost, QStringLiteral("https://api.box.example"));
    EXPECT_EQ(s.contentHost, QStringLiteral("https://content.box.example"));
    EXPECT_EQ(s.webHost, QStringLiteral("https://www.box.example"));
    EXPECT_EQ(s.consumerKey, QStringLiteral("k"));
    EXPECT_EQ(s.consumerSecret, QStringLiteral("s"));
    EXPECT_EQ(s.timeoutMs, 7000);
    // The ini sets no consent timeout, so it must keep the default read from the empty file.
    EXPECT_EQ(s.consentTimeoutMs, d.consentTimeoutMs);
    EXPECT_EQ(s.proxyHost, QStringLiteral("proxy.example"));
    EXPECT_EQ(s.proxyPort, 3128);
    // Found through User=pu in the secret store written above.
    EXPECT_EQ(s.proxyPassword, QStringLiteral("pp"));
}
