#include "app/SingleInstance.h"

#include "app/settings/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

InstanceFrameReader::Result InstanceFrameReader::Feed(QByteArray& buffer, std::uint32_t* code, QString* text)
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

InstanceNames InstanceNames::ForFolder(const QString& folder)
{
    InstanceNames n;
    n.lockFile = folder + QStringLiteral("/Kestrova.lock");
    n.socketPath = folder + QStringLiteral("/Kestrova.sock");
    return n;
}

InstanceNames InstanceNames::ForPrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    InstanceNames refused;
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

InstanceNames InstanceNames::Default()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/kestrova-") + QString::number(::geteuid());
    return ForPrivateFolder(dir);
}

// The socket's side of the server, living on its own thread: accepts,
// reads, answers, and hands each request to the server's queue.
class InstanceListener : public QObject {
public:
    explicit InstanceListener(InstanceServer* owner) : owner_(owner) {}
    bool listen(const QString& path, QString* error);
    // Everything closed; called on the listener's thread before it ends.
    void close();

private:
    struct Connection {
        QByteArray buffer;
        QTimer* idle = nullptr;
        quint64 lastHeard = 0; // the turn of its last data (connections count the turns)
    };
    void onConnection();
    void onReadyRead(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    // Answers 0 and closes once the answer is out.
    void refuse(QLocalSocket* socket);
    void dropLongestSilent();
    void counted() { owner_->connectionCount_.store(int(connections_.size())); }

    InstanceServer* owner_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, Connection> connections_;
    quint64 turn_ = 0;
};

bool InstanceListener::listen(const QString& path, QString* error)
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        *error = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceListener::onConnection);
    return true;
}

void InstanceListener::close()
{
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        it.key()->disconnect(this);
    connections_.clear();
    counted();
    if (server_)
        server_->close();
    delete server_; // with the sockets it made
    server_ = nullptr;
}

void InstanceListener::onConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Silent connections must not keep others out until they time out.
        if (connections_.size() >= kMaxInstanceConnections)
            dropLongestSilent();
        Connection& c = connections_[socket];
        counted();
        c.lastHeard = ++turn_;
        c.idle = new QTimer(socket);
        c.idle->setSingleShot(true);
        c.idle->setInterval(owner_->idleMs_.load());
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

void InstanceListener::dropLongestSilent()
{
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (oldest == connections_.end() || it->lastHeard < oldest->lastHeard)
            oldest = it;
    if (oldest != connections_.end())
        drop(oldest.key());
}

void InstanceListener::refuse(QLocalSocket* socket)
{
    if (!connections_.remove(socket))
        return;
    counted();
    socket->disconnect(this);
    socket->write("\x00", 1);
    socket->flush();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void InstanceListener::drop(QLocalSocket* socket)
{
    if (!connections_.remove(socket))
        return;
    counted();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void InstanceListener::onReadyRead(QLocalSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    QByteArray& buffer = it->buffer;
    buffer += socket->readAll();
    it->lastHeard = ++turn_;
    InstanceFrameReader reader;
    bool answered = false;
    for (;;) {
        std::uint32_t code = 0;
        QString text;
        const auto r = reader.Feed(buffer, &code, &text);
        if (r == InstanceFrameReader::NeedMore)
            break;
        if (r == InstanceFrameReader::Bad) {
            drop(socket);
            return;
        }
        // A request that would not be carried out is refused, and the
        // sender is told so.
        if (!owner_->take(code, std::move(text), [socket] { socket->write("\x01", 1); })) {
            if (answered)
                socket->flush();
            refuse(socket);
            return;
        }
        answered = true;
        it->idle->start();
    }
    if (buffer.isEmpty())
        buffer = QByteArray(); // give back what a long frame took
    if (answered)
        socket->flush();
}

InstanceLock::~InstanceLock()
{
    // Closing the file lets the lock go; the file stays (removing it could
    // part a later holder from the file a third start opens).
    ::close(fd_);
}

std::unique_ptr<InstanceLock> InstanceLock::Take(const QString& fileName, int waitMs, QString* error)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(fd));
    ::fchmod(fd, 0600); // a file left by an older start may have had other rights
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            *error = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        if (waited.elapsed() >= waitMs) {
            *error = QStringLiteral("another instance is running");
            return nullptr;
        }
        QThread::msleep(10);
    }
    // The holder's process id, for a person who looks; the lock holds
    // without it.
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, holder.constData(), size_t(holder.size()), 0) != holder.size())
        errno = 0;
    return lock;
}

