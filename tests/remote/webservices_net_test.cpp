// The web-service clients against an HTTPS server on 127.0.0.1 that records
// each request and answers with a given reply, an error, or never.
#include "remote/WebServices.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testsupport::ScriptServer;
using testsupport::TempDir;

namespace {

struct Answer {
    bool done = false, ok = false;
    QString error;
    QByteArray reply;
};

class WebNet : public ::testing::Test {
protected:
    // Each test gets a fresh certificate and key in its temporary directory, and the test stops at
    // once if they cannot be made, since every server below needs them.
    void SetUp() override { ASSERT_TRUE(testsupport::MakeTestCertificate(tmp.path())); }

    // Starts the recording script as an HTTPS server with that certificate. The reply file is
    // rewritten before each start, extra script options go after the fixed ones, and a log name of
    // its own lets several servers in one test keep their requests apart.
    std::unique_ptr<ScriptServer> server(const QByteArray& reply, const QStringList& more = {}, const QString& log = QStringLiteral("log"))
    {
        tmp.write(QStringLiteral("reply"), reply);
        auto s = std::make_unique<ScriptServer>(
            QStringLiteral("http_echo.py"),
            QStringList{QStringLiteral("--cert"), tmp.path(QStringLiteral("cert.pem")), QStringLiteral("--key"),
                        tmp.path(QStringLiteral("key.pem")), QStringLiteral("--log"), tmp.path(log),
                        QStringLiteral("--reply"), tmp.path(QStringLiteral("reply"))}
                + more);
        return s;
    }
    // All three service bases point at the one local server, and the test certificate is the only
    // trusted authority, so TLS succeeds only against the servers these tests start.
    WebServiceSettings settings(int port)
    {
        WebServiceSettings s;
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(port);
        s.shortenerBase = s.statusBase = s.languageBase = base;
        s.caCertificates = QSslCertificate::fromPath(tmp.path(QStringLiteral("cert.pem")));
        s.timeoutMs = 5000;
        return s;
    }
    Answer send(const WebServiceSettings& s, const WebRequest& r)
    {
        Answer a;
        // The callback copies its arguments into a and sets done. The wait then returns as soon as
        // done turns true, or gives up at 20000 and leaves done false for the caller's assertion.
        SendWebRequest(s, r, [&a](bool ok, const QString& e, const QByteArray& b) { a = {true, ok, e, b}; });
        testsupport::waitFor([&] { return a.done; }, 20000);
        return a;
    }
    // The server log holds one JSON object per request, one per line. Blank lines are skipped, and
    // a log that does not exist yields an empty list, so no request and no log read alike.
    QList<QJsonObject> requests(const QString& log = QStringLiteral("log"))
    {
        QList<QJsonObject> out;
        QFile f(tmp.path(log));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }

