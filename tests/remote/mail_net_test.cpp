// Mail sent by SMTP to a sink on 127.0.0.1 (STARTTLS and TLS with a
// certificate made here), read back with Python's mail parser.
#include "remote/MailService.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

using testsupport::ScriptServer;
using testsupport::TempDir;

namespace {

// Filled by the completion callback. done tells "the callback ran" apart from a waitFor that ran
// out of time, which leaves all fields at their defaults.
struct Outcome {
    bool done = false, ok = false;
    QString error;
};

// Each test gets a fresh TempDir holding a certificate and key made in SetUp, plus an out
// directory where the SMTP sink writes each received message and its envelope.
class MailNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The certificate must exist before any server starts, because serverArgs hands cert.pem
        // and key.pem to the sink and account trusts cert.pem through caFile.
        ASSERT_TRUE(testsupport::MakeTestCertificate(tmp.path()));
        QDir().mkpath(tmp.path(QStringLiteral("out")));
    }
    // The shared certificate, key and output flags come first and any extra flags are appended
    // after them, e.g. serverArgs("tls", {"--auth", "me:x"}) ends with "--outdir", out, "--auth",
    // "me:x".
    QStringList serverArgs(const QString& mode, const QStringList& more = {})
    {
        return QStringList{QStringLiteral("--mode"), mode, QStringLiteral("--cert"), tmp.path(QStringLiteral("cert.pem")),
                           QStringLiteral("--key"), tmp.path(QStringLiteral("key.pem")), QStringLiteral("--outdir"),
                           tmp.path(QStringLiteral("out"))}
             + more;
    }
    SmtpAccount account(int port, const QString& security)
    {
        SmtpAccount a;
        a.name = QStringLiteral("work");
        a.host = QStringLiteral("127.0.0.1");
        a.port = port;
        a.security = security;
        a.user = QStringLiteral("me");
        a.addresses = {QStringLiteral("me@example.org"), QStringLiteral("Alias@Example.org")};
        a.caFile = tmp.path(QStringLiteral("cert.pem"));
        return a;
    }
    // SendMailInBackground reports through the callback, and waitFor keeps events flowing until
    // done is set or waitMs passes. The default cancel flag is never set. If time runs out, the
    // returned Outcome has done false, which the callers assert on.
    Outcome send(const MailSettings& settings, const MailContent& mail,
                 std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false),
                 int waitMs = 20000)
    {
        Outcome o;
        SendMailInBackground(settings, mail, &context, [&o](bool ok, const QString& e) { o = {true, ok, e}; }, cancel);
        testsupport::waitFor([&] { return o.done; }, waitMs);
        return o;
    }
    // mail_summary.py parses out/<n>.eml and prints JSON. If the script fails or prints something
    // that is not JSON, the result is an empty object and the field checks fail rather than crash.
    QJsonObject received(int n = 1)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/servers/mail_summary.py"),
                 tmp.path(QStringLiteral("out/%1.eml").arg(n))});
        p.waitForFinished(10000);
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    // The sink writes the SMTP envelope to out/<n>.env. A missing file gives an empty string, so
    // every contains() check on it fails.
    QString envelope(int n = 1)
    {
        QFile f(tmp.path(QStringLiteral("out/%1.env").arg(n)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TempDir tmp;
    FakeSecretStore secrets;
    // Members are destroyed in reverse order, so context goes first, before secrets and tmp.
    QObject context;
};

TEST_F(MailNet, SendsOverStartTlsAndTlsWithLogInUtf8AndAttachments)
{
    ASSERT_TRUE(tmp.write(QStringLiteral("Bericht März.txt"), "zeile 1\nzeile 2\n"));
    // The explicit length of 4 keeps the leading zero byte, which the char-pointer constructor
    // alone would treat as the end.
    ASSERT_TRUE(tmp.write(QStringLiteral("data.bin"), QByteArray("\x00\x01\xff\xfe", 4)));
    // The non-ASCII password must match the sink's --auth me:sécret byte for byte, so its encoding
    // during login is tested.
    secrets.WriteSecret(QStringLiteral("smtp/work"), QStringLiteral("sécret"), nullptr);

    for (const QString& mode : {QStringLiteral("starttls"), QStringLiteral("tls")}) {
        SCOPED_TRACE(mode.toStdString());
        // Emptying out makes this mode's message and envelope the first files again, so received()
        // and envelope() read them with their default n of 1.
        QDir(tmp.path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(tmp.path(QStringLiteral("out")));
        ScriptServer server(QStringLiteral("smtp_sink.py"), serverArgs(mode, {QStringLiteral("--auth"), QStringLiteral("me:sécret")}));
        ASSERT_TRUE(server.ok());
        MailSettings settings;
        settings.accounts = {account(server.port(), mode)};
        MailContent mail;
        mail.from = QStringLiteral("alias@example.org");
        mail.to = {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")};
        mail.cc = {QStringLiteral("cid@example.org")};
        mail.bcc = {QStringLiteral("hidden@example.org")};
        // A subject this long, with an emoji, must be split across several encoded words and still
        // decode to exactly the same text.
        mail.subject = QStringLiteral("Grüße aus Köln – ein sehr langer Betreff, der über mehrere kodierte Wörter geht 😀");
        // A line holding only a dot would end the SMTP DATA section unless it is doubled on the
        // wire, so the body check below also covers that escaping.
        mail.body = QStringLiteral("Hallo Ann,\nschöne Grüße.\n.\nEnde");
        mail.attachments = {tmp.path(QStringLiteral("Bericht März.txt")), tmp.path(QStringLiteral("data.bin"))};

        const Outcome o = send(settings, mail);
        ASSERT_TRUE(o.done);
        ASSERT_TRUE(o.ok) << qPrintable(o.error);
        const QString env = envelope();
        EXPECT_TRUE(env.contains(QStringLiteral("from alias@example.org\n"))) << qPrintable(env);
        for (const char* r : {"ann@", "bob@", "cid@", "hidden@"})
            EXPECT_TRUE(env.contains(QStringLiteral("rcpt ") + QLatin1String(r))) << r;
        EXPECT_TRUE(env.contains(QStringLiteral("tls True")));
        EXPECT_TRUE(env.contains(QStringLiteral("auth True")));

        const QJsonObject m = received();
        EXPECT_EQ(m.value(QStringLiteral("Subject")).toString(), mail.subject);
        EXPECT_EQ(m.value(QStringLiteral("To")).toString(), QStringLiteral("ann@example.org, bob@example.org"));
        EXPECT_EQ(m.value(QStringLiteral("Cc")).toString(), QStringLiteral("cid@example.org"));
        EXPECT_FALSE(m.contains(QStringLiteral("Bcc")));
        // Text travels with CR LF line ends.
        EXPECT_EQ(m.value(QStringLiteral("body")).toString().trimmed(), QStringLiteral("Hallo Ann,\r\nschöne Grüße.\r\n.\r\nEnde"));
        const QJsonArray att = m.value(QStringLiteral("attachments")).toArray();
        // Attachments keep the order of mail.attachments, and their data arrives base64-encoded in
        // the JSON.
        ASSERT_EQ(att.size(), 2);
        EXPECT_EQ(att[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Bericht März.txt"));
        EXPECT_EQ(QByteArray::fromBase64(att[0].toObject().value(QStringLiteral("data")).toString().toLatin1()),
                  QByteArray("zeile 1\nzeile 2\n"));
        EXPECT_EQ(QByteArray::fromBase64(att[1].toObject().value(QStringLiteral("data")).toString().toLatin1()),
                  QByteArray("\x00\x01\xff\xfe", 4));
    }
}

TEST_F(MailNet, FailuresComeBackWithTheirReason)
{
    secrets.WriteSecret(QStringLiteral("smtp/work"), QStringLiteral("right"), nullptr);
    ScriptServer server(QStringLiteral("smtp_sink.py"),
                        serverArgs(QStringLiteral("starttls"), {QStringLiteral("--auth"), QStringLiteral("me:right"),
                                                                QStringLiteral("--reject"), QStringLiteral("nobody@example.org")}));
    ASSERT_TRUE(server.ok());
    MailContent mail;
    mail.to = {QStringLiteral("nobody@example.org")};
    mail.subject = QStringLiteral("x");

    struct Case {
        const char* name;
        std::function<void(MailSettings&, MailContent&)> change;
        const char* errorPart;
    };
    const Case cases[] = {
        {"rejected recipient", [](MailSettings&, MailContent&) {}, "550"},
        {"wrong password",
         [this](MailSettings&, MailContent& m) {
             secrets.WriteSecret(QStringLiteral("smtp/work"), QStringLiteral("wrong"), nullptr);
             m.to = {QStringLiteral("ann@example.org")};
         },
         "535"},
        {"no password stored",
         [this](MailSettings&, MailContent& m) {
             secrets.DeleteSecret(QStringLiteral("smtp/work"), nullptr);
             m.to = {QStringLiteral("ann@example.org")};
         },
         "password"},
        {"untrusted certificate",
         [](MailSettings& s, MailContent& m) {
             s.accounts[0].caFile.clear();
             m.to = {QStringLiteral("ann@example.org")};
         },
         "certificate"},
        {"sender of no account", [](MailSettings&, MailContent& m) { m.from = QStringLiteral("boss@example.org"); },
         "boss@example.org"},
        {"password without TLS", [](MailSettings& s, MailContent&) { s.accounts[0].security = QStringLiteral("none"); },
         "unencrypted"},
        {"missing attachment",
         [this](MailSettings&, MailContent& m) { m.attachments = {tmp.path(QStringLiteral("gone.txt"))}; }, "gone.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored before every case, because the "wrong password" and "no password stored" cases
        // change the shared store.
        secrets.WriteSecret(QStringLiteral("smtp/work"), QStringLiteral("right"), nullptr);
        MailSettings settings;
        settings.accounts = {account(server.port(), QStringLiteral("starttls"))};
        // Each case changes a copy, so no case sees another case's changes.
        MailContent m = mail;
        c.change(settings, m);
        const Outcome o = send(settings, m);
        ASSERT_TRUE(o.done);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(QLatin1String(c.errorPart), Qt::CaseInsensitive)) << qPrintable(o.error);
        // The error text must quote neither the stored nor the attempted password.
        EXPECT_FALSE(o.error.contains(QStringLiteral("right")) || o.error.contains(QStringLiteral("wrong")));
    }
    // No case got as far as a delivered message.
    EXPECT_FALSE(QFile::exists(tmp.path(QStringLiteral("out/1.eml"))));
}

// The --silent sink gets no certificate flags and never replies.
TEST_F(MailNet, AServerThatNeverAnswersTimesOutOrIsCancelled)
{
    ScriptServer server(QStringLiteral("smtp_sink.py"), {QStringLiteral("--silent")});
    ASSERT_TRUE(server.ok());
    MailSettings settings;
    settings.accounts = {account(server.port(), QStringLiteral("starttls"))};
    // With no user, no password is looked up, and this test stores none.
    settings.accounts[0].user.clear();
    settings.timeoutMs = 1500;
    MailContent mail;
    mail.to = {QStringLiteral("ann@example.org")};

    Outcome o = send(settings, mail);
    ASSERT_TRUE(o.done);
    EXPECT_FALSE(o.ok);
    // Either wording of a timeout is accepted.
    EXPECT_TRUE(o.error.contains(QStringLiteral("timeout"), Qt::CaseInsensitive)
                || o.error.contains(QStringLiteral("timed out"), Qt::CaseInsensitive))
        << qPrintable(o.error);

    // The timeout is now far beyond the waits below, so only the cancel flag can end the send
    // within them.
    settings.timeoutMs = 60000;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer clock;
    clock.start();
    o = {};
    SendMailInBackground(settings, mail, &context, [&o](bool ok, const QString& e) { o = {true, ok, e}; }, cancel);
    // The predicate becomes true after about 300 ms, so the send is cancelled while it is still
    // waiting on the silent server.
    testsupport::waitFor([&] { return clock.elapsed() > 300; }, 1000);
    *cancel = true;
    ASSERT_TRUE(testsupport::waitFor([&] { return o.done; }, 10000));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("cancelled"))) << qPrintable(o.error);
}

} // namespace