InstanceServer::InstanceServer(const InstanceNames& names, QObject* parent)
    : QObject(parent), names_(names)
{
}

InstanceServer::~InstanceServer()
{
    if (thread_) {
        InstanceListener* listener = listener_;
        QMetaObject::invokeMethod(
            listener, [listener] { listener->close(); delete listener; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        delete thread_;
    }
}

bool InstanceServer::Start()
{
    return TryLock() && Listen();
}

bool InstanceServer::TryLock()
{
    if (lock_)
        return true;
    if (names_.lockFile.isEmpty()) {
        error_ = names_.error;
        return false;
    }
    QString error;
    lock_ = InstanceLock::Take(names_.lockFile, 0, &error);
    if (!lock_) {
        error_ = error;
        return false;
    }
    return true;
}

bool InstanceServer::Listen()
{
    if (!lock_)
        return false;
    if (thread_)
        return listening_;
    // We hold the lock: a socket left by a crashed instance is ours to remove.
    QLocalServer::removeServer(names_.socketPath);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("instance requests"));
    listener_ = new InstanceListener(this);
    listener_->moveToThread(thread_);
    thread_->start();
    QString error;
    InstanceListener* listener = listener_;
    const QString path = names_.socketPath;
    QMetaObject::invokeMethod(
        listener, [&] { listening_ = listener->listen(path, &error); }, Qt::BlockingQueuedConnection);
    if (!listening_)
        error_ = error; // still the first instance, only unreachable for others
    return listening_;
}

void InstanceServer::StopAccepting()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    accepting_ = false;
}

bool InstanceServer::take(quint32 code, QString text, const std::function<void()>& answer)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!accepting_ || queue_.size() >= size_t(kMaxQueuedInstanceRequests))
            return false;
        answer(); // before the request can run
        queue_.emplace_back(code, std::move(text));
    }
    QMetaObject::invokeMethod(this, &InstanceServer::dispatch, Qt::QueuedConnection);
    return true;
}

void InstanceServer::dispatch()
{
    if (dispatching_)
        return; // the request running now takes the next one when it returns
    dispatching_ = true;
    const QPointer<InstanceServer> self(this);
    for (;;) {
        std::pair<quint32, QString> request;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            if (queue_.empty())
                break;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        Q_EMIT requestReceived(request.first, request.second);
        if (!self)
            return; // the request ended the server
    }
    dispatching_ = false;
}

SendResult SendToRunningInstance(const InstanceNames& names, std::uint32_t code, const QString& text, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(names.socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return SendResult::NotReached;
    socket.write(EncodeInstanceFrame(code, text));
    if (!socket.waitForBytesWritten(timeoutMs))
        return SendResult::NotReached;
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
           && t.elapsed() < timeoutMs)
        socket.waitForReadyRead(int(timeoutMs - t.elapsed()));
    char answer = 0;
    if (socket.read(&answer, 1) != 1 || answer != 1)
        return SendResult::Refused;
    return SendResult::Accepted;
}

SendResult ForwardToRunningInstance(const InstanceNames& names, const QStringList& args)
{
    const ForwardRequest r = ClassifySecondInstanceArgs(args);
    if (r.shutdown) {
        if (const SendResult sent = SendToRunningInstance(names, icShutdown, QString()); sent != SendResult::Accepted)
            return sent;
        // Wait until the running instance has finished its shut-down (it
        // releases the lock last), so a caller can rely on saved files.
        QString error;
        InstanceLock::Take(names.lockFile, 30000, &error);
        return SendResult::Accepted;
    }
    SendResult sent = SendResult::Accepted;
    if (r.send)
        sent = SendToRunningInstance(names, r.code, r.text);
    if (r.bringToFront && sent == SendResult::Accepted)
        sent = SendToRunningInstance(names, icBringToFront, QString());
    return sent;
}
