/*
 * Sets up each Qt Network request the same way (extra certificate authorities, an HTTP proxy or
 * none) and bounds a short answer. The bytes read so far, the too-large mark and the limit are
 * kept as dynamic properties of the reply itself, so the three short-answer functions share no
 * state besides the reply. ReadShortAnswer must be connected before data arrives; ShortAnswerOf
 * also takes what is still buffered after finished.
 */
#include "remote/NetworkSetup.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace remote {

void TrustExtraAuthorities(QNetworkRequest& request, const QList<QSslCertificate>& authorities)
{
    if (authorities.isEmpty()) return;
    // Starting from the default configuration keeps the system's authorities trusted; the given
    // ones are added, not substituted.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(authorities);
    request.setSslConfiguration(ssl);
}

QNetworkProxy HttpProxyOrNone(const QString& host, int port, const QString& user, const QString& password)
{
    if (host.isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port), user, password);
}

namespace {
constexpr char kAnswer[] = "kestrova.answer";
constexpr char kTooLarge[] = "kestrova.tooLarge";
constexpr char kLimit[] = "kestrova.answerLimit";

// Takes what arrived; past the bound the reply stops.
void takeShortAnswer(QNetworkReply* reply)
{
    if (reply->property(kTooLarge).toBool()) return;
    QByteArray kept = reply->property(kAnswer).toByteArray();
    const QVariant limit = reply->property(kLimit);
    // The check comes before reading: with the default limit of 1,048,576, 1,000,000 kept and
    // 100,000 available, the sum passes the bound, so the kept bytes are dropped and the reply is
    // aborted unread.
    if (kept.size() + reply->bytesAvailable() > (limit.isValid() ? limit.toLongLong() : kMaxShortAnswer)) {
        reply->setProperty(kTooLarge, true);
        reply->setProperty(kAnswer, QByteArray());
        reply->abort();
        return;
    }
    kept += reply->readAll();
    reply->setProperty(kAnswer, kept);
}
} // namespace

void ReadShortAnswer(QNetworkReply* reply, qint64 maxBytes)
{
    reply->setProperty(kLimit, maxBytes);
    // Caps Qt's own buffer between readyRead calls, so only kept bytes grow.
    reply->setReadBufferSize(64 * 1024);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { takeShortAnswer(reply); });
}

QByteArray ShortAnswerOf(QNetworkReply* reply)
{
    if (reply->isOpen() && reply->bytesAvailable() > 0) takeShortAnswer(reply);
    return reply->property(kAnswer).toByteArray();
}

bool ShortAnswerTooLarge(const QNetworkReply* reply)
{
    return reply->property(kTooLarge).toBool();
}

} // namespace remote
