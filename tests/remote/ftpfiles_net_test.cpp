// Phrase files on an FTP server (pyftpdlib on 127.0.0.1 with a user and a
// password, passive mode): download, date check, upload that never replaces
// a newer stored version, wrong password, cancel, TLS where the server
// offers it, the proxy of the settings.
#include "remote/FtpTransfer.h"
#include "foundation/SecretStore.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

using testsupport::ScriptServer;
using testsupport::TempDir;

namespace {

// Fixture for each test: a fresh temp dir, a fake secret store put in place for the process, and
// the FTP server script started over "root" with user "team" and password "s3cret". Tests read
// results through wait and look at stored bytes directly on disk.
class FtpFiles : public ::testing::Test {
protected:
    TempDir tmp;
    // Installed by SetUp and removed again by TearDown, so every FtpTransfer in a test reads its
    // password from here.
    FakeSecretStore secrets;
    std::unique_ptr<ScriptServer> server;

    void SetUp() override
    {
        SetSecretStore(&secrets);
        // The "team" folder must exist under the server root before any location that points into
        // it is used.
        QDir().mkpath(tmp.path(QStringLiteral("root/team")));
        // Started with no extra options; tests that need --slow, --drip or TLS either replace this
        // server or start a second one beside it.
        server = start({});
        ASSERT_TRUE(server->ok());
    }
    void TearDown() override { SetSecretStore(nullptr); }
    // The fixed root, user and password arguments come first and the options in more are appended
    // after them, as in start({"--slow", "5"}).
    std::unique_ptr<ScriptServer> start(const QStringList& more)
    {
        return std::make_unique<ScriptServer>(QStringLiteral("ftp_files.py"),
                                              QStringList{QStringLiteral("--root"), tmp.path(QStringLiteral("root")),
                                                          QStringLiteral("--user"), QStringLiteral("team"),
                                                          QStringLiteral("--password"), QStringLiteral("s3cret")}
                                                  + more);
    }
    // The location carries the user but never the password, which comes from the secret store
    // under SecretName of this text. The default name holds '&', a space and a non-ASCII
    // character, so the path must be sent as more than plain ASCII.
    QString location(const QString& name = QStringLiteral("team/Q&A €.wqx")) const
    {
        return QStringLiteral("PASV ftp://team@127.0.0.1:%1/%2").arg(server->port()).arg(name);
    }
    // Reads the server's copy straight from its root folder, not over FTP. "<missing>" never
    // equals an expected content, so a missing file fails the comparison.
    QByteArray stored(const QString& name = QStringLiteral("team/Q&A €.wqx")) const
    {
        QFile f(tmp.path(QStringLiteral("root/") + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Starts the call with a done callback that captures the result, then waits up to 30 s for it.
    // The returned Cancel is dropped, so nothing is cancelled. On a time-out the EXPECT fails and
    // a default result is returned, so the test's later checks fail instead of crashing.
    store::TransferResult wait(const std::function<store::IRemoteTransfer::Cancel(store::IRemoteTransfer::Done)>& call)
    {
        std::optional<store::TransferResult> got;
        call([&](const store::TransferResult& r) { got = r; });
        EXPECT_TRUE(testsupport::waitFor([&] { return got.has_value(); }, 30000));
        return got.value_or(store::TransferResult{});
    }
};

TEST_F(FtpFiles, DownloadsAndUploadsOnlyOverTheVersionItKnows)
{
    // The password is stored under the name derived from the location. The next line pins that
    // name to "ftp/" plus user, host and port; the file path is not part of it.
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    EXPECT_EQ(FtpTransfer::SecretName(location()), QStringLiteral("ftp/team@127.0.0.1:%1").arg(server->port()));
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), "version 1"));
    FtpTransfer ftp;
    store::TransferResult r = wait([&](auto done) { return ftp.download(3, location(), 0, done); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.bytes(), QByteArray("version 1"));
    EXPECT_GT(r.date, 40000);
    const double loadedDate = r.date;

    // Unchanged: nothing is sent again.
    r = wait([&](auto done) { return ftp.download(3, location(), loadedDate, done); });
    EXPECT_TRUE(r.notModified);

    // The upload replaces the version it was made from and answers the new date.
    r = wait([&](auto done) { return ftp.upload(3, location(), "version 2", loadedDate, done); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(stored(), QByteArray("version 2"));
    EXPECT_GT(r.date, 0);
    // No ".<name>.upload" temporary file is left beside the stored one after a successful upload.
    EXPECT_FALSE(QFile::exists(tmp.path(QStringLiteral("root/team/.Q&A €.wqx.upload"))));

    // Someone else stored a version since: the upload is refused and says so.
    {
        QFile f(tmp.path(QStringLiteral("root/team/Q&A €.wqx")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A modification time 60 s ahead makes the stored date later than loadedDate, which stands
        // in for another member's save.
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime);
    }
    r = wait([&](auto done) { return ftp.upload(3, location(), "version 3", loadedDate, done); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("changed"))) << r.error.toStdString();
    EXPECT_EQ(stored(), QByteArray("version 2"));

    // A new file is uploaded when none is stored yet.
    r = wait([&](auto done) { return ftp.upload(3, location(QStringLiteral("team/new.wqx")), "fresh", 0, done); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(stored(QStringLiteral("team/new.wqx")), QByteArray("fresh"));
}

TEST_F(FtpFiles, ADownloadReportsItsProgressOnTheAskingThreadBeforeTheAnswer)
{
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    // 300 KiB gives the download room to report progress in several steps. The checks below
    // require the last report to be (size, size) and the received counts to rise strictly.
    const QByteArray content(300 * 1024, 'x');
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), content));
    FtpTransfer ftp;
    QList<QPair<qint64, qint64>> reports;
    bool elsewhere = false;
    bool afterAnswer = false;
    std::optional<store::TransferResult> got;
    ftp.download(
        3, location(), 0, [&](const store::TransferResult& r) { got = r; },
        [&](qint64 received, qint64 total) {
            // Flags are only recorded inside the callback and checked after the wait, so a report
            // made on another thread or after the answer is caught.
            elsewhere = elsewhere || QThread::currentThread() != qApp->thread();
            afterAnswer = afterAnswer || got.has_value();
            reports.append({received, total});
        });
    ASSERT_TRUE(testsupport::waitFor([&] { return got.has_value(); }, 30000));
    ASSERT_TRUE(got->ok) << got->error.toStdString();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), qMakePair(qint64(content.size()), qint64(content.size())));
    for (qsizetype i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(afterAnswer);
}

TEST_F(FtpFiles, FailuresNameTheLocationWithoutThePassword)
{
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), "version 1"));
    FtpTransfer ftp;
    // secret nullptr means no password is stored; notFound is the flag the result must carry.
    struct Case {
        const char* secret; // nullptr: none stored
        QString location;
        const char* says;
        bool notFound;
    } cases[] = {
        {"wrong", location(), "did not accept the user name or password", false},
        {"s3cret", location(QStringLiteral("team/missing.wqx")), "no file at this address", true},
        // An older file kept the password in the location itself.
        {nullptr, location().replace(QStringLiteral("team@"), QStringLiteral("team:oldpass@")),
         "did not accept the user name or password", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Each case starts with the entry deleted, then writes the case's secret if it has one.
        // SecretName ignores the path, so the missing.wqx case uses this same entry.
        secrets.DeleteSecret(FtpTransfer::SecretName(location()), nullptr);
        if (c.secret) secrets.WriteSecret(FtpTransfer::SecretName(location()), QString::fromUtf8(c.secret), nullptr);
        const store::TransferResult r = wait([&](auto done) { return ftp.download(3, c.location, 0, done); });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.notFound, c.notFound);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << r.error.toStdString();
        // The file that shows the error names the location.
        EXPECT_FALSE(r.error.contains(QLatin1String("ftp://"))) << r.error.toStdString();
        // "wrong" is also checked because it is the password of the first case.
        EXPECT_FALSE(r.error.contains(QLatin1String("s3cret")) || r.error.contains(QLatin1String("oldpass")) ||
                     r.error.contains(QLatin1String("wrong")));
    }
    // An upload with the wrong password leaves the stored file alone.
    secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
    // An expectedDate of 0 would be enough to create a file, but the login fails first, so the
    // stored version 1 stays.
    const store::TransferResult r = wait([&](auto done) { return ftp.upload(3, location(), "x", 0, done); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(stored(), QByteArray("version 1"));
}

TEST_F(FtpFiles, ACancelWaitsForTheTransferAndNothingAnswers)
{
    // The assignment destroys the fixture's server; location() then uses the slow server's port.
    // The slow server keeps the transfer running when cancel() is called.
    server = start({QStringLiteral("--slow"), QStringLiteral("5")});
    ASSERT_TRUE(server->ok());
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), QByteArray(1 << 20, 'x')));
    bool answered = false;
    {
        FtpTransfer ftp;
        // Cancelled at once; its done must never run.
        auto cancel = ftp.download(3, location(), 0, [&](const store::TransferResult&) { answered = true; });
        cancel();
        // A transfer left running is cancelled and joined when the transfer object goes.
        ftp.download(3, location(), 0, [&](const store::TransferResult&) { answered = true; });
    }
    // Delivers any answer that might still be queued, so answered staying false shows none was
    // queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(FtpFiles, TlsIsTakenWhereOfferedVerifiedAndNamed)
{
    // Writes cert.pem and key.pem into the temp dir; the TLS server uses both, and the trusting
    // settings name cert.pem as the CA.
    ASSERT_TRUE(testsupport::MakeTestCertificate(tmp.path()));
    // A second server over the same root, so both ports serve the same file; the fixture's plain
    // server keeps running.
    const std::unique_ptr<ScriptServer> tls =
        start({QStringLiteral("--cert"), tmp.path(QStringLiteral("cert.pem")), QStringLiteral("--key"),
               tmp.path(QStringLiteral("key.pem"))});
    ASSERT_TRUE(tls->ok());
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), "version 1"));
    FtpTransferSettings trusting;
    trusting.caFile = tmp.path(QStringLiteral("cert.pem"));
    struct Case {
        const char* name;
        QString location;
        bool trusted;
        const char* protocol; // nullptr: refused
    } cases[] = {
        {"offered and trusted", location().replace(QString::number(server->port()), QString::number(tls->port())), true, "FTPS"},
        {"required and offered", QStringLiteral("PASV ftps://team@127.0.0.1:%1/team/Q&A €.wqx").arg(tls->port()), true, "FTPS"},
        {"certificate nobody vouches for", location().replace(QString::number(server->port()), QString::number(tls->port())),
         false, nullptr},
        {"not offered", location(), true, "FTP"},
        {"required, not offered", QStringLiteral("PASV ftps://team@127.0.0.1:%1/team/Q&A €.wqx").arg(server->port()), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets.WriteSecret(FtpTransfer::SecretName(c.location), QStringLiteral("s3cret"), nullptr);
        // A new transfer for each case, with cert.pem trusted or with default settings that name
        // no CA file.
        FtpTransfer ftp(c.trusted ? trusting : FtpTransferSettings{});
        const store::TransferResult r = wait([&](auto done) { return ftp.download(3, c.location, 0, done); });
        if (!c.protocol) {
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.hasBytes());
            EXPECT_FALSE(r.error.isEmpty());
            EXPECT_FALSE(r.error.contains(QLatin1String("s3cret")));
            continue;
        }
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.bytes(), QByteArray("version 1"));
        EXPECT_EQ(r.protocol, QLatin1String(c.protocol));
    }
    // "ftps://" names the same account as "ftp://".
    EXPECT_EQ(FtpTransfer::SecretName(QStringLiteral("ftps://team@host/x.wqx")),
              FtpTransfer::SecretName(QStringLiteral("ftp://team@host/x.wqx")));

    // Uploads go over TLS too.
    FtpTransfer ftp(trusting);
    const QString secure = location().replace(QString::number(server->port()), QString::number(tls->port()));
    store::TransferResult r = wait([&](auto done) { return ftp.download(3, secure, 0, done); });
    // Uses the date from the download just made, so the upload replaces a version it knows.
    r = wait([&](auto done) { return ftp.upload(3, secure, "version 2", r.date, done); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.protocol, QLatin1String("FTPS"));
    EXPECT_EQ(stored(), QByteArray("version 2"));
}

