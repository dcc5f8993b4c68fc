// Phrase files in Dropbox: the client against a small HTTPS service on
// 127.0.0.1 that checks every request's signature, timestamp and nonce, and
// the consent given in a scripted browser that follows the service's redirect
// to the program's loopback listener.
#include "remote/DropboxConsent.h"
#include "remote/DropboxTransfer.h"
#include "tests/remote/dropbox_server.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// Plays the user's browser: loads the consent page and follows its redirect,
// after an optional change of the callback address (someone else's request).
class ScriptedBrowser : public IBrowserOpener {
public:
    QList<QSslCertificate> ca;
    // When set, rewrites the redirect target before the second request is made; the consent test
    // uses it to change the callback's state, path or token.
    std::function<QUrl(QUrl)> tamper;
    // Every address handed to OpenUrl, in order, so tests can count how many consents were asked
    // for.
    QList<QUrl> opened;
    // HTTP status of the reply to the callback request; it stays 0 until that reply finishes, so a
    // loop over cases resets it each time.
    int callbackStatus = 0;

    // Chains two requests: the consent page, then the address in its Location header after tamper.
    // It returns true at once, before either reply arrives, so the callback reaches the program's
    // listener only while the caller keeps waiting.
    bool OpenUrl(const QUrl& url) override
    {
        opened << url;
        get(url, [this](QNetworkReply* r) {
            // With manual redirects the reply is the redirect itself, so its Location header holds
            // the callback address the service chose.
            QUrl next = r->header(QNetworkRequest::LocationHeader).toUrl();
            if (tamper) next = tamper(next);
            get(next, [this](QNetworkReply* r) {
                callbackStatus = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            });
        });
        return true;
    }

private:
    // Sends one GET with redirects left to the caller and the service's certificates trusted, and
    // calls then when the reply has finished.
    void get(const QUrl& url, std::function<void(QNetworkReply*)> then)
    {
        QNetworkRequest req(url);
        // Keeps Qt from following the redirect itself; OpenUrl must read the Location header so it
        // can change it before the callback is requested.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Added to the default configuration rather than replacing it, so the system's
        // certificates still count as well.
        ssl.addCaCertificates(ca);
        req.setSslConfiguration(ssl);
        QNetworkReply* r = m_network.get(req);
        QObject::connect(r, &QNetworkReply::finished, r, [r, then] {
            // deleteLater only takes effect once control returns to the event loop, so r is still
            // valid while then reads its headers and status.
            r->deleteLater();
            then(r);
        });
    }
    // Shared by both requests of OpenUrl; the replies it makes belong to the browser, which lives
    // as long as the fixture.
    QNetworkAccessManager m_network;
};

