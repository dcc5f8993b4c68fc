#include "remote/NetworkSetup.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

namespace remote {

void TrustExtraAuthorities(QNetworkRequest& request, const QList<QSslCertificate>& authorities)
{
    if (authorities.isEmpty()) return;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(authorities);
    request.setSslConfiguration(ssl);
}

QNetworkProxy HttpProxyOrNone(const QString& host, int port, const QString& user, const QString& password)
{
    if (host.isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port), user, password);
}

} // namespace remote
