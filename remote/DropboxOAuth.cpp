/*
 * Signs Dropbox requests with OAuth 1.0 HMAC-SHA1 and reads the service's replies. SignedUrl
 * chains the others: OAuthParams builds the protocol parameters, BaseString merges them with the
 * address's own query into the canonical string, Signature computes an HMAC over that string, and
 * the parameters and signature are then appended to the query. The nonce, path, date and form
 * helpers stand alone, and no function keeps state between calls.
 */
#include "remote/DropboxOAuth.h"
#include "foundation/DelphiFormat.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <algorithm>

namespace dropbox {

QByteArray Encode(const QString& text)
{
    // QUrl's unreserved set is exactly RFC 3986's.
    return QUrl::toPercentEncoding(text);
}

Params OAuthParams(const Credentials& c, const QString& nonce, qint64 timestamp)
{
    Params p;
    p << qMakePair(QStringLiteral("oauth_consumer_key"), c.consumerKey)
      << qMakePair(QStringLiteral("oauth_nonce"), nonce)
      << qMakePair(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1"))
      << qMakePair(QStringLiteral("oauth_timestamp"), QString::number(timestamp));
    // An empty token leaves oauth_token out entirely, so a request is signed with the consumer
    // alone. The list stays in name order because oauth_token sorts between oauth_timestamp and
    // oauth_version.
    if (!c.token.isEmpty()) p << qMakePair(QStringLiteral("oauth_token"), c.token);
    p << qMakePair(QStringLiteral("oauth_version"), QStringLiteral("1.0"));
    return p;
}

QByteArray BaseString(const QByteArray& method, const QUrl& url, const Params& params)
{
    QList<QPair<QByteArray, QByteArray>> all;
    for (const auto& [name, value] : params)
        all.append({Encode(name), Encode(value)});
    // Parameters already in the address's query take part too.
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        all.append({Encode(name), Encode(value)});
    // The pairs are sorted on their encoded bytes, first by name and then by value. Duplicate
    // names are all kept and ordered by value.
    std::sort(all.begin(), all.end());
    QByteArray normalised;
    for (const auto& [name, value] : all) {
        if (!normalised.isEmpty()) normalised += '&';
        normalised += name + '=' + value;
    }
    // The address as sent, without query and fragment; the path stays in
    // the percent-encoded form it travels in.
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    if (base.port() == defaultPort) base.setPort(-1);
    const QByteArray address = base.scheme().toLower().toLatin1() + "://" + base.host().toLower().toUtf8()
                             + (base.port() > 0 ? ":" + QByteArray::number(base.port()) : QByteArray())
                             + base.path(QUrl::FullyEncoded).toLatin1();
    return method + '&' + QUrl::toPercentEncoding(QString::fromLatin1(address)) + '&'
         + QUrl::toPercentEncoding(QString::fromLatin1(normalised));
}

QString Signature(const QByteArray& baseString, const QString& consumerSecret, const QString& tokenSecret)
{
    // Both secrets are encoded before they are joined. An empty token secret still leaves the "&",
    // so the key is the encoded consumer secret followed by "&".
    const QByteArray key = Encode(consumerSecret) + '&' + Encode(tokenSecret);
    return QString::fromLatin1(QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64());
}

QUrl SignedUrl(const QByteArray& method, const QUrl& url, const Credentials& c, const QString& nonce,
               qint64 timestamp)
{
    const Params params = OAuthParams(c, nonce, timestamp);
    const QString signature = Signature(BaseString(method, url, params), c.consumerSecret, c.tokenSecret);
    // The existing query keeps its encoded form. The server therefore receives the same items that
    // BaseString decoded and encoded again.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto& [name, value] : params)
        query += (query.isEmpty() ? "" : "&") + Encode(name) + '=' + Encode(value);
    // The signature goes last. Base64 can contain "+", "/" and "=", and Encode turns these into
    // %2B, %2F and %3D.
    query += "&oauth_signature=" + Encode(signature);
    QUrl signedUrl = url;
    signedUrl.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return signedUrl;
}

QString NewNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Sixteen random bytes as hex give a 32-character nonce.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QByteArray EncodePath(const QString& path)
{
    // "/" is passed as a character to keep, so path segments stay separated while spaces, "?", "#"
    // and non-ASCII bytes are encoded.
    return QUrl::toPercentEncoding(path, "/");
}

double ParseDate(const QString& text)
{
    const QDateTime t = QDateTime::fromString(text.trimmed(), Qt::RFC2822Date);
    // 0 means the date is unknown; callers compare dates only when they are positive.
    if (!t.isValid()) return 0;
    return UtcToDayNumber(t);
}

QHash<QString, QString> ParseForm(const QByteArray& reply)
{
    QHash<QString, QString> out;
    for (const QByteArray& pair : reply.trimmed().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // eq <= 0 skips pieces without "=" and pieces with an empty name, such as "flag" or "=x".
        // A later duplicate name replaces the earlier value.
        if (eq <= 0) continue;
        out.insert(QUrl::fromPercentEncoding(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return out;
}

} // namespace dropbox
