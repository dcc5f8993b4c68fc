#include "app/SingleInstance.h"

#include "mainwindow/CommandLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>
#include <unistd.h>

QByteArray EncodeInstanceFrame(std::uint32_t code, const QString& text)
{
    QByteArray frame(8, Qt::Uninitialized);
    const std::uint32_t len = std::uint32_t(text.size()) * 2;
    qToLittleEndian<std::uint32_t>(code, frame.data());
    qToLittleEndian<std::uint32_t>(len, frame.data() + 4);
    frame.reserve(8 + len);
    for (QChar c : text) {
        char b[2];
        qToLittleEndian<std::uint16_t>(c.unicode(), b);
        frame.append(b, 2);
    }
    return frame;
}

TInstanceFrameReader::Result TInstanceFrameReader::Feed(QByteArray& buffer, std::uint32_t* code, QString* text)
{
    if (buffer.size() < 8)
        return NeedMore;
    const std::uint32_t c = qFromLittleEndian<std::uint32_t>(buffer.constData());
    const std::uint32_t len = qFromLittleEndian<std::uint32_t>(buffer.constData() + 4);
    if (len > kMaxInstanceFrameBytes || (len & 1u))
        return Bad;
    if (std::uint64_t(buffer.size()) < 8ull + len)
        return NeedMore;
    QString t(qsizetype(len / 2), Qt::Uninitialized);
    const char* p = buffer.constData() + 8;
    for (std::uint32_t i = 0; i < len / 2; ++i)
        t[i] = QChar(qFromLittleEndian<std::uint16_t>(p + 2 * i));
    buffer.remove(0, 8 + len);
    *code = c;
    *text = t;
    return Frame;
}

TInstanceNames TInstanceNames::ForFolder(const QString& folder)
{
    TInstanceNames n;
    n.lockFile = folder + QStringLiteral("/Kestrova.lock");
    n.socketPath = folder + QStringLiteral("/Kestrova.sock");
    return n;
}

TInstanceNames TInstanceNames::Default()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/kestrova-") + QString::number(getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return ForFolder(dir);
}

TInstanceServer::TInstanceServer(const TInstanceNames& names, QObject* parent)
    : QObject(parent), names_(names)
{
}

TInstanceServer::~TInstanceServer()
{
    if (server_)
        server_->close();
}

bool TInstanceServer::Start()
{
    return TryLock() && Listen();
}

bool TInstanceServer::TryLock()
{
    if (lock_)
        return true;
    lock_ = std::make_unique<QLockFile>(names_.lockFile);
    lock_->setStaleLockTime(0); // stale only when its process is gone
    if (!lock_->tryLock(0)) {
        error_ = QStringLiteral("another instance is running");
        lock_.reset();
        return false;
    }
    return true;
}

bool TInstanceServer::Listen()
{
    if (!lock_)
        return false;
    if (server_)
        return server_->isListening();
    // We hold the lock: a socket left by a crashed instance is ours to remove.
    QLocalServer::removeServer(names_.socketPath);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(names_.socketPath)) {
        error_ = server_->errorString();
        return false; // still the first instance, only unreachable for others
    }
    connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::onConnection);
    return true;
}

void TInstanceServer::onConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setProperty("buffer", QByteArray());
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        if (socket->bytesAvailable())
            onReadyRead(socket);
    }
}

void TInstanceServer::onReadyRead(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    TInstanceFrameReader reader;
    for (;;) {
        std::uint32_t code = 0;
        QString text;
        const auto r = reader.Feed(buffer, &code, &text);
        if (r == TInstanceFrameReader::NeedMore)
            break;
        if (r == TInstanceFrameReader::Bad) {
            socket->abort();
            return;
        }
        // Answer first for a close request: the handler may end the program.
        if (code == icShutdown || code == icClose) {
            socket->write("\x01", 1);
            socket->flush();
        }
        Q_EMIT requestReceived(code, text);
        if (code != icShutdown && code != icClose && socket->state() == QLocalSocket::ConnectedState) {
            socket->write("\x01", 1);
            socket->flush();
        }
    }
    if (socket->state() == QLocalSocket::ConnectedState)
        socket->setProperty("buffer", buffer);
}

bool SendToRunningInstance(const TInstanceNames& names, std::uint32_t code, const QString& text, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(names.socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(EncodeInstanceFrame(code, text));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
           && t.elapsed() < timeoutMs)
        socket.waitForReadyRead(int(timeoutMs - t.elapsed()));
    return true;
}

bool ForwardToRunningInstance(const TInstanceNames& names, const QStringList& args)
{
    const TForwardRequest r = ClassifySecondInstanceArgs(args);
    if (r.shutdown) {
        if (!SendToRunningInstance(names, icShutdown, QString()))
            return false;
        // Wait until the running instance has finished its shut-down (it
        // releases the lock last), so a caller can rely on saved files.
        QLockFile lock(names.lockFile);
        lock.setStaleLockTime(0);
        if (lock.tryLock(30000))
            lock.unlock();
        return true;
    }
    bool reached = true;
    if (r.send)
        reached = SendToRunningInstance(names, r.code, r.text);
    if (r.bringToFront && reached)
        reached = SendToRunningInstance(names, icBringToFront, QString());
    return reached;
}
