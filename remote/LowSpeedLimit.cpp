/*
 * Aborts a network reply whose bytes grow too slowly. The progress signals record the running
 * totals in a shared counter, and a timer owned by the reply compares the growth in each period
 * with a minimum.
 */
#include "remote/LowSpeedLimit.h"

#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace remote {

void LimitLowSpeed(QNetworkReply* reply, int timeoutMs)
{
    if (!reply || timeoutMs <= 0) return;
    struct Moved {
        qint64 down = 0, up = 0, atLastLook = 0;
    };
    auto moved = std::make_shared<Moved>();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [moved](qint64 received, qint64) {
        moved->down = received;
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [moved](qint64 sent, qint64) { moved->up = sent; });
    auto* timer = new QTimer(reply);
    timer->setInterval(timeoutMs);
    // The minimum growth per period: at 100 bytes per second over a 30000 ms period, fewer than
    // 3000 new bytes (up and down together) abort the reply.
    const qint64 least = kLowSpeedBytesPerSecond * timeoutMs / 1000;
    QObject::connect(timer, &QTimer::timeout, reply, [reply, moved, least] {
        if (reply->isFinished()) return;
        const qint64 now = moved->down + moved->up;
        if (now - moved->atLastLook < least) {
            reply->abort();
            return;
        }
        moved->atLastLook = now;
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

} // namespace remote
