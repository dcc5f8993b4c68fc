// Phrase files at a web address: downloads from an HTTP(S) server on
// 127.0.0.1 that can delay, fail, redirect and answer 304, and the file that
// loads its cache copy first and keeps it when the server cannot help.
#include "remote/HttpTransfer.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreContext.h"
#include "tests/remote/phrase_helpers.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using testsupport::ScriptServer;
using testsupport::TempDir;

namespace {

void touch(const QString& path, int secondsAhead)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsAhead), QFileDevice::FileModificationTime));
}

class UrlFiles : public ::testing::Test {
protected:
    TempDir tmp;
    std::unique_ptr<ScriptServer> server;
    store::ScopedStoreContext ctx;

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::MakeTestCertificate(tmp.path()));
        ctx.get().storage.SettingsFolder = tmp.path(QStringLiteral("settings"));
        startServer();
    }
    void startServer()
    {
        server = std::make_unique<ScriptServer>(
            QStringLiteral("http_files.py"),
            QStringList{QStringLiteral("--root"), tmp.path(), QStringLiteral("--cert"), tmp.path(QStringLiteral("cert.pem")),
                        QStringLiteral("--key"), tmp.path(QStringLiteral("key.pem"))});
        ASSERT_TRUE(server->ok());
    }
    HttpTransferSettings settings(int timeoutMs = 5000) const
    {
        HttpTransferSettings s;
        s.caCertificates = QSslCertificate::fromPath(tmp.path(QStringLiteral("cert.pem")));
        s.timeoutMs = timeoutMs;
        return s;
    }
    QString url(const QString& name, const QString& scheme = QStringLiteral("https")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(scheme).arg(server->port()).arg(name);
    }
    void control(const QByteArray& json) { ASSERT_TRUE(tmp.write(QStringLiteral(".control"), json)); }
    QByteArray requests() const
    {
        QFile f(tmp.path(QStringLiteral(".requests")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A phrase file with the given phrases, as its bytes.
    QByteArray phraseFile(const QStringList& phrases)
    {
        const QString path = tmp.path(QStringLiteral("made.wqx"));
        QFile::remove(path);
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("made"), QString(), false));
        f->SetLocation(path, 0);
        for (const QString& p : phrases) addPhrase(f, p);
        EXPECT_TRUE(f->AcceptChanges(false, false));
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    store::TransferResult fetch(HttpTransfer& t, const QString& location, double knownDate = 0)
    {
        std::optional<store::TransferResult> got;
        const auto cancel = t.download(2, location, knownDate, [&](const store::TransferResult& r) { got = r; });
        // A download that outlasts the wait is cancelled, so it never answers
        // into this frame once it is gone.
        if (!testsupport::waitFor([&] { return got.has_value(); }, 20000)) {
            ADD_FAILURE() << "no answer within 20 s";
            cancel();
        }
        return got.value_or(store::TransferResult{});
    }
};

TEST_F(UrlFiles, DownloadsNamesWithReservedAndNonAsciiCharactersAndAsksOnlyForChanges)
{
    const QString name = QStringLiteral("Q&A €.wqx");
    ASSERT_TRUE(tmp.write(name, "PK-some-bytes"));
    HttpTransfer t(settings());
    qint64 progressed = -1;
    std::optional<store::TransferResult> got;
    t.download(2, url(name), 0, [&](const store::TransferResult& r) { got = r; },
               [&](qint64 received, qint64) { progressed = received; });
    ASSERT_TRUE(testsupport::waitFor([&] { return got.has_value(); }, 20000));
    ASSERT_TRUE(got->ok) << got->error.toStdString();
    EXPECT_EQ(got->bytes(), QByteArray("PK-some-bytes"));
    // The answer went to a private file, not into memory, and the file goes
    // with the last copy of the result.
    ASSERT_TRUE(got->body);
    const QString bodyPath = got->body->fileName();
    EXPECT_EQ(QFileInfo(bodyPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(got->data.isEmpty());
    EXPECT_EQ(progressed, 13);
    const QDateTime mtime = QFileInfo(tmp.path(name)).lastModified().toUTC();
    const double expected = double(mtime.toSecsSinceEpoch()) / 86400.0 + 25569.0;
    EXPECT_NEAR(got->date, expected, 1e-6);
    EXPECT_TRUE(requests().contains("GET /Q&A%20%E2%82%AC.wqx")) << requests().constData();
    got.reset();
    EXPECT_FALSE(QFile::exists(bodyPath));

    // The copy at hand is current: the server says so instead of sending it.
    const store::TransferResult again = fetch(t, url(name), got->date);
    EXPECT_TRUE(again.notModified);
    EXPECT_FALSE(again.hasBytes());
    // Without a scheme the location is taken as https.
    EXPECT_EQ(HttpTransfer::UrlFromLocation(QStringLiteral("example.org/a.wqx")).scheme(), QStringLiteral("https"));
}

// Each failure says what happened in the user's words; the address is left
// to the file that shows the error, so it is named once.
TEST_F(UrlFiles, FailuresAreErrorsThatNameTheAddressWithoutPassword)
{
    ASSERT_TRUE(tmp.write(QStringLiteral("f.wqx"), "PK-bytes"));
    const QString plainTarget = url(QStringLiteral("f.wqx"), QStringLiteral("http"));
    struct Case {
        QByteArray control;
        const char* says;
        bool notFound;
        int timeoutMs;
    } cases[] = {
        {R"({"status": 404})", "no file at this address", true, 5000},
        {R"({"status": 500})", "error 500", false, 5000},
        {R"({"type": "text/html; charset=utf-8"})", "web page", false, 5000},
        {R"({"delay": 3})", "did not answer in time", false, 700},
        // A trickle of bytes is no answer either.
        {R"({"pace": 0.25, "piece": 1})", "did not answer in time", false, 700},
        {QByteArray(R"({"redirect": ")") + plainTarget.toUtf8() + "\"}", "not a secure (https) address", false, 5000},
        {QByteArray(R"({"redirect_from": "f.wqx", "redirect": ")") + url(QStringLiteral("f.wqx")).toUtf8() + "\"}",
         "without end", false, 5000},
        // Larger than a phrase file may be: by the stated length, and by the
        // bytes of an answer that states none.
        {R"({"length": 300000000})", "at most 256 MB", false, 20000},
        {R"({"length": 300000000, "chunked": true})", "at most 256 MB", false, 20000},
        // Compressed to unpack to far more than it is: said so, not as a
        // failure that trying again would mend.
        {R"({"length": 300000000, "encoding": "gzip"})", "unpack", false, 20000},
        {R"({"length": 300000000, "encoding": "deflate"})", "unpack", false, 20000},
        // A redirect to another kind of address is refused as such.
        {R"({"redirect": "ftp://127.0.0.1/f.wqx"})", "not a web address", false, 5000},
        {R"({"redirect": "file:///etc/passwd"})", "not a web address", false, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.constData());
        control(c.control);
        HttpTransfer t(settings(c.timeoutMs));
        const store::TransferResult r =
            fetch(t, QStringLiteral("https://reader:secret@127.0.0.1:%1/f.wqx").arg(server->port()));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.notFound, c.notFound);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QStringLiteral("https://127.0.0.1:%1").arg(server->port())));
        EXPECT_FALSE(r.error.contains(QLatin1String("secret")));
        EXPECT_FALSE(r.hasBytes());
    }
    // A redirect to https is followed.
    ASSERT_TRUE(tmp.write(QStringLiteral("g.wqx"), "PK-other"));
    control(QByteArray(R"({"redirect_from": "f.wqx", "redirect": ")") + url(QStringLiteral("g.wqx")).toUtf8() + "\"}");
    HttpTransfer t(settings());
    const store::TransferResult followed = fetch(t, url(QStringLiteral("f.wqx")));
    EXPECT_TRUE(followed.ok) << followed.error.toStdString();
    EXPECT_EQ(followed.bytes(), QByteArray("PK-other"));
    // A certificate nobody vouches for is refused.
    control("{}");
    HttpTransfer untrusting(HttpTransferSettings{});
    const store::TransferResult r = fetch(untrusting, url(QStringLiteral("f.wqx")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(UrlFiles, ACancelledDownloadNeverAnswers)
{
    ASSERT_TRUE(tmp.write(QStringLiteral("f.wqx"), "PK-bytes"));
    control(R"({"delay": 1})");
    HttpTransfer t(settings());
    bool answered = false;
    auto cancel = t.download(2, url(QStringLiteral("f.wqx")), 0, [&](const store::TransferResult&) { answered = true; });
    cancel();
    // A later download's answer comes after anything the first could still send.
    EXPECT_TRUE(fetch(t, url(QStringLiteral("f.wqx"))).ok);
    EXPECT_FALSE(answered);
}

TEST_F(UrlFiles, AFileLoadsItsCacheCopyFirstThenTheServersVersionReadOnly)
{
    const QString location = QStringLiteral("https://reader:secret@127.0.0.1:%1/team.wqx").arg(server->port());
    HttpTransfer transfer(settings());
    // An earlier run left a cache copy with one phrase.
    QString cache;
    {
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("team"), QString(), false));
        f->SetLocationText(2, location);
        f->SetFileLocation(2);
        addPhrase(f, QStringLiteral("old"));
        ASSERT_TRUE(f->AcceptChanges(false, false));
        cache = f->GetCacheFileName();
    }
    const QByteArray serverFile = phraseFile({QStringLiteral("new")});
    ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), serverFile));
    // Stored after the cache copy was written (dates on the wire count whole seconds).
    touch(tmp.path(QStringLiteral("team.wqx")), 5);
    ctx.get().services.transfer = &transfer;

    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("team"), QString(), false));
    f->SetLocationText(2, location);
    f->SetFileLocation(2);
    f->LoadByLocation();
    EXPECT_NE(f->FindPhrase(QStringLiteral("old")), nullptr);
    EXPECT_TRUE(f->CacheLoaded());
    EXPECT_TRUE(f->IsReadOnly());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_NE(f->FindPhrase(QStringLiteral("new")), nullptr);
    EXPECT_EQ(f->FindPhrase(QStringLiteral("old")), nullptr);
    EXPECT_FALSE(f->CacheLoaded());
    EXPECT_TRUE(f->IsReadOnly());
    EXPECT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    QFile c(cache);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), serverFile);
    c.close();

    // A damaged download leaves the file and its cache copy as they were.
    ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), "PK\x03\x04 broken"));
    touch(tmp.path(QStringLiteral("team.wqx")), 10);
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_NE(f->FindPhrase(QStringLiteral("new")), nullptr);
    EXPECT_FALSE(f->LastLoadError().isEmpty());
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), serverFile);
    c.close();

    // The server fails: the file stands on its cache copy until a check of
    // the file finds the server answering again.
    ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), phraseFile({QStringLiteral("newer")})));
    touch(tmp.path(QStringLiteral("team.wqx")), 15);
    control(R"({"status": 503})");
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    ASSERT_TRUE(f->CacheLoaded());
    EXPECT_TRUE(main.CheckRemoteFiles());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning() && !main.CheckingRemoteFiles(); }, 20000));
    EXPECT_TRUE(f->CacheLoaded()) << "still failing";
    control("{}");
    EXPECT_TRUE(main.CheckRemoteFiles());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning() && !main.CheckingRemoteFiles(); }, 20000));
    EXPECT_FALSE(f->CacheLoaded());
    EXPECT_NE(f->FindPhrase(QStringLiteral("newer")), nullptr);
    EXPECT_TRUE(f->IsReadOnly());

    // The server is down: the cache copy stays, and the error names the
    // address without the password.
    server.reset();
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_NE(f->FindPhrase(QStringLiteral("newer")), nullptr);
    EXPECT_TRUE(f->CacheLoaded());
    EXPECT_EQ(f->LastLoadError().count(QLatin1String("127.0.0.1")), 1) << f->LastLoadError().toStdString();
    EXPECT_TRUE(f->LastLoadError().contains(QLatin1String("cannot be reached"))) << f->LastLoadError().toStdString();
    EXPECT_FALSE(f->LastLoadError().contains(QLatin1String("secret")));
}

