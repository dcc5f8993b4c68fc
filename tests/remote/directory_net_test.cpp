// The directory look-up against slapd on 127.0.0.1, started by the test
// without privileges in a temporary folder (a few hundred milliseconds).
#include "remote/DirectoryClient.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

// Listening on port 0 lets the system pick an unused local port; the listener closes when s goes
// out of scope, so the returned port is free for slapd or for a URI where nothing listens.
int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Readiness probe polled by waitFor: true as soon as a TCP connection to the local port completes
// within 200 ms.
bool accepts(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}

// A private slapd in the temporary folder. Any failed step (no binary, no certificate, a failed
// slapadd, ports not accepting within 5 s) leaves m_running false and the test skips. It keeps a
// reference to the TempDir, which must therefore outlive it.
class Slapd {
public:
    explicit Slapd(const TempDir& tmp) : m_tmp(tmp)
    {
        // Returning here leaves both ports at 0 and running() false.
        if (!QFile::exists(QStringLiteral("/usr/sbin/slapd")) || !testsupport::MakeTestCertificate(tmp.path()))
            return;
        QDir().mkpath(tmp.path(QStringLiteral("db")));
        QProcess hash;
        // The config's rootpw takes the hash printed by slappasswd, so the plain password appears
        // only in the bind request.
        hash.start(QStringLiteral("slappasswd"), {QStringLiteral("-s"), QStringLiteral("admin-pw")});
        hash.waitForFinished(5000);
        // Loads the mdb backend and the schemas that inetOrgPerson needs, points TLS at the
        // certificate made above, and grants read access to everyone; that access is what lets the
        // anonymous look-up succeed.
        const QByteArray conf = "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                                "include /etc/ldap/schema/core.schema\ninclude /etc/ldap/schema/cosine.schema\n"
                                "include /etc/ldap/schema/inetorgperson.schema\n"
                                "pidfile " + tmp.path(QStringLiteral("slapd.pid")).toUtf8() + "\n"
                                "TLSCertificateFile " + tmp.path(QStringLiteral("cert.pem")).toUtf8() + "\n"
                                "TLSCertificateKeyFile " + tmp.path(QStringLiteral("key.pem")).toUtf8() + "\n"
                                "database mdb\nmaxsize 10485760\nsuffix \"dc=example,dc=org\"\n"
                                "rootdn \"cn=admin,dc=example,dc=org\"\nrootpw " + hash.readAllStandardOutput().trimmed() + "\n"
                                "directory " + tmp.path(QStringLiteral("db")).toUtf8() + "\naccess to * by * read\n";
        // Three entries: the base, ann, and a user whose uid contains "*". In LDIF the double
        // colon after "l" marks a base64 value.
        const QByteArray data = "dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                                "dn: uid=ann,dc=example,dc=org\nobjectClass: inetOrgPerson\nuid: ann\ncn: Ann Lee\nsn: Lee\n"
                                "mail: ann@example.org\nl:: S8O2bG4=\n\n"
                                "dn: uid=a*b,dc=example,dc=org\nobjectClass: inetOrgPerson\nuid: a*b\ncn: Star\nsn: Star\nmail: star@example.org\n";
        tmp.write(QStringLiteral("slapd.conf"), conf);
        tmp.write(QStringLiteral("data.ldif"), data);
        // slapadd loads the entries offline into the db folder before the server starts; a nonzero
        // exit aborts the setup.
        if (QProcess::execute(QStringLiteral("slapadd"), {QStringLiteral("-q"), QStringLiteral("-f"), tmp.path(QStringLiteral("slapd.conf")),
                                                          QStringLiteral("-l"), tmp.path(QStringLiteral("data.ldif"))})
            != 0)
            return;
        plainPort = freePort();
        tlsPort = freePort();
        // The server's output and errors go to slapd.log in the temporary folder.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(tmp.path(QStringLiteral("slapd.log")));
        // One process listens on both the plain and the ldaps port. "-d 0" keeps slapd in the
        // foreground, so this QProcess stays its owner and the destructor can stop it.
        m_process.start(QStringLiteral("/usr/sbin/slapd"),
                        {QStringLiteral("-f"), tmp.path(QStringLiteral("slapd.conf")), QStringLiteral("-h"),
                         QStringLiteral("ldap://127.0.0.1:%1/ ldaps://127.0.0.1:%2/").arg(plainPort).arg(tlsPort),
                         QStringLiteral("-d"), QStringLiteral("0")});
        // Both ports must accept; one alone is not enough for the tests.
        m_running = testsupport::waitFor([this] { return accepts(plainPort) && accepts(tlsPort); }, 5000);
    }
    ~Slapd()
    {
        // terminate asks the server to stop; kill follows only if it has not exited after 3 s.
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool running() const { return m_running; }
    DirectorySettings settings(bool ldaps) const
    {
        DirectorySettings s;
        s.uri = ldaps ? QStringLiteral("ldaps://127.0.0.1:%1").arg(tlsPort) : QStringLiteral("ldap://127.0.0.1:%1").arg(plainPort);
        s.startTls = !ldaps;
        s.baseDn = QStringLiteral("dc=example,dc=org");
        s.bindDn = QStringLiteral("cn=admin,dc=example,dc=org");
        s.caFile = m_tmp.path(QStringLiteral("cert.pem"));
        s.timeoutMs = 3000;
        return s;
    }
    int plainPort = 0, tlsPort = 0;

private:
    const TempDir& m_tmp;
    QProcess m_process;
    bool m_running = false;
};

// tmp is declared before slapd, so it is built first and destroyed last, which keeps Slapd's
// reference valid.
class DirectoryNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!slapd.running())
            GTEST_SKIP() << "slapd could not be started here";
    }
    TempDir tmp;
    Slapd slapd{tmp};
};

