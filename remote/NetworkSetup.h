#pragma once
// What every Qt Network client of this library sets up the same way: the
// extra certificate authorities of its settings and its HTTP proxy.
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QString>

class QNetworkReply;
class QNetworkRequest;

namespace remote {

// Trusts the given authorities besides the system's for this request;
// nothing changes when there are none.
void TrustExtraAuthorities(QNetworkRequest& request, const QList<QSslCertificate>& authorities);

// The HTTP proxy at host:port with its account; no proxy at all when host is
// empty.
QNetworkProxy HttpProxyOrNone(const QString& host, int port, const QString& user, const QString& password);

// The most a short answer (a web service's text, Dropbox's metadata and
// tokens) may be: such an answer is a few kilobytes.
constexpr qint64 kMaxShortAnswer = qint64(1) << 20;
// Reads the reply's answer as it comes, kept with the reply, at most
// maxBytes: one that grows past them is aborted at once and counts as too
// large. Qt holds no more than a small buffer meanwhile.
void ReadShortAnswer(QNetworkReply* reply, qint64 maxBytes = kMaxShortAnswer);
// The answer read so far and the rest that came (empty for one too large).
QByteArray ShortAnswerOf(QNetworkReply* reply);
bool ShortAnswerTooLarge(const QNetworkReply* reply);

} // namespace remote
