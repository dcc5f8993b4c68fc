// Request signing and reply reading of the Dropbox client.
#include "remote/DropboxConsent.h"
#include "remote/DropboxOAuth.h"
#include "remote/DropboxTransfer.h"
#include "tests/support/FakeSecretStore.h"

#include <QDateTime>
#include <QTimeZone>
#include <future>
#include <gtest/gtest.h>
#include <optional>

using namespace dropbox;

TEST(DropboxSigning, MatchesThePublishedOAuthExample)
{
    // The well-known OAuth 1.0 signing example (the photos.example.net
    // request): a query of its own, sorted in among the OAuth parameters.
    const Credentials c{QStringLiteral("dpx95u4j0o4d8s18"), QStringLiteral("kd24iq12o263ja94"),
                        QStringLiteral("nnch734d00sl2jdk"), QStringLiteral("pfkkdhi9sl3r4s00")};
    const QUrl url(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original"));
    // A fixed nonce and timestamp make the base string and signature the same on every run.
    const QByteArray base = BaseString("GET", url, OAuthParams(c, QStringLiteral("kllo9940pd9333jh"), 1191242096));
    EXPECT_EQ(base, QByteArray("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
                               "dpx95u4j0o4d8s18%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26"
                               "oauth_timestamp%3D1191242096%26oauth_token%3Dnnch734d00sl2jdk%26oauth_version%3D1.0%26"
                               "size%3Doriginal"));
    // The key is the encoded consumer secret, "&" and the encoded token secret; the HMAC-SHA1
    // result is given in Base64.
    EXPECT_EQ(Signature(base, c.consumerSecret, c.tokenSecret), QStringLiteral("tR6+Na56gBbPLb/Fzz0kKFVu/NP="));

    // The signed address carries the query, the parameters and the encoded signature.
    const QUrl signedUrl = SignedUrl("GET", url, c, QStringLiteral("kllo9940pd9333jh"), 1191242096);
    // Base64's "+", "/" and "=" must be percent-encoded in the query, or the service would read
    // the signature differently.
    EXPECT_TRUE(signedUrl.query(QUrl::FullyEncoded).endsWith(QLatin1String("&oauth_signature=tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D")));
    // The address's own query comes first, then the OAuth parameters.
    EXPECT_TRUE(signedUrl.query(QUrl::FullyEncoded).startsWith(QLatin1String("file=vacation.jpg&size=original&oauth_consumer_key=")));
}

TEST(DropboxSigning, ConsumerOnlyKeyEndsInAmpersandAndDefaultPortIsLeftOut)
{
    // No token and no token secret, as before any consent.
    const Credentials c{QStringLiteral("key"), QStringLiteral("sec ret"), {}, {}};
    const Params p = OAuthParams(c, QStringLiteral("n"), 1);
    // Without a token the parameters carry no oauth_token at all.
    for (const auto& [name, value] : p)
        EXPECT_NE(name, QStringLiteral("oauth_token"));
    // The base string lowercases the host and drops the default port 443 of https; the non-default
    // port 8443 must stay.
    EXPECT_EQ(BaseString("GET", QUrl(QStringLiteral("https://API.Example.com:443/1/x")), p),
              BaseString("GET", QUrl(QStringLiteral("https://api.example.com/1/x")), p));
    EXPECT_NE(BaseString("GET", QUrl(QStringLiteral("https://api.example.com:8443/1/x")), p),
              BaseString("GET", QUrl(QStringLiteral("https://api.example.com/1/x")), p));
    // The key is the encoded consumer secret and "&" with nothing after it.
    EXPECT_EQ(Signature("base", c.consumerSecret, {}), Signature("base", QStringLiteral("sec ret"), QString()));
    EXPECT_NE(Signature("base", c.consumerSecret, {}), Signature("base", QStringLiteral("sec%20ret"), QString()));
}

TEST(DropboxSigning, EncodesUtf8BytesAndKeepsEveryCharacterOfAPath)
{
    struct Case {
        QString text;
        QByteArray encoded, path;
    } cases[] = {
        {QStringLiteral("Team/Q&A.wqx"), "Team%2FQ%26A.wqx", "Team/Q%26A.wqx"},
        {QStringLiteral("a b?c.wqx"), "a%20b%3Fc.wqx", "a%20b%3Fc.wqx"},
        {QStringLiteral("Preis \u20AC/\u00FC.wqx"), "Preis%20%E2%82%AC%2F%C3%BC.wqx", "Preis%20%E2%82%AC/%C3%BC.wqx"},
        {QStringLiteral("-._~+*"), "-._~%2B%2A", "-._~%2B%2A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.text), c.encoded) << c.text.toStdString();
        EXPECT_EQ(EncodePath(c.text), c.path) << c.text.toStdString();
    }
}

TEST(DropboxReplies, DatesAndTokenReplies)
{
    // Dates are day counts: Unix milliseconds divided by 86400000, plus 25569, the number of days
    // from 1899-12-30 to 1970-01-01.
    const double expected =
        double(QDateTime(QDate(2011, 7, 19), QTime(21, 55, 38), Qt::UTC).toMSecsSinceEpoch()) / 86400000.0
        + 25569.0;
    EXPECT_DOUBLE_EQ(ParseDate(QStringLiteral("Tue, 19 Jul 2011 21:55:38 +0000")), expected);
    // The zone counts (it is no number of milliseconds).
    EXPECT_DOUBLE_EQ(ParseDate(QStringLiteral("Tue, 19 Jul 2011 23:55:38 +0200")), expected);
    // An unknown month or an empty text gives 0, not an error.
    EXPECT_EQ(ParseDate(QStringLiteral("Tue, 19 Jly 2011 21:55:38 +0000")), 0);
    EXPECT_EQ(ParseDate(QString()), 0);

    // Field order does not matter, "%2B" decodes to "+" and the trailing newline is not kept in
    // any value.
    const auto f = ParseForm("oauth_token_secret=s%2Bx&oauth_token=abc&uid=12\n");
    EXPECT_EQ(f.value(QStringLiteral("oauth_token")), QStringLiteral("abc"));
    EXPECT_EQ(f.value(QStringLiteral("oauth_token_secret")), QStringLiteral("s+x"));
    EXPECT_EQ(f.value(QStringLiteral("uid")), QStringLiteral("12"));
}

TEST(DropboxAddresses, AnAddressThatIsNotHttpsIsRefusedBeforeAnythingIsSent)
{
    FakeSecretStore secrets;
    struct Browser : IBrowserOpener {
        int opened = 0;
        bool OpenUrl(const QUrl&) override { return ++opened, true; }
    } browser;
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "with a token" : "without a token");
        QString why;
        if (connected)
            secrets.WriteSecret(DropboxTransfer::SecretAccount(), QStringLiteral("oauth_token=a&oauth_token_secret=b"), &why);
        DropboxSettings s;
        // Only apiHost is changed; the other hosts keep their defaults.
        s.apiHost = QStringLiteral("http://127.0.0.1:9");
        DropboxTransfer t(s, &browser);
        std::optional<store::TransferResult> r;
        t.download(5, QStringLiteral("f.wqx"), 0, [&](const store::TransferResult& x) { r = x; });
        // The answer comes inside download, before any event loop runs, because the address is
        // refused before anything is sent.
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->ok);
        EXPECT_TRUE(r->error.contains(QLatin1String("not an https address"))) << r->error.toStdString();
    }
    // With or without a token, no consent is asked either.
    EXPECT_EQ(browser.opened, 0);
}

