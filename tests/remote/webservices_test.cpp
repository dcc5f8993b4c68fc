/*
 * Checks the web-service request builders and reply readers without any network. It covers the
 * exact encoded URL and body each builder produces and which requests carry a credential. It also
 * checks how each reader picks its field out of an XML or JSON reply, yielding an empty value on
 * failure. Last, SendWebRequest must refuse a credential over plain HTTP before anything is sent.
 */
#include "remote/WebServices.h"
#include "store/PhraseXml.h"

#include <gtest/gtest.h>

TEST(WebServiceRequests, AddressesAndBodiesAreExactlyTheServicesForms)
{
    // The bases differ by a trailing slash and a path, and the expected URLs show the service path
    // joined onto each without a doubled or lost slash.
    WebServiceSettings s;
    s.shortenerBase = QStringLiteral("https://short.example/");
    s.statusBase = QStringLiteral("https://status.example/1");
    s.languageBase = QStringLiteral("https://lang.example");

    // Every query value is percent-encoded. The & in the key becomes %26, and the whole target
    // URL, with blanks as +, goes into one uri parameter, so neither can add a parameter of its
    // own.
    EXPECT_EQ(ShortenRequest(s, QStringLiteral("http://x.org/a b?c=d&e=ä"), QStringLiteral("me"), QStringLiteral("K&1"))
                  .url.toEncoded(),
              "https://short.example/v3/shorten?login=me&apiKey=K%261&uri=http%3A%2F%2Fx.org%2Fa+b%3Fc%3Dd%26e%3D%C3%A4&format=xml");

    // A worked body: the & and the CR LF each come out as one blank (+), the literal + as %2B, =
    // as %3D, and the euro sign as its UTF-8 percent bytes.
    const WebRequest status = StatusRequest(s, QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("Fish & chips\r\nfor 2+2 = 4 €"));
    EXPECT_EQ(status.method, "POST");
    EXPECT_EQ(status.url.toEncoded(), "https://status.example/1/statuses/update.xml");
    EXPECT_EQ(status.body, "status=Fish+++chips+for+2%2B2+%3D+4+%E2%82%AC");
    EXPECT_TRUE(status.hasCredential());

    EXPECT_EQ(TranslateRequest(s, QStringLiteral("Guten Tag & äh?"), QStringLiteral("de"), QStringLiteral("en")).url.toEncoded(),
              "https://lang.example/ajax/services/language/translate?v=1.0&ie=UTF8&q=Guten+Tag+%26+%C3%A4h%3F&langpair=de%7Cen");
    // An empty source language leaves the pair starting with the encoded bar. The & and = in the
    // target are encoded, so they cannot start a second q.
    EXPECT_EQ(TranslateRequest(s, QStringLiteral("x"), QString(), QStringLiteral("en&q=y")).url.toEncoded(),
              "https://lang.example/ajax/services/language/translate?v=1.0&ie=UTF8&q=x&langpair=%7Cen%26q%3Dy");
    EXPECT_EQ(DetectRequest(s, QStringLiteral("Bonjour à tous")).url.toEncoded(),
              "https://lang.example/ajax/services/language/detect?v=1.0&ie=UTF8&q=Bonjour+%C3%A0+tous");
    EXPECT_FALSE(DetectRequest(s, QStringLiteral("x")).hasCredential());
}

TEST(WebServiceReplies, FieldsAreReadFromTheServicesReplyForms)
{
    EXPECT_EQ(ReadShortenReply("<?xml version=\"1.0\"?><response><status_code>200</status_code><status_txt>OK</status_txt>"
                               "<data><url>https://bit.ly/abc</url><hash>abc</hash></data></response>"),
              QStringLiteral("https://bit.ly/abc"));
    // A status code other than 200 gives an empty result even though a URL is present.
    EXPECT_EQ(ReadShortenReply("<response><status_code>500</status_code><data><url>https://bit.ly/abc</url></data></response>"),
              QString());
    EXPECT_EQ(ReadShortenReply("not xml"), QString());
    // A reply nested deeper than any document the program builds is no
    // answer, whatever prefix its names carry.
    for (const QByteArray& open : {QByteArray("<a>"), QByteArray("<y:c>")}) {
        QByteArray close = open;
        close.insert(1, '/');
        // A plain name and a prefixed one are each nested kXMLMaxDepth + 8 times inside url, so
        // the depth limit must count elements whatever their prefix.
        EXPECT_EQ(ReadShortenReply("<response><status_code>200</status_code><data><url>" + open.repeated(kXMLMaxDepth + 8) +
                                   "https://bit.ly/deep" + close.repeated(kXMLMaxDepth + 8) + "</url></data></response>")
                      .toStdString(),
                  "")
            << open.constData();
    }

    EXPECT_EQ(ReadTranslateReply(R"({"responseData": {"translatedText":"Guten \"Morgen\" \u00e4\/ok"}, "responseDetails": null, "responseStatus": 200})", true),
              QStringLiteral("Guten \"Morgen\" ä/ok"));
    // Without a source language the text ends where the detected language begins.
    EXPECT_EQ(ReadTranslateReply(R"({"responseData": {"translatedText":"Hallo","detectedSourceLanguage":"en"}, "responseStatus": 200})", false),
              QStringLiteral("Hallo"));
    // A null responseData with an error status gives an empty string, not the details text.
    EXPECT_EQ(ReadTranslateReply(R"({"responseData": null, "responseDetails": "invalid translation language pair", "responseStatus": 400})", true),
              QString());

    const DetectedLanguage d = ReadDetectReply(R"({"responseData": {"language":"fr","isReliable":false,"confidence":0.85}, "responseDetails": null, "responseStatus": 200})");
    EXPECT_EQ(d.language, QStringLiteral("fr"));
    EXPECT_FALSE(d.reliable);
    EXPECT_DOUBLE_EQ(d.confidence, 0.85);
    // A confidence that is not a number leaves it at 0 while isReliable is still read; a reply of
    // {} gives an empty language.
    const DetectedLanguage e = ReadDetectReply(R"({"responseData": {"language":"de","isReliable":true,"confidence":x}})");
    EXPECT_TRUE(e.reliable);
    EXPECT_EQ(e.confidence, 0);
    EXPECT_EQ(ReadDetectReply("{}").language, QString());
}

TEST(WebServiceRequests, ACredentialIsNeverSentOverPlainHttp)
{
    WebServiceSettings s;
    s.statusBase = QStringLiteral("http://status.example");
    s.shortenerBase = QStringLiteral("http://short.example");
    for (const WebRequest& r : {StatusRequest(s, QStringLiteral("me"), QStringLiteral("pw-9f"), QStringLiteral("x")),
                                 ShortenRequest(s, QStringLiteral("u"), QStringLiteral("me"), QStringLiteral("key-3c"))}) {
        bool called = false, ok = true;
        QString error;
        // The callback has already run when SendWebRequest returns, so the refusal comes before
        // any connection. Its message names HTTPS and leaves out both the password and the key.
        SendWebRequest(s, r, [&](bool o, const QString& e, const QByteArray&) { called = true, ok = o, error = e; });
        EXPECT_TRUE(called);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(QStringLiteral("HTTPS")));
        EXPECT_FALSE(error.contains(QStringLiteral("pw-9f")) || error.contains(QStringLiteral("key-3c")));
    }
}