// A login in a web address: its password goes to the secret store, the list
// of phrase files keeps the address without it, and the file still loads
// with the login (the server takes none without it).
TEST_F(UrlFiles, ALoginsPasswordLivesInTheSecretStoreAndStillLogsIn)
{
    FakeSecretStore secrets;
    ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), phraseFile({QStringLiteral("guarded")})));
    control(R"({"auth": "reader:Pw0rd-of-the-team"})");
    HttpTransfer transfer(settings());
    ctx.get().services.transfer = &transfer;
    const QString list = tmp.path(QStringLiteral("settings/phrasefiles.xml"));
    const QString plain = QStringLiteral("https://reader@127.0.0.1:%1/team.wqx").arg(server->port());
    {
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        main.FileListName = list;
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("team"), QString(), false));
        EXPECT_EQ(f->SetLocation(QStringLiteral("https://reader:Pw0rd-of-the-team@127.0.0.1:%1/team.wqx").arg(server->port()), 2), 1);
        EXPECT_EQ(f->LocationText(2), plain);
        ASSERT_TRUE(main.SaveFileList());
        f->SetModified(false);
    }
    QFile kept(list);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray listed = kept.readAll();
    EXPECT_FALSE(listed.contains("Pw0rd")) << listed.constData();
    EXPECT_FALSE(listed.contains(QByteArray("reader:Pw0rd-of-the-team").toBase64()));

    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    main.FileListName = list;
    ASSERT_TRUE(main.ReadFileList());
    ASSERT_EQ(main.Files().size(), 1);
    FileNode* f = main.Files().first();
    EXPECT_EQ(f->LocationText(2), plain);
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_NE(f->FindPhrase(QStringLiteral("guarded")), nullptr);
    // Without the password the server takes no request.
    HttpTransfer other(settings());
    SetSecretStore(nullptr);
    EXPECT_FALSE(fetch(other, plain).ok);
    SetSecretStore(&secrets);
    control("{}");
}

