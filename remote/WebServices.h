#pragma once
// Clients of the web services that macros call: a URL shortener (API v3,
// XML replies), a status-update service with basic authentication, and a
// translation and language-detection service (JSON replies, AJAX language
// API v1.0). Paths, query keys and reply fields are fixed; the hosts are
// settings. Anything that carries a credential goes over HTTPS only, with
// the server's certificate checked.
//
// The request builders and reply readers are plain functions; the calls run
// on Qt Network in the thread that starts them and answer through a
// callback there.
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

struct WebServiceSettings {
    // Base addresses (scheme, host, optional port and path prefix).
    QString shortenerBase = QStringLiteral("https://api-ssl.bitly.com");
    QString statusBase = QStringLiteral("https://api.twitter.com/1");
    QString languageBase = QStringLiteral("https://ajax.googleapis.com");
    int timeoutMs = 30000;
    // The program's proxy: tried first when a host is set; an empty or
    // failed answer through it is followed by one direct attempt.
    QString proxyHost;
    int proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;
    // Extra certificate authorities besides the system's (private servers, tests).
    QList<QSslCertificate> caCertificates;
};

struct WebRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;     // form body of a POST
    QString user;        // basic authentication, sent with the first request
    QString password;
    bool hasCredential() const { return !user.isEmpty() || !password.isEmpty() || carriesKey; }
    bool carriesKey = false; // a key inside the address
};

// Percent-encoding of the services: the UTF-8 bytes; ASCII letters, digits,
// "'", ",", "-", ".", "_" as they are; a blank as "+" (plusForBlank) or
// "%20"; every other byte as "%" and two upper-case hexadecimal digits.
QByteArray ServiceEncode(const QString& text, bool plusForBlank);
// A form value of a status: CR LF, LF, CR, "&" and blanks become "+", the
// rest is encoded as ServiceEncode.
QByteArray LineBreaksToPlus(const QString& text);
// The text of a JSON string body (backslash escapes and \uXXXX).
QString UnescapeServiceText(const QString& text);

WebRequest ShortenRequest(const WebServiceSettings& s, const QString& longUrl, const QString& login, const QString& apiKey);
WebRequest StatusRequest(const WebServiceSettings& s, const QString& user, const QString& password, const QString& text);
WebRequest TranslateRequest(const WebServiceSettings& s, const QString& text, const QString& fromLang, const QString& toLang);
WebRequest DetectRequest(const WebServiceSettings& s, const QString& text);

// Empty when the reply has no status 200 or no address, or is nested
// deeper than the program reads any XML (kXMLMaxDepth).
QString ReadShortenReply(const QByteArray& reply);
QString ReadTranslateReply(const QByteArray& reply, bool fromLangGiven);
struct DetectedLanguage {
    QString language;
    bool reliable = false;
    double confidence = 0;
};
DetectedLanguage ReadDetectReply(const QByteArray& reply);

// Sends a request: through the proxy first when one is set, then directly
// when that gave no reply. done(ok, error, reply) once, unless cancelled
// first. A request with a credential to a non-HTTPS address fails without
// being sent. Returns the cancel function.
std::function<void()> SendWebRequest(const WebServiceSettings& settings,
                                     const WebRequest& request,
                                     std::function<void(bool ok, const QString& error, const QByteArray& reply)> done);
