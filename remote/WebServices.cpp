/*
 * Builds requests for the web services, sends them and reads their replies. The *Request functions
 * only fill a WebRequest (URL, method, body, user and password) using ServiceEncode.
 * SendWebRequest sends one through a shared Call that holds its own access manager, the settings,
 * the request, done and the current reply: attempt tries through the configured proxy first and,
 * when that fails or answers empty, once more without it. Redirects are judged by redirectRefusal,
 * answers are bounded by ReadShortAnswer, and the Read*Reply functions find their result in the
 * text by fixed markers, except the shortener's XML.
 */
#include "remote/WebServices.h"
#include "remote/NetworkSetup.h"
#include "remote/TransferTexts.h"
#include "store/PhraseXml.h"

#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <utility>

namespace {

QUrl serviceUrl(const QString& base, const QByteArray& pathAndQuery)
{
    QString b = base;
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return QUrl::fromEncoded(b.toUtf8() + pathAndQuery, QUrl::StrictMode);
}

// The text between the first start and the next end after it; empty when either is missing.
// between("a[b]c", "[", "]") gives "b".
QString between(const QString& text, const QString& start, const QString& end)
{
    const int at = text.indexOf(start);
    if (at < 0)
        return {};
    const int from = at + start.size();
    const int to = text.indexOf(end, from);
    return to < 0 ? QString() : text.mid(from, to - from);
}

} // namespace

// Percent-encodes the UTF-8 bytes: ASCII letters, digits and ' , - . _ stay, a blank is "+" or
// "%20", and each other byte becomes %XX in upper case, padded to two digits. "a&é" gives
// "a%26%C3%A9"; a line feed gives "%0A".
QByteArray ServiceEncode(const QString& text, bool plusForBlank)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '\'' || b == ','
            || b == '-' || b == '.' || b == '_')
            out += c;
        else if (b == ' ')
            out += plusForBlank ? "+" : "%20";
        else
            out += '%' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// CRLF is replaced before the lone CR and LF, so it becomes one blank, not two. "a\r\nb&c" gives
// "a+b+c".
QByteArray LineBreaksToPlus(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('&'), QLatin1Char(' '));
    return ServiceEncode(t, true);
}

QString UnescapeServiceText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar e = text.at(++i);
        switch (e.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'u': {
            bool ok = false;
            const ushort code = text.mid(i + 1, 4).toUShort(&ok, 16);
            if (ok && i + 4 < text.size()) {
                out += QChar(code);
                i += 4;
            } else {
                out += e;
            }
            break;
        }
        default: out += e; break; // \" \\ \/ and anything else: the character itself
        }
    }
    return out;
}

WebRequest ShortenRequest(const WebServiceSettings& s, const QString& longUrl, const QString& login, const QString& apiKey)
{
    WebRequest r;
    r.url = serviceUrl(s.shortenerBase, "/v3/shorten?login=" + ServiceEncode(login, true) + "&apiKey="
                                            + ServiceEncode(apiKey, true) + "&uri=" + ServiceEncode(longUrl, true)
                                            + "&format=xml");
    // Set only when a login or key goes into the URL; with both empty the request carries nothing
    // secret.
    r.carriesKey = !login.isEmpty() || !apiKey.isEmpty();
    return r;
}

WebRequest StatusRequest(const WebServiceSettings& s, const QString& user, const QString& password, const QString& text)
{
    WebRequest r;
    r.method = "POST";
    r.url = serviceUrl(s.statusBase, "/statuses/update.xml");
    // The status text goes plus-encoded in the body; user and password are sent by attempt as a
    // Basic Authorization header.
    r.body = "status=" + LineBreaksToPlus(text);
    r.user = user;
    r.password = password;
    return r;
}

WebRequest TranslateRequest(const WebServiceSettings& s, const QString& text, const QString& fromLang, const QString& toLang)
{
    WebRequest r;
    // The language codes go in as they are; a code is letters and "-" only,
    // so anything else in them is dropped rather than let it add a key.
    auto code = [](const QString& c) { return ServiceEncode(c, true); };
    r.url = serviceUrl(s.languageBase, "/ajax/services/language/translate?v=1.0&ie=UTF8&q=" + ServiceEncode(text, true)
                                           + "&langpair=" + code(fromLang) + "%7C" + code(toLang));
    return r;
}

WebRequest DetectRequest(const WebServiceSettings& s, const QString& text)
{
    WebRequest r;
    r.url = serviceUrl(s.languageBase, "/ajax/services/language/detect?v=1.0&ie=UTF8&q=" + ServiceEncode(text, true));
    return r;
}

