#pragma once
// Request signing and reply reading of the Dropbox client: OAuth 1.0 with
// HMAC-SHA1, the service's dates, paths and form-encoded token replies.
// Pure functions, safe from any thread.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace dropbox {

// RFC 3986 percent-encoding of the UTF-8 bytes: letters, digits, "-", ".",
// "_" and "~" stay, every other byte becomes "%XX".
QByteArray Encode(const QString& text);

// The consumer (the program) and a token (request or access); an empty
// token key signs with the consumer alone.
struct Credentials {
    QString consumerKey, consumerSecret;
    QString token, tokenSecret;
};

using Params = QList<QPair<QString, QString>>;

// The OAuth parameters of one request, without the signature, in name order.
Params OAuthParams(const Credentials& c, const QString& nonce, qint64 timestamp);
// The signature base string: method, the encoded address without its query
// and the encoded parameter list (the address's query and params together,
// sorted by name and value).
QByteArray BaseString(const QByteArray& method, const QUrl& url, const Params& params);
// Base64 of HMAC-SHA1 of the base string under the encoded secrets joined by "&".
QString Signature(const QByteArray& baseString, const QString& consumerSecret, const QString& tokenSecret);
// The address with the OAuth parameters and the signature added to its query.
QUrl SignedUrl(const QByteArray& method, const QUrl& url, const Credentials& c, const QString& nonce,
               qint64 timestamp);
// A fresh random nonce (never repeats within a second, unlike a clock digest).
QString NewNonce();

// A Dropbox path as it goes into an address: UTF-8 percent-encoded, "/" kept.
QByteArray EncodePath(const QString& path);

// "Tue, 19 Jul 2011 21:55:38 +0000" as days since 1899-12-30 UTC; the zone
// offset is applied. 0 when the text is no such date.
double ParseDate(const QString& text);

// "a=1&b=2" (values percent-decoded) as a table.
QHash<QString, QString> ParseForm(const QByteArray& reply);

} // namespace dropbox