TEST(DropboxAccess, ACallMadeWhileTheSecretStoreIsReadIsNotHeldUp)
{
    // The desktop's secret service may run an event loop while it reads; a
    // Dropbox call started meanwhile must not wait for the first one.
    struct SlowStore : FakeSecretStore {
        DropboxTransfer* transfer = nullptr;
        std::optional<bool> nestedFinished;
        std::future<bool> nested;
        std::optional<QString> ReadSecret(const QString& account, QString* error) override
        {
            // Only the first read starts the nested call; nestedFinished is set before it, so the
            // nested HasAccess reading the store again does not start another.
            if (transfer && !nestedFinished) {
                nestedFinished = false;
                // HasAccess runs on another thread while the outer HasAccess is still inside
                // ReadSecret; if the outer call held the transfer until its read ended, this would
                // block.
                nested = std::async(std::launch::async, [this] { return transfer->HasAccess(); });
                // Ready within 5 s means the nested call was not held up by the read in progress.
                nestedFinished = nested.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            }
            return FakeSecretStore::ReadSecret(account, error);
        }
    } secrets;
    QString why;
    secrets.WriteSecret(DropboxTransfer::SecretAccount(), QStringLiteral("oauth_token=a&oauth_token_secret=b"), &why);
    DropboxTransfer t;
    secrets.transfer = &t;
    EXPECT_TRUE(t.HasAccess());
    ASSERT_TRUE(secrets.nestedFinished.has_value());
    EXPECT_TRUE(*secrets.nestedFinished);
    // The nested call must also have found the token.
    EXPECT_TRUE(secrets.nested.get());
}