TEST_F(DirectoryNet, ReadsTheUsersAttributeOverTlsAndStartTls)
{
    // The same two look-ups run once over ldaps and once over plain LDAP with StartTLS.
    for (const bool ldaps : {true, false}) {
        SCOPED_TRACE(ldaps ? "ldaps" : "starttls");
        const DirectorySettings s = slapd.settings(ldaps);
        DirectoryResult r = LdapLookup(s, QStringLiteral("admin-pw"), QStringLiteral("mail"), QStringLiteral("ann"));
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_EQ(r.value, QStringLiteral("ann@example.org"));
        r = LdapLookup(s, QStringLiteral("admin-pw"), QStringLiteral("l"), QStringLiteral("ann"));
        EXPECT_EQ(r.value, QStringLiteral("Köln"));
    }
    // Anonymous over plain LDAP is allowed: nothing secret travels.
    DirectorySettings anonymous = slapd.settings(false);
    // No StartTLS and no bind DN make this an anonymous bind with an empty password.
    anonymous.startTls = false;
    anonymous.bindDn.clear();
    const DirectoryResult r = LdapLookup(anonymous, QString(), QStringLiteral("mail"), QStringLiteral("a*b"));
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.value, QStringLiteral("star@example.org")); // "*" is a character of the name, not a wildcard
}

TEST_F(DirectoryNet, FailuresSayWhatWentWrong)
{
    struct Case {
        const char* name;
        std::function<void(DirectorySettings&, QString& password, QString& attribute, QString& user)> change;
        const char* errorPart;
    };
    // Each case changes one input of a working ldaps look-up of ann's mail; errorPart is a
    // substring the error must contain.
    const Case cases[] = {
        {"unknown user", [](auto&, auto&, auto&, QString& u) { u = QStringLiteral("nobody"); }, "no entry for the user nobody"},
        {"missing attribute", [](auto&, auto&, QString& a, auto&) { a = QStringLiteral("postalCode"); }, "no attribute postalCode"},
        {"wrong password", [](auto&, QString& p, auto&, auto&) { p = QStringLiteral("wrong"); }, "Invalid credentials"},
        {"password without TLS",
         [this](DirectorySettings& s, auto&, auto&, auto&) { s = slapd.settings(false), s.startTls = false; },
         "never sent unencrypted"},
        {"untrusted certificate", [](DirectorySettings& s, auto&, auto&, auto&) { s.caFile = QStringLiteral("/nonexistent.pem"); }, "failed"},
        {"no server", [](DirectorySettings& s, auto&, auto&, auto&) { s.uri = QStringLiteral("ldaps://127.0.0.1:%1").arg(freePort()); }, "Can't contact"},
        {"not set up", [](DirectorySettings& s, auto&, auto&, auto&) { s.uri.clear(); }, "No directory server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectorySettings s = slapd.settings(true);
        QString password = QStringLiteral("admin-pw"), attribute = QStringLiteral("mail"), user = QStringLiteral("ann");
        c.change(s, password, attribute, user);
        const DirectoryResult r = LdapLookup(s, password, attribute, user);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.errorPart))) << qPrintable(r.error);
        // No error message may repeat the password, whichever way the look-up failed.
        EXPECT_FALSE(r.error.contains(QStringLiteral("admin-pw")));
    }
}

TEST_F(DirectoryNet, AServerThatNeverAnswersTimesOut)
{
    // The URI points at a port that never answers, so only timeoutMs can end the look-up; the test
    // expects a failure with some error text.
    testsupport::ScriptServer silent(QStringLiteral("smtp_sink.py"), {QStringLiteral("--silent")});
    ASSERT_TRUE(silent.ok());
    DirectorySettings s = slapd.settings(false);
    s.startTls = false;
    s.bindDn.clear();
    s.uri = QStringLiteral("ldap://127.0.0.1:%1").arg(silent.port());
    // A short timeout keeps the test quick while still exercising the timeout path.
    s.timeoutMs = 700;
    const DirectoryResult r = LdapLookup(s, QString(), QStringLiteral("mail"), QStringLiteral("ann"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(DirectoryNet, TheBackgroundLookUpTakesThePasswordFromTheSecretStore)
{
    FakeSecretStore secrets;
    // The secret is stored under "ldap/" followed by the bind DN. The background call is given no
    // password, so a successful bind shows it read the password from that key.
    secrets.WriteSecret(QStringLiteral("ldap/cn=admin,dc=example,dc=org"), QStringLiteral("admin-pw"), nullptr);
    QObject context;
    std::optional<DirectoryResult> got;
    // The result arrives through the callback; waitFor polls until got is filled.
    LdapLookupInBackground(slapd.settings(true), QStringLiteral("cn"), QStringLiteral("ann"), &context,
                           [&got](const DirectoryResult& r) { got = r; });
    ASSERT_TRUE(testsupport::waitFor([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok) << qPrintable(got->error);
    EXPECT_EQ(got->value, QStringLiteral("Ann Lee"));
}

} // namespace
