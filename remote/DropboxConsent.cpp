/*
 * Waits on a loopback-only HTTP server for the browser's redirect after the user answers a consent
 * page, and reports once whether access was granted. Listen opens the server on a free port and
 * arms the overall timeout, and CallbackUrl gives the address to redirect to, carrying a random
 * state. onConnection accepts sockets, onRequest checks each request, and finish calls done once
 * and stops listening.
 */
#include "remote/DropboxConsent.h"

#include "foundation/Translator.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMaxRequest = 8192;
constexpr int kRequestTimeoutMs = 10000;

QString randomState()
{
    // Sixteen bytes from the system's secure generator, giving 32 hex characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

void answer(QTcpSocket* socket, int status, const QString& text)
{
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>"
                          + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    // Every status other than 200 is labelled Bad Request. Connection: close and
    // disconnectFromHost end the socket once the page has been written.
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Bad Request")
                          + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close"
                          + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

} // namespace

bool DesktopBrowser::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

DropboxConsent::DropboxConsent() = default;
DropboxConsent::~DropboxConsent() = default;

bool DropboxConsent::Listen(const QString& requestToken, int timeoutMs, Done done, QString* error)
{
    m_server = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port, and only the loopback address is bound.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        if (error) *error = m_server->errorString();
        m_server.reset();
        return false;
    }
    m_token = requestToken;
    m_state = randomState();
    m_done = std::move(done);
    connect(m_server.get(), &QTcpServer::newConnection, this, &DropboxConsent::onConnection);
    // The timer belongs to this object, so it cannot fire after the object is destroyed. Once a
    // result is in, the timer does nothing, because finish reports only once.
    QTimer::singleShot(timeoutMs, this, [this] { finish(false, QStringLiteral("no consent was given in time")); });
    return true;
}

QUrl DropboxConsent::CallbackUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // The port is 0 until Listen succeeds.
    url.setPort(m_server ? m_server->serverPort() : 0);
    url.setPath(CallbackPath());
    url.setQuery(QStringLiteral("state=") + m_state);
    return url;
}

void DropboxConsent::onConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // The answer page must still go out when the wait ends meanwhile.
        socket->setParent(nullptr);
        // A connection that never sends its request is dropped.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
    }
}

void DropboxConsent::onRequest(QTcpSocket* socket)
{
    // The bytes gathered so far live in the socket's dynamic property seen, and answered stops a
    // second reply to the same socket.
    if (socket->property("answered").toBool()) return;
    QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
    // A request over 8192 bytes in all is refused with the same page text as an unmatched one.
    if (seen.size() > kMaxRequest) {
        socket->setProperty("answered", true);
        answer(socket, 400, DefaultLanguageText(6566));
        return;
    }
    socket->setProperty("seen", seen);
    const qsizetype lineEnd = seen.indexOf("\r\n");
    // Nothing is judged until the blank line that ends the header has arrived.
    if (lineEnd < 0 || !seen.contains("\r\n\r\n")) return;
    socket->setProperty("answered", true);
    // "GET /path?query HTTP/1.1"
    const QList<QByteArray> parts = seen.left(lineEnd).split(' ');
    bool accepted = false;
    bool declined = false;
    if (parts.size() == 3 && parts[0] == "GET") {
        const QUrl target = QUrl::fromEncoded(parts[1], QUrl::StrictMode);
        const QUrlQuery query(target);
        // Exact matches only: a longer path, another state or another token
        // is someone else's request.
        accepted = target.isValid() && target.path() == CallbackPath()
                && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == m_state
                && query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded) == m_token
                && query.allQueryItemValues(QStringLiteral("state")).size() == 1
                && query.allQueryItemValues(QStringLiteral("oauth_token")).size() == 1;
        // not_approved=true on a matching request is a refusal by the user: the browser gets a 200
        // page, but finish reports failure.
        declined = accepted && query.queryItemValue(QStringLiteral("not_approved")) == QLatin1String("true");
    }
    if (!accepted) {
        answer(socket, 400, DefaultLanguageText(6566));
        return;
    }
    answer(socket, 200, DefaultLanguageText(declined ? 6567 : 6565));
    finish(!declined, declined ? QStringLiteral("the access was declined in the browser") : QString());
}

void DropboxConsent::finish(bool ok, const QString& error)
{
    // m_done is taken out first, so the timeout and any later request cannot report a second time.
    if (!m_done) return;
    auto done = std::move(m_done);
    m_done = nullptr;
    // No more redirects are taken once the answer is known.
    if (m_server) m_server->close();
    done(ok, error);
}
