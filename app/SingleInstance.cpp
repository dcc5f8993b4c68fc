#include "app/SingleInstance.h"

#include "app/settings/CommandLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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

TInstanceNames TInstanceNames::ForPrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    TInstanceNames refused;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        refused.error = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return refused;
    }
    // Whoever made it, it must be ours now: a real folder (no link), owned
    // by this user, closed to everybody else.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        refused.error = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return refused;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        refused.error = folder + QStringLiteral(": not a folder of this user with access for the user only");
        return refused;
    }
    return ForFolder(folder);
}

TInstanceNames TInstanceNames::Default()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/kestrova-") + QString::number(::geteuid());
    return ForPrivateFolder(dir);
}

TInstanceServer::TInstanceServer(const TInstanceNames& names, QObject* parent)
    : QObject(parent), names_(names)
{
}

TInstanceServer::~TInstanceServer()
{
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        it.key()->disconnect(this);
    connections_.clear();
    if (server_)
        server_->close();
    delete server_;
}

bool TInstanceServer::Start()
{
    return TryLock() && Listen();
}

bool TInstanceServer::TryLock()
{
    if (lock_)
        return true;
    if (names_.lockFile.isEmpty()) {
        error_ = names_.error;
        return false;
    }
    lock_ = std::make_unique<QLockFile>(names_.lockFile);
    lock_->setStaleLockTime(0); // stale only when its process is gone
    if (!lock_->tryLock(0)) {
        error_ = QStringLiteral("another instance is running");
        lock_.reset();
        return false;
    }
    QFile::setPermissions(names_.lockFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
        // Silent connections must not keep others out until they time out.
        if (connections_.size() >= kMaxInstanceConnections)
            dropLongestSilent();
        Connection& c = connections_[socket];
        c.lastHeard = ++turn_;
        c.idle = new QTimer(socket);
        c.idle->setSingleShot(true);
        c.idle->setInterval(idleMs_);
        const QPointer<QLocalSocket> guard(socket);
        connect(c.idle, &QTimer::timeout, this, [this, guard] {
            if (guard)
                drop(guard);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, guard] {
            if (guard)
                drop(guard);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (guard)
                onReadyRead(guard);
        });
        c.idle->start();
        if (socket->bytesAvailable())
            onReadyRead(socket);
    }
}

void TInstanceServer::dropLongestSilent()
{
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (oldest == connections_.end() || it->lastHeard < oldest->lastHeard)
            oldest = it;
    if (oldest != connections_.end())
        drop(oldest.key());
}

void TInstanceServer::refuse(QLocalSocket* socket)
{
    if (!connections_.remove(socket))
        return;
    socket->disconnect(this);
    socket->write("\x00", 1);
    socket->flush();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void TInstanceServer::drop(QLocalSocket* socket)
{
    if (!connections_.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void TInstanceServer::onReadyRead(QLocalSocket* socket)
{
    // Only reads, answers and queues: nothing here may run an event loop,
    // which could free the socket under our feet.
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    QByteArray& buffer = it->buffer;
    buffer += socket->readAll();
    it->lastHeard = ++turn_;
    TInstanceFrameReader reader;
    bool answered = false;
    for (;;) {
        std::uint32_t code = 0;
        QString text;
        const auto r = reader.Feed(buffer, &code, &text);
        if (r == TInstanceFrameReader::NeedMore)
            break;
        if (r == TInstanceFrameReader::Bad) {
            drop(socket);
            scheduleDispatch();
            return;
        }
        // A request that would not be carried out is refused, and the
        // sender is told so.
        if (!accepting_ || queue_.size() >= size_t(kMaxQueuedInstanceRequests)) {
            if (answered)
                socket->flush();
            refuse(socket);
            scheduleDispatch();
            return;
        }
        socket->write("\x01", 1);
        answered = true;
        queue_.emplace_back(code, std::move(text));
        it->idle->start();
    }
    if (buffer.isEmpty())
        buffer = QByteArray(); // give back what a long frame took
    if (answered)
        socket->flush();
    scheduleDispatch();
}

void TInstanceServer::scheduleDispatch()
{
    if (dispatchScheduled_ || queue_.empty())
        return;
    dispatchScheduled_ = true;
    QMetaObject::invokeMethod(this, &TInstanceServer::dispatch, Qt::QueuedConnection);
}

void TInstanceServer::dispatch()
{
    dispatchScheduled_ = false;
    if (dispatching_)
        return; // the request running now takes the next one when it returns
    dispatching_ = true;
    const QPointer<TInstanceServer> self(this);
    while (!queue_.empty()) {
        auto [code, text] = std::move(queue_.front());
        queue_.pop_front();
        Q_EMIT requestReceived(code, text);
        if (!self)
            return; // the request ended the server
    }
    dispatching_ = false;
}

TSendResult SendToRunningInstance(const TInstanceNames& names, std::uint32_t code, const QString& text, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(names.socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return TSendResult::NotReached;
    socket.write(EncodeInstanceFrame(code, text));
    if (!socket.waitForBytesWritten(timeoutMs))
        return TSendResult::NotReached;
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
           && t.elapsed() < timeoutMs)
        socket.waitForReadyRead(int(timeoutMs - t.elapsed()));
    char answer = 0;
    if (socket.read(&answer, 1) != 1 || answer != 1)
        return TSendResult::Refused;
    return TSendResult::Accepted;
}

TSendResult ForwardToRunningInstance(const TInstanceNames& names, const QStringList& args)
{
    const TForwardRequest r = ClassifySecondInstanceArgs(args);
    if (r.shutdown) {
        if (const TSendResult sent = SendToRunningInstance(names, icShutdown, QString()); sent != TSendResult::Accepted)
            return sent;
        // Wait until the running instance has finished its shut-down (it
        // releases the lock last), so a caller can rely on saved files.
        QLockFile lock(names.lockFile);
        lock.setStaleLockTime(0);
        if (lock.tryLock(30000))
            lock.unlock();
        return TSendResult::Accepted;
    }
    TSendResult sent = TSendResult::Accepted;
    if (r.send)
        sent = SendToRunningInstance(names, r.code, r.text);
    if (r.bringToFront && sent == TSendResult::Accepted)
        sent = SendToRunningInstance(names, icBringToFront, QString());
    return sent;
}