// A login's password goes to the server in UTF-8, whatever it holds, and
// only to the server it is for: a redirect to another one is not followed.
TEST_F(UrlFiles, ALoginGoesInUtf8AndOnlyToItsServer)
{
    FakeSecretStore secrets;
    const QString password = QStringLiteral(u"P\u00e4#?ss/w\u00f6rd@");
    ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), phraseFile({QStringLiteral("guarded")})));
    control(R"({"auth": "reader:P\u00e4#?ss/w\u00f6rd@"})");
    const QString plain = QStringLiteral("https://reader@127.0.0.1:%1/team.wqx").arg(server->port());
    ASSERT_TRUE(secrets.WriteSecret(WebSecretName(plain), password, nullptr));
    HttpTransfer transfer(settings());
    EXPECT_TRUE(fetch(transfer, plain).ok);
    // Still in the location, as an older list of files has it: read whole.
    EXPECT_TRUE(fetch(transfer, QStringLiteral("https://reader:") + password + QStringLiteral("@127.0.0.1:%1/team.wqx").arg(server->port())).ok);

    control(QByteArray(R"({"redirect": ")") + QStringLiteral("https://localhost:%1/team.wqx").arg(server->port()).toUtf8() + "\"}");
    const store::TransferResult r = fetch(transfer, plain);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("another server"))) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(password)) << r.error.toStdString();
    control("{}");
}

TEST_F(UrlFiles, AFileFreedDuringItsDownloadIsNeverTouched)
{
    ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), phraseFile({QStringLiteral("new")})));
    control(R"({"delay": 1})");
    HttpTransfer transfer(settings());
    ctx.get().services.transfer = &transfer;
    {
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("team"), QString(), false));
        f->SetLocationText(2, url(QStringLiteral("team.wqx")));
        f->SetFileLocation(2);
        f->LoadByLocation();
        EXPECT_TRUE(f->TransferRunning());
    }
    control("{}");
    EXPECT_TRUE(fetch(transfer, url(QStringLiteral("team.wqx"))).ok);
}

} // namespace
