#pragma once
// What every Qt Network client of this library sets up the same way: the
// extra certificate authorities of its settings and its HTTP proxy.
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QString>

class QNetworkRequest;

namespace remote {

// Trusts the given authorities besides the system's for this request;
// nothing changes when there are none.
void TrustExtraAuthorities(QNetworkRequest& request, const QList<QSslCertificate>& authorities);

// The HTTP proxy at host:port with its account; no proxy at all when host is
// empty.
QNetworkProxy HttpProxyOrNone(const QString& host, int port, const QString& user, const QString& password);

} // namespace remote