    TempDir tmp;
};

TEST_F(WebNet, EachClientSendsItsRequestAndReadsTheReply)
{
    // One row per client: how to build its request, what the server must have recorded (method,
    // path, auth header, body), and how to read the value out of the canned reply.
    struct Case {
        const char* name;
        QByteArray reply;
        std::function<WebRequest(const WebServiceSettings&)> request;
        const char* method;
        const char* path;
        const char* auth;
        const char* body;
        std::function<QString(const QByteArray&)> read;
        const char* value;
    };
    // The shorten row expects the non-ASCII target URL percent-encoded as UTF-8 inside one uri
    // parameter. The status row expects a POST with a Basic auth header and a form body, and the
    // translate row expects the language pair joined by an encoded bar.
    const Case cases[] = {
        {"shorten",
         "<response><status_code>200</status_code><data><url>https://bit.ly/q</url></data></response>",
         [](const WebServiceSettings& s) { return ShortenRequest(s, QStringLiteral("http://x.org/ä"), QStringLiteral("me"), QStringLiteral("k")); },
         "GET", "/v3/shorten?login=me&apiKey=k&uri=http%3A%2F%2Fx.org%2F%C3%A4&format=xml", "", "",
         [](const QByteArray& b) { return ReadShortenReply(b); }, "https://bit.ly/q"},
        {"status", "<status><id>1</id></status>",
         [](const WebServiceSettings& s) { return StatusRequest(s, QStringLiteral("me"), QStringLiteral("pä:ss"), QStringLiteral("Hi & bye")); },
         "POST", "/statuses/update.xml", "Basic bWU6cMOkOnNz", "status=Hi+++bye",
         [](const QByteArray&) { return QString(); }, ""},
        {"translate", R"({"responseData": {"translatedText":"Guten Morgen"}, "responseDetails": null, "responseStatus": 200})",
         [](const WebServiceSettings& s) { return TranslateRequest(s, QStringLiteral("Good morning"), QStringLiteral("en"), QStringLiteral("de")); },
         "GET", "/ajax/services/language/translate?v=1.0&ie=UTF8&q=Good+morning&langpair=en%7Cde", "", "",
         [](const QByteArray& b) { return ReadTranslateReply(b, true); }, "Guten Morgen"},
        {"detect", R"({"responseData": {"language":"fr","isReliable":true,"confidence":0.5}, "responseStatus": 200})",
         [](const WebServiceSettings& s) { return DetectRequest(s, QStringLiteral("Bonjour")); },
         "GET", "/ajax/services/language/detect?v=1.0&ie=UTF8&q=Bonjour", "", "",
         [](const QByteArray& b) { return ReadDetectReply(b).language; }, "fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed before each row so the checks below see only this row's request.
        QFile::remove(tmp.path(QStringLiteral("log")));
        auto srv = server(c.reply);
        ASSERT_TRUE(srv->ok());
        // settings is called twice with the same port, so the request and the sender see the same
        // bases.
        const Answer a = send(settings(srv->port()), c.request(settings(srv->port())));
        ASSERT_TRUE(a.done);
        ASSERT_TRUE(a.ok) << qPrintable(a.error);
        // The reply is read by the client's own reader, so a wrong value points at either the
        // transfer or the reader.
        EXPECT_EQ(c.read(a.reply), QString::fromUtf8(c.value));
        const QList<QJsonObject> got = requests();
        ASSERT_EQ(got.size(), 1); // no proxy set: exactly one direct request
        EXPECT_EQ(got[0].value(QStringLiteral("method")).toString(), QLatin1String(c.method));
        EXPECT_EQ(got[0].value(QStringLiteral("path")).toString(), QString::fromUtf8(c.path));
        EXPECT_EQ(got[0].value(QStringLiteral("auth")).toString(), QLatin1String(c.auth));
        EXPECT_EQ(got[0].value(QStringLiteral("body")).toString(), QLatin1String(c.body));
    }
}

TEST_F(WebNet, ErrorsTimeOutsAndCancelsEndTheCall)
{
    // This server answers every request with status 503, and the error text must carry that code.
    auto failing = server("{\"error\":1}", {QStringLiteral("--status"), QStringLiteral("503")});
    ASSERT_TRUE(failing->ok());
    Answer a = send(settings(failing->port()), DetectRequest(settings(failing->port()), QStringLiteral("x")));
    ASSERT_TRUE(a.done);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.error.contains(QStringLiteral("503"))) << qPrintable(a.error);

    // A certificate nobody vouches for.
    WebServiceSettings untrusted = settings(failing->port());
    // With no trusted authority the self-made certificate fails verification, so the call must end
    // in an error before any reply is read.
    untrusted.caCertificates.clear();
    a = send(untrusted, DetectRequest(untrusted, QStringLiteral("x")));
    ASSERT_TRUE(a.done);
    EXPECT_FALSE(a.ok);

    // This server never answers. It logs to its own file, which the cancel step below counts.
    auto silent = server("", {QStringLiteral("--silent")}, QStringLiteral("silent-log"));
    ASSERT_TRUE(silent->ok());
    WebServiceSettings s = settings(silent->port());
    // A short timeout makes the silent server end the call with the timeout message, and the
    // password sent in the request must not leak into that text.
    s.timeoutMs = 800;
    a = send(s, StatusRequest(s, QStringLiteral("me"), QStringLiteral("secret-pw"), QStringLiteral("x")));
    ASSERT_TRUE(a.done);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.error.contains(QStringLiteral("no answer in time"))) << qPrintable(a.error);
    EXPECT_FALSE(a.error.contains(QStringLiteral("secret-pw")));

    // With a long timeout, only the cancel can end this call.
    s.timeoutMs = 60000;
    bool called = false;
    auto cancel = SendWebRequest(s, DetectRequest(s, QStringLiteral("x")), [&](bool, const QString&, const QByteArray&) { called = true; });
    // The silent log then holds the earlier status request and this one, so the request has
    // reached the server before it is cancelled.
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(QStringLiteral("silent-log")).size() >= 2; }));
    cancel();
    // A predicate that never holds just lets events run for 300, which gives a late callback the
    // chance to show up.
    testsupport::waitFor([] { return false; }, 300);
    EXPECT_FALSE(called);
}

