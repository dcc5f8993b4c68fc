#pragma once
// Qt's transfer time-out counts only silence: a server that sends a byte
// now and then would hold a request for ever. LimitLowSpeed ends a request
// whose data (up or down) moves slower than kLowSpeedBytesPerSecond on
// average over a whole time-out; it then fails as a time-out
// (QNetworkReply::OperationCanceledError, said as "did not answer in time").
#include <QtGlobal>

class QNetworkReply;

namespace remote {

constexpr qint64 kLowSpeedBytesPerSecond = 100;

// Watches `reply` from now on, in periods of `timeoutMs` (nothing when 0 or less).
void LimitLowSpeed(QNetworkReply* reply, int timeoutMs);

} // namespace remote
