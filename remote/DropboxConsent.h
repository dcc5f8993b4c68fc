#pragma once
// The user's consent to the program's Dropbox access, given in the user's own
// browser: the program opens the consent page and listens on 127.0.0.1 for
// the browser's redirect back. Only a redirect to the exact callback path
// that carries the exact state value and request token counts; anything else
// is answered with an error page and the wait goes on until its time-out.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// Opens an address in the user's browser; tests replace it.
class IBrowserOpener {
public:
    virtual ~IBrowserOpener() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The desktop's browser (QDesktopServices).
class DesktopBrowser : public IBrowserOpener {
public:
    bool OpenUrl(const QUrl& url) override;
};

class DropboxConsent : public QObject {
public:
    // ok false: error says why (time-out, declined).
    using Done = std::function<void(bool ok, const QString& error)>;

    DropboxConsent();
    ~DropboxConsent() override;

    // Starts listening for the redirect of requestToken. False (and *error)
    // when no loopback port could be opened.
    bool Listen(const QString& requestToken, int timeoutMs, Done done, QString* error);
    // Where the consent page sends the browser: a loopback address with the
    // callback path and a fresh random state value.
    QUrl CallbackUrl() const;

    static QString CallbackPath() { return QStringLiteral("/kestrova/dropbox-consent"); }

private:
    void onConnection();
    void onRequest(QTcpSocket* socket);
    void finish(bool ok, const QString& error);

    std::unique_ptr<QTcpServer> m_server;
    QString m_token, m_state;
    Done m_done;
};