// A service's answer is short: one of 300 MB is refused as it comes, never held.
TEST_F(WebNet, AHugeAnswerIsRefusedAsTooLargeWithoutBeingHeld)
{
    // The server is told to send a huge answer, and the client must stop reading at its 1024 KB
    // limit.
    auto huge = server("", {QStringLiteral("--huge"), QStringLiteral("300")});
    ASSERT_TRUE(huge->ok());
    const WebServiceSettings s = settings(huge->port());
    Answer a;
    // PeakGrowthHere reports how far peak memory grew while the call ran. A negative result means
    // it could not be measured, and the bound below is then skipped.
    const qint64 grown = testsupport::PeakGrowthHere([&] { a = send(s, ShortenRequest(s, QStringLiteral("https://example.org/x"), QStringLiteral("me"), QStringLiteral("key"))); });
    ASSERT_TRUE(a.done);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.error.contains(QStringLiteral("larger than 1024 KB"))) << qPrintable(a.error);
    EXPECT_TRUE(a.reply.isEmpty());
    // qint64(8) << 20 is 8 MiB, far below the answer's size, so a client that held the whole
    // answer would fail here.
    if (grown >= 0)
        EXPECT_LT(grown, qint64(8) << 20);
}

// A redirect: a request with a password or key goes to no other server, and
// none goes to another kind of address or from HTTPS to plain HTTP; one
// without a credential follows it to another server.
TEST_F(WebNet, ACredentialFollowsNoRedirectToAnotherServer)
{
    auto other = server("{}", {}, QStringLiteral("other-log"));
    ASSERT_TRUE(other->ok());
    // A second local server on another port, which counts as another server for the redirect
    // rules.
    const QString elsewhere = QStringLiteral("https://127.0.0.1:%1/moved").arg(other->port());
    const struct {
        const char* name;
        QString location;
        bool withPassword;
        const char* refusal; // empty: followed
    } rows[] = {
        {"another server, with a password", elsewhere, true, "another server"},
        {"another server, no credential", elsewhere, false, ""},
        {"ftp://", QStringLiteral("ftp://127.0.0.1/x"), false, "another kind"},
        {"file://", QStringLiteral("file:///etc/passwd"), false, "another kind"},
        {"plain http", QStringLiteral("http://127.0.0.1:%1/moved").arg(other->port()), false, "not secure"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(tmp.path(QStringLiteral("other-log")));
        // Each row gets a fresh server that answers 307 with the row's location. other-log is
        // cleared first, so a followed redirect shows there as exactly one request.
        auto redirecting = server("", {QStringLiteral("--status"), QStringLiteral("307"), QStringLiteral("--location"),
                                       row.location},
                                  QStringLiteral("redirect-log"));
        ASSERT_TRUE(redirecting->ok());
        const WebServiceSettings s = settings(redirecting->port());
        // The status request carries a user and a password; the detect request carries no
        // credential.
        const WebRequest r = row.withPassword
                                 ? StatusRequest(s, QStringLiteral("me"), QStringLiteral("secret-pw"), QStringLiteral("hello"))
                                 : DetectRequest(s, QStringLiteral("hello"));
        const Answer a = send(s, r);
        ASSERT_TRUE(a.done);
        // refusal is an empty C string for a row that must be followed, so its first character is
        // the terminating zero.
        if (!*row.refusal) {
            EXPECT_TRUE(a.ok) << qPrintable(a.error);
            EXPECT_EQ(requests(QStringLiteral("other-log")).size(), 1);
            continue;
        }
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.error.contains(QLatin1String(row.refusal))) << qPrintable(a.error);
        EXPECT_FALSE(a.error.contains(QStringLiteral("secret-pw")));
        // Nothing reached the other server, with the password least of all.
        EXPECT_TRUE(requests(QStringLiteral("other-log")).isEmpty());
    }
}

TEST_F(WebNet, AProxyWithoutAnAnswerIsFollowedByOneDirectRequest)
{
    auto target = server(R"({"responseData": {"language":"it","isReliable":true,"confidence":1}})");
    ASSERT_TRUE(target->ok());
    tmp.write(QStringLiteral("empty"), "");
    // Started without certificate options, this server acts as the proxy and answers 502 to every
    // request it logs.
    ScriptServer proxy(QStringLiteral("http_echo.py"),
                       {QStringLiteral("--log"), tmp.path(QStringLiteral("proxy-log")), QStringLiteral("--status"),
                        QStringLiteral("502")});
    ASSERT_TRUE(proxy.ok());
    WebServiceSettings s = settings(target->port());
    s.proxyHost = QStringLiteral("127.0.0.1");
    s.proxyPort = proxy.port();
    // The client first asks the proxy, which logs one CONNECT and refuses it. The call must then
    // succeed through exactly one direct request to the target.
    const Answer a = send(s, DetectRequest(s, QStringLiteral("Ciao")));
    ASSERT_TRUE(a.done);
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_EQ(ReadDetectReply(a.reply).language, QStringLiteral("it"));
    const QList<QJsonObject> viaProxy = requests(QStringLiteral("proxy-log"));
    ASSERT_EQ(viaProxy.size(), 1);
    EXPECT_EQ(viaProxy[0].value(QStringLiteral("method")).toString(), QStringLiteral("CONNECT"));
    EXPECT_EQ(requests().size(), 1);
}

} // namespace
