#pragma once
// The small HTTPS Dropbox service (tests/fixtures/servers/dropbox_api.py) on
// 127.0.0.1 with a certificate of its own, and client settings that reach
// and trust it. Its files live in <folder>/box.
#include "remote/DropboxTransfer.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TestCertificate.h"

#include <QDir>
#include <QSslCertificate>
#include <memory>

class DropboxTestServer {
public:
    // Makes the certificate in folder.
    explicit DropboxTestServer(const QString& folder) : m_folder(folder)
    {
        if (testsupport::MakeTestCertificate(folder)) ca = QSslCertificate::fromPath(folder + QStringLiteral("/cert.pem"));
    }
    // extra: more arguments of the service ("--token", "KEY:SECRET").
    bool start(const QStringList& extra = {})
    {
        if (ca.isEmpty() || !QDir().mkpath(box())) return false;
        m_server = std::make_unique<testsupport::ScriptServer>(
            QStringLiteral("dropbox_api.py"),
            QStringList{QStringLiteral("--root"), box(), QStringLiteral("--cert"), m_folder + QStringLiteral("/cert.pem"),
                        QStringLiteral("--key"), m_folder + QStringLiteral("/key.pem")}
                + extra);
        return m_server->ok();
    }
    void stop() { m_server.reset(); }
    DropboxSettings settings(int timeoutMs = 5000) const
    {
        DropboxSettings s;
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(m_server ? m_server->port() : 1);
        s.apiHost = s.contentHost = s.webHost = base;
        s.caCertificates = ca;
        s.timeoutMs = timeoutMs;
        s.consentTimeoutMs = 5000;
        return s;
    }
    // A file of the application's folder in the service.
    QString box(const QString& name = {}) const
    {
        return m_folder + QStringLiteral("/box") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    // The requests the service saw, one "METHOD PATH" a line; "BAD" marks a
    // refused signature, timestamp or nonce.
    QByteArray requests() const
    {
        QFile f(box(QStringLiteral(".requests")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QList<QSslCertificate> ca;

private:
    QString m_folder;
    std::unique_ptr<testsupport::ScriptServer> m_server;
};