TEST_F(FtpFiles, EveryConnectionGoesThroughTheProxyOfTheSettings)
{
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), "version 1"));
    // The proxy script takes no arguments; its output lists each CONNECT request with its target
    // and account, which seen collects on each poll.
    auto proxy = std::make_unique<ScriptServer>(QStringLiteral("connect_proxy.py"), QStringList{});
    ASSERT_TRUE(proxy->ok());
    FtpTransferSettings s;
    s.proxyHost = QStringLiteral("127.0.0.1");
    s.proxyPort = proxy->port();
    s.proxyUser = QStringLiteral("proxyuser");
    s.proxyPassword = QStringLiteral("proxypass");
    FtpTransfer ftp(s);
    store::TransferResult r = wait([&](auto done) { return ftp.download(3, location(), 0, done); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.bytes(), QByteArray("version 1"));
    r = wait([&](auto done) { return ftp.upload(3, location(), "version 2", r.date, done); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(stored(), QByteArray("version 2"));
    // The control connection and the data connections, all with the proxy's account.
    QByteArray seen;
    // Waits for at least four CONNECT lines; the download and the upload each need connections of
    // their own.
    ASSERT_TRUE(testsupport::waitFor([&] { return (seen += proxy->output()).count("CONNECT") >= 4; }, 10000)) << seen.constData();
    // The control connection goes to the FTP server's port and uses the proxy's account.
    EXPECT_TRUE(seen.contains("CONNECT 127.0.0.1:" + QByteArray::number(server->port()) + " proxyuser"));
    // Every line of the output must name proxyuser, so no connection went through without the
    // proxy's account.
    for (const QByteArray& line : seen.trimmed().split('\n')) EXPECT_TRUE(line.endsWith(" proxyuser")) << line.constData();

    // A proxy that cannot be reached fails the transfer; it is not bypassed.
    proxy.reset();
    ftp.setSettings(s);
    r = wait([&](auto done) { return ftp.download(3, location(), 0, done); });
    EXPECT_FALSE(r.ok);
    // Nor is one whose port is no port.
    s.proxyPort = 70000;
    ftp.setSettings(s);
    r = wait([&](auto done) { return ftp.download(3, location(), 0, done); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("70000"))) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(QLatin1String("proxypass")));
}

} // namespace

// A server that sends a byte a second never finishes a phrase file: the
// transfer ends as a time-out, long before the file could have arrived.
TEST_F(FtpFiles, AServerThatTricklesTimesOut)
{
    // At a byte a second, 600 bytes would take about 600 s. Ending within 20 s with a 2000 ms
    // time-out shows the limit applies even though bytes keep arriving, not only when the server
    // goes quiet.
    server = start({QStringLiteral("--drip")});
    ASSERT_TRUE(server->ok());
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), QByteArray(600, 'x')));
    FtpTransferSettings s;
    s.timeoutMs = 2000;
    FtpTransfer ftp(s);
    QElapsedTimer took;
    took.start();
    const store::TransferResult r = wait([&](auto done) { return ftp.download(3, location(), 0, done); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("did not answer in time"))) << r.error.toStdString();
    EXPECT_LT(took.elapsed(), 20000);
}
