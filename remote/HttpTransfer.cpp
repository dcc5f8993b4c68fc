#include "remote/HttpTransfer.h"
#include "remote/LowSpeedLimit.h"
#include "remote/DownloadFile.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SecretStore.h"
#include "foundation/StringParsing.h"
#include "remote/NetworkSetup.h"
#include "remote/TransferTexts.h"
#include "store/StoreInterfaces.h"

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
    std::shared_ptr<remote::DownloadFile> body = std::make_shared<remote::DownloadFile>();
    store::IRemoteTransfer::Done done;
    bool finished = false;
    QString refusal;
};

} // namespace

QUrl HttpTransfer::UrlFromLocation(const QString& location)
{
    QString text = location.trimmed();
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
    // Tolerant parsing keeps "&" and "?"-free paths as they are and encodes
    // everything else as UTF-8 on the wire.
    return QUrl(text, QUrl::TolerantMode);
}

store::IRemoteTransfer::Cancel HttpTransfer::download(int, const QString& location, double knownDate, Done done,
                                                       Progress progress)
{
    // A password still in the location (an older list of files) is read by
    // the same rule as everywhere, whatever it holds ("#", "?", "@", "/").
    QString password;
    QUrl url = UrlFromLocation(WebLocationWithoutPassword(location, &password));
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        store::TransferResult r;
        r.error = store::translate(7315);
        done(r);
        return [] {};
    }
    // The password of a login lives in the secret store; a location may
    // still carry one from an older list of files.
    const QString user = url.userName(QUrl::FullyDecoded);
    if (!user.isEmpty() && password.isEmpty()) {
        QString why;
        ISecretStore* secrets = SecretStore();
        if (const std::optional<QString> secret =
                secrets ? secrets->ReadSecret(WebSecretName(location), &why) : std::nullopt)
            password = *secret;
    }
    // The login goes in UTF-8 (Qt's own would send Latin-1), and so only to
    // the server it is for: a redirect to another one is not followed.
    const QUrl origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setUserInfo(QString());
    auto call = std::make_shared<Download>();
    call->done = std::move(done);
    const HttpTransferSettings s = m_settings;

    QNetworkRequest req(url);
    req.setTransferTimeout(s.timeoutMs);
    req.setMaximumRedirectsAllowed(s.maxRedirects);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    remote::TrustExtraAuthorities(req, s.caCertificates);
    const bool login = !user.isEmpty();
    if (login) req.setRawHeader("Authorization", "Basic " + (user.toUtf8() + ':' + password.toUtf8()).toBase64());
    if (knownDate > 0)
        req.setHeader(QNetworkRequest::IfModifiedSinceHeader,
                      DayNumberToUtc(knownDate));
    call->network->setProxy(remote::HttpProxyOrNone(s.proxyHost, s.proxyPort, s.proxyUser, s.proxyPassword));

    QNetworkReply* reply = call->network->get(req);
    call->reply = reply;
    remote::LimitLowSpeed(reply, s.timeoutMs);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [call, reply, login, origin](const QUrl& target) {
        // Never away from https, and never to plain http at all.
        if (target.scheme() != QLatin1String("https")) {
            call->refusal = remote::InsecureRedirectText(forLog(target));
            reply->abort();
            return;
        }
        // The same server: its host, and its port (http's own becoming https's).
        const auto portOf = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("http") ? 80 : 443); };
        const bool sameServer = target.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
                                (portOf(target) == portOf(origin) || (origin.port() == -1 && target.port() == -1));
        if (login && !sameServer) {
            call->refusal = store::translate(8735, {forLog(target)});
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    // Written to a file as it comes; never more than a phrase file on disk
    // may hold, and refused as soon as the answer says or shows that it is
    // larger.
    remote::StreamDownload(reply, call->body, [call](const QString& why) { call->refusal = why; });
    if (progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [call, progress](qint64 received, qint64 total) {
                             if (!call->finished) progress(received, total);
                         });
    QObject::connect(reply, &QNetworkReply::finished, reply, [call, reply] {
        reply->deleteLater();
        if (call->finished) return;
        call->finished = true;
        // The errors say what happened in the user's words; the file that
        // shows them names the location.
        store::TransferResult r;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (call->refusal.isEmpty() && reply->error() == QNetworkReply::NoError && !remote::DrainDownload(reply, *call->body))
            call->refusal = call->body->tooLarge() ? remote::TooLargeText() : call->body->error();
        if (!call->refusal.isEmpty()) {
            r.error = call->refusal;
        } else if (status == 304) {
            r.notModified = true;
        } else if (const QString why = remote::NetworkProblemText(reply); !why.isEmpty()) {
            r.notFound = status == 404 || status == 410;
            r.error = why;
        } else if (reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(QLatin1String("text/html"),
                                                                                       Qt::CaseInsensitive)) {
            // An error or login page in place of the file.
            r.error = remote::WebPageText();
        } else {
            // Redirects go only to https, so the final address tells.
            r.protocol = reply->url().scheme().toUpper();
            r.body = call->body->finish();
            r.ok = r.body != nullptr;
            if (!r.ok) r.error = call->body->error();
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

store::IRemoteTransfer::Cancel HttpTransfer::upload(int, const QString& location, const QByteArray&, double, Done done)
{
    store::TransferResult r;
    (void)location;
    r.error = store::translate(7316);
    done(r);
    return [] {};
}
