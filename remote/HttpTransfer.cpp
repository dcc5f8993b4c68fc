#include "remote/HttpTransfer.h"
#include "foundation/DelphiFormat.h"
#include "remote/NetworkSetup.h"

#include <QDateTime>
#include <QTimeZone>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

double utcToDayNumber(const QDateTime& t)
{
    return t.isValid() ? UtcToDayNumber(t) : 0;
}

QString forLog(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
}

struct Download {
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> network{
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }};
    QPointer<QNetworkReply> reply;
    store::IRemoteTransfer::Done done;
    bool finished = false;
    QString refusal;
};

} // namespace

QUrl THttpTransfer::UrlFromLocation(const QString& location)
{
    QString text = location.trimmed();
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
    // Tolerant parsing keeps "&" and "?"-free paths as they are and encodes
    // everything else as UTF-8 on the wire.
    return QUrl(text, QUrl::TolerantMode);
}

store::IRemoteTransfer::Cancel THttpTransfer::download(int, const QString& location, double knownDate, Done done,
                                                       Progress progress)
{
    const QUrl url = UrlFromLocation(location);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        store::TransferResult r;
        r.error = QStringLiteral("%1 is not a web address").arg(location);
        done(r);
        return [] {};
    }
    auto call = std::make_shared<Download>();
    call->done = std::move(done);
    const THttpTransferSettings s = m_settings;

    QNetworkRequest req(url);
    req.setTransferTimeout(s.timeoutMs);
    req.setMaximumRedirectsAllowed(s.maxRedirects);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    remote::TrustExtraAuthorities(req, s.caCertificates);
    if (knownDate > 0)
        req.setHeader(QNetworkRequest::IfModifiedSinceHeader,
                      DayNumberToUtc(knownDate));
    call->network->setProxy(remote::HttpProxyOrNone(s.proxyHost, s.proxyPort, s.proxyUser, s.proxyPassword));

    QNetworkReply* reply = call->network->get(req);
    call->reply = reply;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [call, reply](const QUrl& target) {
        // Never away from https, and never to plain http at all.
        if (target.scheme() != QLatin1String("https")) {
            call->refusal = QStringLiteral("redirected to %1, which is not an https address").arg(forLog(target));
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    if (progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [call, progress](qint64 received, qint64 total) {
                             if (!call->finished) progress(received, total);
                         });
    QObject::connect(reply, &QNetworkReply::finished, reply, [call, reply, url] {
        reply->deleteLater();
        if (call->finished) return;
        call->finished = true;
        store::TransferResult r;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!call->refusal.isEmpty()) {
            r.error = QStringLiteral("%1: %2").arg(forLog(url), call->refusal);
        } else if (status == 304) {
            r.notModified = true;
        } else if (reply->error() != QNetworkReply::NoError) {
            r.notFound = status == 404 || status == 410;
            // Qt's own text names the whole address, password included.
            QString why;
            if (status > 0)
                why = QStringLiteral("HTTP %1 %2").arg(status).arg(
                    QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
            else if (reply->error() == QNetworkReply::OperationCanceledError)
                why = QStringLiteral("no answer in time");
            else
                why = reply->errorString().replace(url.toString(), forLog(url));
            r.error = QStringLiteral("%1: %2").arg(forLog(url), why);
        } else if (reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(QLatin1String("text/html"),
                                                                                       Qt::CaseInsensitive)) {
            // An error or login page in place of the file.
            r.error = QStringLiteral("%1: the server sent a web page, not a phrase file").arg(forLog(url));
        } else {
            r.ok = true;
            // Redirects go only to https, so the final address tells.
            r.protocol = reply->url().scheme().toUpper();
            r.data = reply->readAll();
            r.date = utcToDayNumber(reply->header(QNetworkRequest::LastModifiedHeader).toDateTime());
        }
        auto done = std::move(call->done);
        done(r);
    });
    return [call] {
        if (call->finished) return;
        call->finished = true;
        call->done = nullptr;
        if (call->reply) call->reply->abort();
    };
}

store::IRemoteTransfer::Cancel THttpTransfer::upload(int, const QString& location, const QByteArray&, double, Done done)
{
    store::TransferResult r;
    r.error = QStringLiteral("%1: a file at a web address is read-only").arg(forLog(UrlFromLocation(location)));
    done(r);
    return [] {};
}
