#pragma once
// Phrase files at a web address, on Qt Network: downloads run in the
// background with a time-out and progress, certificates and host names are
// checked, and a redirect is followed only to an https address.
#include "store/RemoteTransfer.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

struct HttpTransferSettings {
    int timeoutMs = 30000;
    int maxRedirects = 2;
    // Extra trusted certificates (a company's own authority, tests).
    QList<QSslCertificate> caCertificates;
    QString proxyHost;
    int proxyPort = 80;
    QString proxyUser, proxyPassword;
};

class HttpTransfer : public store::IRemoteTransfer {
public:
    explicit HttpTransfer(HttpTransferSettings settings = {}) : m_settings(std::move(settings)) {}
    // Each download takes a copy: changing them affects only later downloads.
    void setSettings(const HttpTransferSettings& s) { m_settings = s; }

    bool handles(int locationType) const override { return locationType == 2; }
    Cancel download(int locationType, const QString& location, double knownDate, Done done,
                    Progress progress = {}) override;
    // A web server takes no uploads; answers an error.
    Cancel upload(int locationType, const QString& location, const QByteArray& data, double expectedDate,
                  Done done) override;

    // The address of a location text: without a scheme https is taken, and
    // characters outside URLs are sent as percent-encoded UTF-8 ("Q&A.wqx"
    // stays that file name).
    static QUrl UrlFromLocation(const QString& location);

private:
    HttpTransferSettings m_settings;
};