// Member order matters: tmp is declared before service, so tmp.path() is ready when the service
// makes its certificate there in its constructor.
class DropboxFiles : public ::testing::Test {
protected:
    TempDir tmp;
    FakeSecretStore secrets;
    ScriptedBrowser browser;
    DropboxTestServer service{tmp.path()};
    // Files are dated from one instant, so two dates differ by exactly the
    // seconds given however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    void SetUp() override
    {
        // The certificate is made when the service is constructed; if that failed, every HTTPS
        // request would fail verification, so stop at once.
        ASSERT_FALSE(service.ca.isEmpty());
        browser.ca = service.ca;
    }
    // extra goes to the service's arguments; "--token KEY:SECRET" makes it accept that token
    // without a consent.
    void start(const QStringList& extra = {}) { ASSERT_TRUE(service.start(extra)); }
    // timeoutMs is the request timeout; the consent timeout stays at 5000 unless a test changes
    // it.
    DropboxSettings settings(int timeoutMs = 5000) const { return service.settings(timeoutMs); }
    QString box(const QString& name) const { return service.box(name); }
    // Writes a file into the service's folder and sets its modification time secondsAgo before
    // now, creating parent folders for names such as "new/g.wqx".
    void put(const QString& name, const QByteArray& data, int secondsAgo = 60)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(box(name)).path()));
        QFile f(box(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
        ASSERT_TRUE(f.flush());
        // Example: put with 120, then put with 60 gives two times exactly 60 s apart, which the
        // change test checks as 60/86400 of a day.
        ASSERT_TRUE(f.setFileTime(now.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    QByteArray stored(const QString& name) const
    {
        QFile f(box(name));
        // A marker instead of an empty array, so a missing file never compares equal to stored
        // empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The service reads box/.control; tests write "expire", "delay" or "hugeMetadata" into it, and
    // "{}" to answer normally again.
    void control(const QByteArray& json) { ASSERT_TRUE(tmp.write(QStringLiteral("box/.control"), json)); }
    QByteArray requests() const { return service.requests(); }
    // An access token the service knows, as an earlier consent left it.
    void connected()
    {
        QString why;
        // The same key=value form the first test finds the client keeping after a real consent,
        // under the client's own account name.
        ASSERT_TRUE(secrets.WriteSecret(DropboxTransfer::SecretAccount(),
                                        QStringLiteral("oauth_token=atknown&oauth_token_secret=s3cr3t&uid=4711"), &why));
    }
    // start receives a Done that records the result and waitFor runs until it has arrived or
    // timeoutMs has passed. On a timeout the EXPECT fails and a default TransferResult is
    // returned, so the later checks fail instead of crashing.
    static store::TransferResult wait(const std::function<store::IRemoteTransfer::Cancel(store::IRemoteTransfer::Done)>& start,
                                      int timeoutMs = 15000)
    {
        std::optional<store::TransferResult> result;
        start([&](const store::TransferResult& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, timeoutMs));
        return result.value_or(store::TransferResult{});
    }
    // knownDate 0 means no version is held; with a date the service may answer notModified and
    // send no bytes.
    static store::TransferResult fetch(DropboxTransfer& t, const QString& location, double knownDate = 0)
    {
        return wait([&](auto done) { return t.download(5, location, knownDate, done); });
    }
    // expected is the date of the version the upload is based on; 0 stands for a file that does
    // not exist yet.
    static store::TransferResult send(DropboxTransfer& t, const QString& location, const QByteArray& data,
                                      double expected)
    {
        return wait([&](auto done) { return t.upload(5, location, data, expected, done); });
    }
};

TEST_F(DropboxFiles, FirstLoadAsksForConsentOnceAndKeepsTheTokenInTheSecretStore)
{
    start();
    put(QStringLiteral("Team/phrases.wqx"), "PK-team");
    {
        // The inner scope destroys this transfer, so the second one below must find the token in
        // the secret store, not in memory.
        DropboxTransfer t(settings(), &browser);
        QStringList log;
        t.OnStatus = [&](const QString& s) { log << s; };
        const store::TransferResult r = fetch(t, QStringLiteral("/Team/phrases.wqx"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.bytes(), QByteArray("PK-team"));
        EXPECT_GT(r.date, 0);
        ASSERT_EQ(browser.opened.size(), 1);
        EXPECT_EQ(browser.callbackStatus, 200);
        // The callback address is the loopback listener with a state value.
        const QUrl callback(QUrlQuery(browser.opened[0]).queryItemValue(QStringLiteral("oauth_callback"), QUrl::FullyDecoded));
        EXPECT_EQ(callback.host(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(QUrlQuery(callback).queryItemValue(QStringLiteral("state")).isEmpty());
        const QString kept = secrets.secrets().value(DropboxTransfer::SecretAccount());
        EXPECT_TRUE(kept.startsWith(QLatin1String("oauth_token=at"))) << kept.toStdString();
        // The log names the steps, never the secrets.
        EXPECT_TRUE(log.contains(QStringLiteral("Got access token")));
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(QLatin1String("oauth_token"))) << line.toStdString();
    }
    // The next start finds the token and asks no more.
    DropboxTransfer again(settings(), &browser);
    EXPECT_TRUE(again.HasAccess());
    // Written without the leading slash used above; both must name the same file.
    EXPECT_TRUE(fetch(again, QStringLiteral("Team/phrases.wqx")).ok);
    EXPECT_EQ(browser.opened.size(), 1);
    // The service writes "BAD" into its request log for a refused signature, timestamp or nonce.
    EXPECT_FALSE(requests().contains("BAD")) << requests().toStdString();
}

TEST_F(DropboxFiles, TwoLoadsWithoutATokenShareOneConsent)
{
    start();
    put(QStringLiteral("a.wqx"), "A");
    put(QStringLiteral("b.wqx"), "B");
    DropboxTransfer t(settings(), &browser);
    std::optional<store::TransferResult> a, b;
    // Neither call waits: both transfers are pending while one consent runs, and the browser must
    // open only once.
    t.download(5, QStringLiteral("a.wqx"), 0, [&](const store::TransferResult& r) { a = r; });
    t.download(5, QStringLiteral("b.wqx"), 0, [&](const store::TransferResult& r) { b = r; });
    ASSERT_TRUE(waitFor([&] { return a && b; }, 15000));
    EXPECT_EQ(a->bytes(), QByteArray("A"));
    EXPECT_EQ(b->bytes(), QByteArray("B"));
    EXPECT_EQ(browser.opened.size(), 1);
}

TEST_F(DropboxFiles, NamesWithAnyCharacterAreSignedAndFound)
{
    // Makes the service accept the token that connected() stores, so no consent is needed.
    start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")});
    connected();
    // The ampersand, space, percent sign, euro sign and question mark all need escaping in the
    // path and in the signed base string.
    const QString name = QStringLiteral("Q&A 100% \u20AC?.wqx");
    put(name, "PK-odd");
    DropboxTransfer t(settings(), &browser);
    const store::TransferResult r = fetch(t, name);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.bytes(), QByteArray("PK-odd"));
    // Based on the date just fetched, so the upload is over the stored version and goes through.
    EXPECT_TRUE(send(t, name, "PK-odd-2", r.date).ok);
    EXPECT_EQ(stored(name), QByteArray("PK-odd-2"));
    EXPECT_FALSE(requests().contains("BAD")) << requests().toStdString();
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(DropboxFiles, ChangedOnTheServerIsDownloadedAgainUnchangedIsNot)
{
    start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")});
    connected();
    put(QStringLiteral("f.wqx"), "one", 120);
    DropboxTransfer t(settings(), &browser);
    const store::TransferResult first = fetch(t, QStringLiteral("f.wqx"));
    ASSERT_TRUE(first.ok) << first.error.toStdString();

    // Passing the held version's date: the service answers not modified and sends no bytes.
    const store::TransferResult same = fetch(t, QStringLiteral("f.wqx"), first.date);
    EXPECT_TRUE(same.notModified);
    EXPECT_FALSE(same.hasBytes());

    put(QStringLiteral("f.wqx"), "two", 60);
    qint64 progressed = 0;
    const store::TransferResult changed = wait([&](auto done) {
        // The extra callback reports progress; "two" is three bytes, so the last report must be 3.
        return t.download(5, QStringLiteral("f.wqx"), first.date, done, [&](qint64 received, qint64) { progressed = received; });
    });
    EXPECT_EQ(progressed, 3);
    ASSERT_TRUE(changed.ok) << changed.error.toStdString();
    EXPECT_EQ(changed.bytes(), QByteArray("two"));
    // Dates count in days: the versions are 120 and 60 seconds old, 60 s apart, so they differ by
    // 60/86400 (about 0.000694), with one second of slack.
    EXPECT_NEAR(changed.date - first.date, 60.0 / 86400.0, 1.0 / 86400.0);

    const store::TransferResult missing = fetch(t, QStringLiteral("gone.wqx"));
    EXPECT_FALSE(missing.ok);
    // notFound tells a missing file apart from the other failures.
    EXPECT_TRUE(missing.notFound);
}

TEST_F(DropboxFiles, UploadOnlyOverTheVersionItWasBasedOn)
{
    start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")});
    connected();
    put(QStringLiteral("f.wqx"), "loaded", 120);
    DropboxTransfer t(settings(), &browser);
    const store::TransferResult loaded = fetch(t, QStringLiteral("f.wqx"));
    ASSERT_TRUE(loaded.ok);

    // Someone else stored a newer version meanwhile: refused, nothing lost.
    put(QStringLiteral("f.wqx"), "theirs", 60);
    // Based on loaded.date while the stored file is 60 s newer: refused, and refused.date reports
    // the stored version's date.
    const store::TransferResult refused = send(t, QStringLiteral("f.wqx"), "mine", loaded.date);
    EXPECT_FALSE(refused.ok);
    EXPECT_GT(refused.date, loaded.date);
    EXPECT_EQ(stored(QStringLiteral("f.wqx")), QByteArray("theirs"));

    // Based on the stored version it goes through and answers the new date.
    const store::TransferResult saved = send(t, QStringLiteral("f.wqx"), "merged", refused.date);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(stored(QStringLiteral("f.wqx")), QByteArray("merged"));
    EXPECT_GE(saved.date, refused.date);

    // A new file needs expected date 0, and 0 never overwrites one that exists.
    EXPECT_TRUE(send(t, QStringLiteral("new/g.wqx"), "fresh", 0).ok);
    EXPECT_EQ(stored(QStringLiteral("new/g.wqx")), QByteArray("fresh"));
    EXPECT_FALSE(send(t, QStringLiteral("new/g.wqx"), "again", 0).ok);
    EXPECT_EQ(stored(QStringLiteral("new/g.wqx")), QByteArray("fresh"));
    EXPECT_FALSE(requests().contains("BAD")) << requests().toStdString();
}

TEST_F(DropboxFiles, ARefusedTokenIsForgottenAndTheNextLoadAsksAgain)
{
    struct Case {
        const char* name;
        QStringList serverArgs;
        QByteArray control;
    } cases[] = {
        {"expired", {QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")}, R"({"expire": true})"},
        {"unknown to the service", {}, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs its own service with its own arguments; stop at the end of the loop lets
        // the next start begin afresh.
        start(c.serverArgs);
        control(c.control);
        // Stored again each time because the previous case's failure removed it from the secret
        // store.
        connected();
        put(QStringLiteral("f.wqx"), "PK");
        // Cleared so that each case counts only its own consent.
        browser.opened.clear();
        DropboxTransfer t(settings(), &browser);
        const store::TransferResult r = fetch(t, QStringLiteral("f.wqx"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String("refused"))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QLatin1String("s3cr3t")));
        EXPECT_FALSE(t.HasAccess());
        EXPECT_FALSE(secrets.secrets().contains(DropboxTransfer::SecretAccount()));
        EXPECT_TRUE(browser.opened.isEmpty()); // no new consent inside one call
        // The next load asks for consent and gets through.
        control("{}");
        // The same transfer, now without a token, asks for consent; with "{}" in the control the
        // new token is accepted.
        EXPECT_TRUE(fetch(t, QStringLiteral("f.wqx")).ok);
        EXPECT_EQ(browser.opened.size(), 1);
        service.stop();
    }
}

TEST_F(DropboxFiles, AServerThatDoesNotAnswerTimesOut)
{
    start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")});
    connected();
    put(QStringLiteral("f.wqx"), "PK");
    // The control delays the service's answer, and the 600 ms request timeout below ends the wait
    // first.
    control(R"({"delay": 4})");
    DropboxTransfer t(settings(600), &browser);
    const store::TransferResult r = fetch(t, QStringLiteral("f.wqx"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("did not answer in time"))) << r.error.toStdString();
    // The error may name the failure, but not the client's internal address form or any part of
    // the signed request.
    EXPECT_FALSE(r.error.contains(QLatin1String("Dropbox:/"))) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(QLatin1String("oauth")));
    EXPECT_TRUE(t.HasAccess()); // a slow server is no refused token
}

// The metadata is a few hundred bytes: an answer of 300 MB is refused as it
// comes, never held, for a download and an upload alike.
TEST_F(DropboxFiles, AHugeMetadataAnswerIsRefusedWithoutBeingHeld)
{
    start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")});
    connected();
    put(QStringLiteral("f.wqx"), "PK");
    // The service answers the metadata request with a huge body; the client must refuse it once it
    // passes 1024 KB.
    control(R"({"hugeMetadata": 300})");
    DropboxTransfer t(settings(), &browser);
    store::TransferResult down, up;
    // Measures how far peak memory grows while the lambda runs; a negative value means it could
    // not be measured, and the bound below is skipped.
    const qint64 grown = testsupport::PeakGrowthHere([&] {
        down = fetch(t, QStringLiteral("f.wqx"));
        // A nonzero expected date, so the upload also reads the metadata first and meets the same
        // huge answer.
        up = send(t, QStringLiteral("f.wqx"), "PK new", 1);
    });
    for (const store::TransferResult* r : {&down, &up}) {
        EXPECT_FALSE(r->ok);
        EXPECT_TRUE(r->error.contains(QLatin1String("larger than 1024 KB"))) << r->error.toStdString();
    }
    EXPECT_EQ(stored(QStringLiteral("f.wqx")), "PK");
    // The bound is 8 MiB (8 << 20 = 8388608 bytes), far below the 300 MB the service tries to
    // send.
    if (grown >= 0)
        EXPECT_LT(grown, qint64(8) << 20);
    // Leaves the service answering normally.
    control("{}");
}

TEST_F(DropboxFiles, ACancelledTransferNeverAnswers)
{
    start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")});
    connected();
    put(QStringLiteral("f.wqx"), "PK", 120);
    // The delay keeps both transfers pending while they are cancelled.
    control(R"({"delay": 1})");
    DropboxTransfer t(settings(), &browser);
    bool answered = false;
    auto cancelDownload = t.download(5, QStringLiteral("f.wqx"), 0, [&](const store::TransferResult&) { answered = true; });
    // An expected date of 0 on an existing file is refused in any case, so "PK" stays stored
    // whatever happens.
    auto cancelUpload = t.upload(5, QStringLiteral("f.wqx"), "new", 0, [&](const store::TransferResult&) { answered = true; });
    cancelDownload();
    cancelUpload();
    // A later transfer's answer comes after anything the first could still send.
    control("{}");
    EXPECT_TRUE(fetch(t, QStringLiteral("f.wqx")).ok);
    EXPECT_FALSE(answered);
    EXPECT_EQ(stored(QStringLiteral("f.wqx")), QByteArray("PK"));
}

TEST_F(DropboxFiles, AWaitingConsentCanBeCancelled)
{
    start();
    put(QStringLiteral("f.wqx"), "PK");
    // The user never answers in the browser.
    struct Silent : IBrowserOpener {
        int opened = 0;
        // Counts the call and reports success but never loads the page, so the listener gets no
        // callback.
        bool OpenUrl(const QUrl&) override { return ++opened, true; }
    } silent;
    DropboxTransfer t(settings(), &silent);
    bool answered = false;
    auto cancel = t.download(5, QStringLiteral("f.wqx"), 0, [&](const store::TransferResult&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return silent.opened == 1; }));
    // Cancelled while the consent is still awaited; the Done must not be called afterwards.
    cancel();
    EXPECT_FALSE(answered);
}

TEST_F(DropboxFiles, ConsentCountsOnlyForTheExactCallbackStateAndToken)
{
    struct Case {
        const char* name;
        std::function<QUrl(QUrl)> tamper;
    } cases[] = {
        {"other state",
         [](QUrl u) {
             // Replaces the state with a value the program never issued.
             QUrlQuery q(u);
             q.removeQueryItem(QStringLiteral("state"));
             q.addQueryItem(QStringLiteral("state"), QStringLiteral("guessed"));
             u.setQuery(q);
             return u;
         }},
        {"no state",
         [](QUrl u) {
             QUrlQuery q(u);
             q.removeAllQueryItems(QStringLiteral("state"));
             u.setQuery(q);
             return u;
         }},
        {"longer path", [](QUrl u) { u.setPath(u.path() + QStringLiteral("/../evil")); return u; }},
        {"path with a suffix", [](QUrl u) { u.setPath(u.path() + QStringLiteral("x")); return u; }},
        {"other token",
         [](QUrl u) {
             QUrlQuery q(u);
             q.removeAllQueryItems(QStringLiteral("oauth_token"));
             // Names a request token the client never received.
             q.addQueryItem(QStringLiteral("oauth_token"), QStringLiteral("rtforeign"));
             u.setQuery(q);
             return u;
         }},
    };
    start();
    put(QStringLiteral("f.wqx"), "PK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser.tamper = c.tamper;
        browser.callbackStatus = 0;
        DropboxSettings s = settings();
        // Shortened so each refused case ends in a "no consent" error well inside fetch's 15 s
        // wait.
        s.consentTimeoutMs = 1500;
        DropboxTransfer t(s, &browser);
        const store::TransferResult r = fetch(t, QStringLiteral("f.wqx"));
        // The listener answers 400 to every changed callback.
        EXPECT_EQ(browser.callbackStatus, 400);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String("no consent"))) << r.error.toStdString();
        EXPECT_FALSE(t.HasAccess());
    }
    // No case may leave a token behind.
    EXPECT_TRUE(secrets.secrets().isEmpty());
    // The client never got as far as asking for an access token.
    EXPECT_FALSE(requests().contains("access_token"));
}

} // namespace