QString ReadShortenReply(const QByteArray& reply)
{
    // A reply is text from outside: no document is built of one nested
    // deeper than the program's own files may be.
    QDomDocument doc;
    // Empty when the XML is nested too deep or does not parse; the URL is read only when
    // status_code is exactly "200" after trimming.
    if (!XMLNestingWithinLimit(reply) || !doc.setContent(reply))
        return {};
    const QDomElement root = doc.documentElement();
    if (root.firstChildElement(QStringLiteral("status_code")).text().trimmed() != QLatin1String("200"))
        return {};
    return root.firstChildElement(QStringLiteral("data")).firstChildElement(QStringLiteral("url")).text().trimmed();
}

QString ReadTranslateReply(const QByteArray& reply, bool fromLangGiven)
{
    const QString text = QString::fromUtf8(reply);
    // No JSON parser: the text after the marker up to the end marker is taken and unescaped;
    // without an end marker, the whole rest is taken.
    const QString marker = QStringLiteral("{\"translatedText\":\"");
    const int at = text.indexOf(marker);
    if (at < 0)
        return {};
    const QString rest = text.mid(at + marker.size());
    // The end marker depends on the request: after a given source language the object closes with
    // "\"},", otherwise detectedSourceLanguage follows the text.
    const QString end = fromLangGiven ? QStringLiteral("\"},") : QStringLiteral("\",\"detectedSourceLanguage\"");
    const int to = rest.indexOf(end);
    return UnescapeServiceText(to < 0 ? rest : rest.left(to));
}

DetectedLanguage ReadDetectReply(const QByteArray& reply)
{
    const QString text = QString::fromUtf8(reply);
    DetectedLanguage d;
    d.language = UnescapeServiceText(between(text, QStringLiteral("{\"responseData\": {\"language\":\""), QStringLiteral("\"")));
    const QString reliable = UnescapeServiceText(between(text, QStringLiteral("\"isReliable\":"), QStringLiteral(",")));
    // Reliable unless the field reads "false" in any case; a missing field counts as reliable.
    d.reliable = reliable.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    bool ok = false;
    // Read with "." whatever the locale says.
    const double c = UnescapeServiceText(between(text, QStringLiteral("\"confidence\":"), QStringLiteral("}"))).trimmed().toDouble(&ok);
    // Confidence is 0 when the field is missing or is not a number.
    d.confidence = ok ? c : 0;
    return d;
}

namespace {

// Shared by the cancel function and the handlers of each attempt; it lives as long as any of them
// holds it.
struct Call {
    // Its own access manager, so that the proxy of one call never changes
    // another's (or the program's).
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> network{
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }};
    WebServiceSettings settings;
    WebRequest request;
    std::function<void(bool, const QString&, const QByteArray&)> done;
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
    // Why this side stopped the call (a redirect not followed); empty while
    // it runs on.
    QString refused;
};

QString shownUrl(const QUrl& url)
{
    // Query and user info are removed: the shortener's key travels in the query.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
}

