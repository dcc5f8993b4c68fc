/*
 * Fetches a page only to learn whether it loads. A shared State holds the access manager, the
 * reply and two flags seen by the data handler, the time-out timer, the finished handler and the
 * returned cancel function. The content is read and dropped as it comes. done is called at most
 * once, from finished, and not at all when cancel has set ended first.
 */
#include "remote/PageWaiter.h"
#include "remote/NetworkSetup.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

std::function<void()> FetchUntilLoaded(const WebServiceSettings& settings, const QString& url, qint64 timeoutMs,
                                       std::function<void(bool loaded, const QString& error)> done)
{
    struct State {
        // deleteLater lets State go even while a lambda holding it runs inside a signal of this
        // manager's reply.
        std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> network{
            new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }};
        QPointer<QNetworkReply> reply;
        bool ended = false, timedOut = false;
    };
    auto state = std::make_shared<State>();
    if (!settings.proxyHost.isEmpty())
        state->network->setProxy(remote::HttpProxyOrNone(settings.proxyHost, settings.proxyPort, settings.proxyUser,
                                                         settings.proxyPassword));
    QNetworkRequest req(QUrl::fromUserInput(url));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // 0 switches off Qt's own transfer time-out; the only limit is timeoutMs through the timer
    // below.
    req.setTransferTimeout(0);
    remote::TrustExtraAuthorities(req, settings.caCertificates);
    QNetworkReply* reply = state->network->get(req);
    state->reply = reply;
    // Only the end of the page counts, never its content: what comes is
    // dropped as it comes, so Qt holds no more than its small buffer.
    reply->setReadBufferSize(256 * 1024);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply] {
        char scrap[64 * 1024];
        while (reply->read(scrap, sizeof scrap) > 0) {
        }
    });
    if (timeoutMs > 0) {
        // The timer is parented to the reply, so it goes away with it; timedOut tells finished
        // that this abort came from the time-out.
        QTimer::singleShot(std::chrono::milliseconds(timeoutMs), reply, [state] {
            state->timedOut = true;
            if (state->reply)
                state->reply->abort();
        });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, done, timeoutMs] {
        reply->deleteLater();
        // ended is set by the cancel function, so a finished caused by its abort calls no done,
        // and a second finished calls none either.
        if (state->ended)
            return;
        state->ended = true;
        if (state->timedOut) {
            done(false, QStringLiteral("the page did not load within %1 ms").arg(timeoutMs));
            return;
        }
        // Any HTTP answer means the page has loaded (an error page too).
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || reply->error() == QNetworkReply::NoError)
            done(true, QString());
        else
            done(false, reply->errorString());
    });
    // Cancel marks ended before aborting, so the finished that the abort raises returns silently.
    return [state] {
        state->ended = true;
        if (state->reply)
            state->reply->abort();
    };
}