// Why a redirect of this request to `to` is not followed, empty when it is:
// never from HTTPS to anything else, never to another kind of address, and
// a request with a password or key only to the origin it was set up for.
QString redirectRefusal(const WebRequest& request, const QUrl& to)
{
    const QUrl& from = request.url;
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return QStringLiteral("the server redirected the request to %1, an address of another kind; it is not followed")
            .arg(shownUrl(to));
    if (from.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
        return QStringLiteral("the server redirected the request to %1, which is not secure; it is not followed")
            .arg(shownUrl(to));
    const auto origin = [](const QUrl& u) {
        const QString sc = u.scheme().toLower();
        return QStringLiteral("%1://%2:%3").arg(sc, u.host().toLower()).arg(u.port(sc == QLatin1String("https") ? 443 : 80));
    };
    // Only a request with a password or key is held to its origin; one without may be sent to
    // another server.
    if (request.hasCredential() && origin(from) != origin(to))
        return QStringLiteral("the server redirected the request to %1, another server; the password or key is sent "
                              "only to the address it is for, so the redirect is not followed")
            .arg(shownUrl(to));
    return {};
}

void attempt(const std::shared_ptr<Call>& call, bool viaProxy)
{
    const WebServiceSettings& s = call->settings;
    QNetworkRequest req(call->request.url);
    // Qt gives up after s.timeoutMs without data and ends the reply with OperationCanceledError.
    req.setTransferTimeout(s.timeoutMs);
    // Every redirect is judged here (redirectRefusal): Qt would copy the
    // credentials into a request to any server.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    remote::TrustExtraAuthorities(req, s.caCertificates);
    // The Basic header is set on this request alone, as base64 of "user:password".
    if (!call->request.user.isEmpty() || !call->request.password.isEmpty())
        req.setRawHeader("Authorization",
                         "Basic " + (call->request.user.toUtf8() + ':' + call->request.password.toUtf8()).toBase64());
    if (call->request.method == "POST")
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Only this request's proxy changes; the application's stays as it is.
    call->network->setProxy(viaProxy ? remote::HttpProxyOrNone(s.proxyHost, s.proxyPort, s.proxyUser, s.proxyPassword)
                                     : QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkReply* reply = call->request.method == "POST" ? call->network->post(req, call->request.body)
                                                          : call->network->get(req);
    call->reply = reply;
    // Each attempt starts with no refusal of its own.
    call->refused.clear();
    // A service's answer is a short text: one that grows past its bound
    // stops, never held (a runaway or hostile server could send gigabytes).
    remote::ReadShortAnswer(reply);
    // Under UserVerifiedRedirectPolicy Qt waits for redirectAllowed before following; the target
    // is resolved against the request's own URL, and a refusal is kept in refused and the reply
    // aborted.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [call, reply](const QUrl& to) {
        const QString why = redirectRefusal(call->request, call->request.url.resolved(to));
        if (why.isEmpty()) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        call->refused = why;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [call, reply, viaProxy] {
        // Deleted later first, so every path below frees the reply.
        reply->deleteLater();
        // After cancel, done is never called.
        if (call->cancelled)
            return;
        // The too-large mark is reported in place of the aborted transfer it caused.
        if (remote::ShortAnswerTooLarge(reply))
            call->refused = remote::ShortAnswerTooLargeText();
        // A redirect to an address Qt does not speak never reaches the check
        // of redirects: it is said as the refused redirect it is.
        if (call->refused.isEmpty() && reply->error() == QNetworkReply::ProtocolUnknownError) {
            const QUrl to = QUrl::fromEncoded(reply->rawHeader("Location"));
            if (!to.isEmpty())
                call->refused = redirectRefusal(call->request, call->request.url.resolved(to));
        }
        if (!call->refused.isEmpty()) {
            call->done(false,
                       QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(call->request.method),
                                                       shownUrl(call->request.url), call->refused),
                       {});
            return;
        }
        const QByteArray body = remote::ShortAnswerOf(reply);
        const bool failed = reply->error() != QNetworkReply::NoError;
        // Through the proxy, a failure or an empty answer leads to one retry without it; that
        // retry passes false, so there is no third. A refusal has returned before, so it is not
        // retried.
        if (viaProxy && (failed || body.isEmpty())) {
            attempt(call, false);
            return;
        }
        if (failed) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Cancel and refusals have returned above, so a cancelled operation here is Qt's
            // transfer time-out.
            QString why = reply->error() == QNetworkReply::OperationCanceledError
                            ? QStringLiteral("no answer in time")
                            : reply->errorString();
            if (status > 0)
                why += QStringLiteral(" (HTTP %1)").arg(status);
            // The body is passed along with the error, such as a service's error text.
            call->done(false, QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(call->request.method),
                                                              shownUrl(call->request.url), why),
                       body);
            return;
        }
        call->done(true, QString(), body);
    });
}

} // namespace

std::function<void()> SendWebRequest(const WebServiceSettings& settings,
                                     const WebRequest& request,
                                     std::function<void(bool ok, const QString& error, const QByteArray& reply)> done)
{
    // Checked before anything is sent: done is called at once, before this function returns, and
    // the returned cancel does nothing.
    if (request.hasCredential() && request.url.scheme() != QLatin1String("https")) {
        done(false,
             QStringLiteral("%1 is not an HTTPS address; a request with a password or key is sent only over HTTPS.")
                 .arg(request.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString()),
             {});
        return [] {};
    }
    auto call = std::make_shared<Call>();
    call->settings = settings;
    call->request = request;
    call->done = std::move(done);
    // The proxy is tried first only when a proxy host is set.
    attempt(call, !settings.proxyHost.isEmpty());
    return [call] {
        // cancelled is set before the abort, so the finished that the abort raises calls no done.
        call->cancelled = true;
        if (call->reply)
            call->reply->abort();
    };
}
