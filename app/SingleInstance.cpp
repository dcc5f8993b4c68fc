#include "app/SingleInstance.h"

#include "app/settings/CommandLine.h"
#include "foundation/Logger.h"
#include "foundation/SystemHelpers.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SocketPathAlias::SocketPathAlias(const QString& socketPath)
{
    if (QFile::encodeName(socketPath).size() <= kMaxPathBytes) {
        path_ = socketPath;
        return;
    }
    const QFileInfo name(socketPath);
    const QByteArray folder = QFile::encodeName(name.path());
    fd_ = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        error_ = QStringLiteral("its folder cannot be opened: %1").arg(systemError(error));
        errno = error;
        return;
    }
    // Only where /proc shows this very folder under the descriptor.
    const QString via = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    struct stat viaProc {}, opened {};
    if (::stat(QFile::encodeName(via).constData(), &viaProc) != 0 || ::fstat(fd_, &opened) != 0
        || viaProc.st_dev != opened.st_dev || viaProc.st_ino != opened.st_ino) {
        ::close(fd_);
        fd_ = -1;
        error_ = QStringLiteral("its path is longer than %1 bytes, the most a socket's address takes, and /proc "
                                "cannot stand in for its folder")
                     .arg(kMaxPathBytes);
        errno = ENAMETOOLONG;
        return;
    }
    path_ = via + QLatin1Char('/') + name.fileName();
}

SocketPathAlias::~SocketPathAlias()
{
    if (fd_ >= 0)
        ::close(fd_);
}

InstanceNames InstanceNames::ForFolder(const QString& folder)
{
    InstanceNames n;
    n.folder = folder;
    n.lockFile = folder + QStringLiteral("/Kestrova.lock");
    n.socketPath = folder + QStringLiteral("/Kestrova.sock");
    return n;
}

InstanceNames InstanceNames::ForPrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    InstanceNames refused;
    refused.folder = folder;
    struct stat st {};
    errno = 0;
    if (!MakeFolders(folder, 0700) || ::lstat(path.constData(), &st) != 0) {
        refused.error = errno ? systemError(errno) : MwText(8022);
        return refused;
    }
    // Whoever made it, it must be ours now: a real folder (no link), owned
    // by this user, closed to everybody else.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        refused.error = MwText(8022);
        return refused;
    }
    return ForFolder(folder);
}

InstanceNames InstanceNames::Default()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return ForPrivateFolder(runtime);
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return ForPrivateFolder(state + QStringLiteral("/Kestrova/instance"));
}

// The socket's side of the server, living on its own thread: accepts,
// reads, answers, and hands each request to the server's queue.
class InstanceListener : public QObject {
public:
    explicit InstanceListener(InstanceServer* owner) : owner_(owner) {}
    bool listen(const QString& path, QString* error);
    // Everything closed; called on the listener's thread before it ends.
    void close();
    // Answers 1 to the oldest unanswered frame of the connection `id`;
    // false when that connection has gone.
    bool answer(quint64 id);
    // Answers 0 to the connections `ids` and closes them.
    void refuseAll(const std::vector<quint64>& ids);
    // Answers 0 and why to the connection `id` and closes it.
    void refuseSaying(quint64 id, const QString& why);

private:
    struct Connection {
        QByteArray buffer;
        QTimer* idle = nullptr;
        quint64 id = 0;
        quint64 lastHeard = 0; // the turn of its last data (connections count the turns)
        int unanswered = 0;    // frames taken that wait for their answer
    };
    QLocalSocket* socketOf(quint64 id) const;
    void onConnection();
    void onReadyRead(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    // Answers 0 (and why, when given) and closes once the answer is out.
    void refuse(QLocalSocket* socket, const QString& why = QString());
    void dropLongestSilent();
    void counted() { owner_->connectionCount_.store(int(connections_.size())); }

    InstanceServer* owner_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, Connection> connections_;
    quint64 turn_ = 0;
    quint64 lastId_ = 0;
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
        c.id = ++lastId_;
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

QLocalSocket* InstanceListener::socketOf(quint64 id) const
{
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it)
        if (it->id == id)
            return it.key();
    return nullptr;
}

bool InstanceListener::answer(quint64 id)
{
    QLocalSocket* socket = socketOf(id);
    if (!socket)
        return false;
    socket->write("\x01", 1);
    socket->flush();
    Connection& c = connections_[socket];
    if (--c.unanswered == 0)
        c.idle->start();
    return true;
}

void InstanceListener::refuseAll(const std::vector<quint64>& ids)
{
    for (quint64 id : ids)
        if (QLocalSocket* socket = socketOf(id))
            refuse(socket);
}

void InstanceListener::refuseSaying(quint64 id, const QString& why)
{
    if (QLocalSocket* socket = socketOf(id))
        refuse(socket, why);
}

void InstanceListener::refuse(QLocalSocket* socket, const QString& why)
{
    const auto it = connections_.constFind(socket);
    if (it == connections_.cend())
        return;
    if (it->unanswered)
        owner_->forget(it->id);
    connections_.erase(it);
    counted();
    socket->disconnect(this);
    socket->write("\x00", 1);
    socket->write(why.toUtf8());
    socket->flush();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void InstanceListener::drop(QLocalSocket* socket)
{
    const auto it = connections_.constFind(socket);
    if (it == connections_.cend())
        return;
    // Its sender gave up waiting (or was sent away): what it asked for
    // and was not answered is not carried out.
    if (it->unanswered)
        owner_->forget(it->id);
    connections_.erase(it);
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
        const auto taken = owner_->take(code, std::move(text), it->id, it->unanswered > 0,
                                        [socket] { socket->write("\x01", 1); });
        if (taken == InstanceServer::Taken::Refused) {
            if (answered)
                socket->flush();
            refuse(socket);
            return;
        }
        if (taken == InstanceServer::Taken::Answered) {
            answered = true;
            it->idle->start();
        } else {
            // Its sender waits for the answer: no time limit meanwhile.
            ++it->unanswered;
            it->idle->stop();
        }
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

std::unique_ptr<InstanceLock> InstanceLock::Take(const QString& fileName, int waitMs, QString* error, bool* held)
{
    if (held)
        *held = false;
    const QByteArray path = QFile::encodeName(fileName);
    // A link is refused, never followed (ELOOP): it could point anywhere.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        *error = systemError(errno);
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = MwText(8023);
        return nullptr;
    }
    ::fchmod(fd, 0600); // a file left by an older start may have had other rights
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            *error = systemError(errno);
            return nullptr;
        }
        if (waited.elapsed() >= waitMs) {
            *error = QStringLiteral("another instance is running");
            if (held)
                *held = true;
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
    heldElsewhere_ = false;
    if (names_.lockFile.isEmpty()) {
        error_ = names_.error;
        return false;
    }
    QString error;
    lock_ = InstanceLock::Take(names_.lockFile, 0, &error, &heldElsewhere_);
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
    socketPath_ = std::make_unique<SocketPathAlias>(names_.socketPath);
    if (socketPath_->path().isEmpty()) {
        error_ = QStringLiteral("the socket %1 cannot be made: %2").arg(names_.socketPath, socketPath_->error());
        socketPath_.reset();
        return false; // still the first instance, only unreachable for others
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("instance requests"));
    listener_ = new InstanceListener(this);
    listener_->moveToThread(thread_);
    thread_->start();
    QString error;
    InstanceListener* listener = listener_;
    const QString path = socketPath_->path();
    QMetaObject::invokeMethod(
        listener, [&] { listening_ = listener->listen(path, &error); }, Qt::BlockingQueuedConnection);
    if (!listening_)
        error_ = error; // still the first instance, only unreachable for others
    return listening_;
}

void InstanceServer::HoldRequests()
{
    holding_ = true;
    const std::lock_guard<std::mutex> hold(mutex_);
    answerAtOnce_ = false;
}

void InstanceServer::AnswerAtOnce()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    answerAtOnce_ = true;
}

void InstanceServer::StopAccepting()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    accepting_ = false;
}

void InstanceServer::DispatchQueued()
{
    dispatch();
    // What is left was never handed to the program (held, or waiting for
    // the phrase files): its senders hear that it was not taken. One whose
    // sender was told it was taken (the end came in the moment before the
    // event loop got to it) is said in the log.
    std::vector<quint64> waiting;
    int answered = 0;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        waiting = unansweredSenders();
        answered = int(std::count_if(queue_.begin(), queue_.end(), [](const Request& r) { return !r.unansweredFrom; }));
        queue_.clear();
    }
    if (answered > 0)
        AppLogger().Add(QStringLiteral("Requests taken and not carried out, the program ends: %1").arg(answered), true,
                        Logger::lcExceptions);
    if (!waiting.empty() && listener_) {
        InstanceListener* listener = listener_;
        QMetaObject::invokeMethod(
            listener, [listener, &waiting] { listener->refuseAll(waiting); }, Qt::BlockingQueuedConnection);
    }
}

InstanceServer::Taken InstanceServer::take(quint32 code, QString text, quint64 from, bool behindUnanswered,
                                           const std::function<void()>& answer)
{
    Taken taken = Taken::Unanswered;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!accepting_ || queue_.size() >= size_t(kMaxQueuedInstanceRequests))
            return Taken::Refused;
        // Only a request with nothing ahead of it is answered at once: one
        // that waits or runs may open a box, or not end before the program
        // does. What comes meanwhile, or while a box is up, is left for the
        // event loop, which answers it as it hands it over, or refuses it
        // saying why (look).
        if (answerAtOnce_ && !behindUnanswered && queue_.empty() && !running_ && !boxUp_.load() && !waitUp_.load()
            && !(checked_ && checked_(code, text))) {
            answer(); // before the request can run
            taken = Taken::Answered;
        }
        queue_.push_back({code, std::move(text), taken == Taken::Answered ? 0 : from});
    }
    QMetaObject::invokeMethod(this, &InstanceServer::dispatch, Qt::QueuedConnection);
    return taken;
}

void InstanceServer::SetRequestCheck(std::function<bool(quint32, const QString&)> checked,
                                     std::function<QString(quint32, const QString&)> check)
{
    check_ = std::move(check);
    const std::lock_guard<std::mutex> hold(mutex_);
    checked_ = std::move(checked);
}

void InstanceServer::forget(quint64 from)
{
    const std::lock_guard<std::mutex> hold(mutex_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [from](const Request& r) { return r.unansweredFrom == from; }),
                 queue_.end());
}

void InstanceServer::ReleaseRequests()
{
    holding_ = false;
    // From the event loop, as a request that comes now.
    QMetaObject::invokeMethod(this, &InstanceServer::dispatch, Qt::QueuedConnection);
}

std::vector<quint64> InstanceServer::unansweredSenders() const
{
    std::vector<quint64> senders;
    for (const Request& r : queue_)
        if (r.unansweredFrom && std::find(senders.begin(), senders.end(), r.unansweredFrom) == senders.end())
            senders.push_back(r.unansweredFrom);
    return senders;
}

void InstanceServer::RefuseFromNow()
{
    refusing_ = true;
    std::vector<quint64> waiting;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        accepting_ = false;
        waiting = unansweredSenders();
    }
    if (!waiting.empty() && listener_) {
        InstanceListener* listener = listener_;
        QMetaObject::invokeMethod(
            listener, [listener, &waiting] { listener->refuseAll(waiting); }, Qt::BlockingQueuedConnection);
    }
}

namespace {

bool endsTheProgram(quint32 code)
{
    return code == icClose || code == icShutdown;
}

} // namespace

bool InstanceServer::passesABox(quint32 code, const QString& text) const
{
    return endsTheProgram(code) || code == icBringToFront || (passes_ && passes_(code, text));
}

QString InstanceServer::look()
{
    const QString why = busy_ ? busy_() : QString();
    boxUp_.store(!why.isEmpty());
    waitUp_.store(why.isEmpty() && waitWindow_ && waitWindow_());
    if (why.isEmpty())
        return why;
    std::vector<quint64> waiting;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        for (const Request& r : queue_)
            if (r.unansweredFrom && !passesABox(r.code, r.text)
                && std::find(waiting.begin(), waiting.end(), r.unansweredFrom) == waiting.end())
                waiting.push_back(r.unansweredFrom);
    }
    for (const quint64 from : waiting)
        refuseNow(from, why);
    return why;
}

bool InstanceServer::answerNow(quint64 from)
{
    InstanceListener* listener = listener_;
    bool answered = false;
    QMetaObject::invokeMethod(
        listener, [listener, from, &answered] { answered = listener->answer(from); }, Qt::BlockingQueuedConnection);
    return answered;
}

void InstanceServer::refuseNow(quint64 from, const QString& why)
{
    InstanceListener* listener = listener_;
    QMetaObject::invokeMethod(
        listener, [listener, from, &why] { listener->refuseSaying(from, why); }, Qt::BlockingQueuedConnection);
}

void InstanceServer::LookForBox()
{
    if (refusing_)
        return;
    // Whatever waited for the box to go is handed over now.
    dispatch();
}

void InstanceServer::keepLooking()
{
    bool waiting = false;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        waiting = running_ || !queue_.empty();
    }
    if (waiting && !refusing_ && (busy_ || waitWindow_)) {
        if (!look_) {
            look_ = new QTimer(this);
            look_->setInterval(kBoxLookMs);
            connect(look_, &QTimer::timeout, this, &InstanceServer::lookAgain);
        }
        if (!look_->isActive())
            look_->start();
    } else if (look_) {
        look_->stop();
    }
}

void InstanceServer::lookAgain()
{
    const bool waited = waitUp_.load() || boxUp_.load();
    if (!refusing_) {
        look();
        if (dispatching_) {
            const QPointer<InstanceServer> self(this);
            dispatchBeside();
            if (!self)
                return;
        } else if (waited && !waitUp_.load() && !boxUp_.load()) {
            dispatch(); // what waited for the wait window or the box to go
            return;
        }
    }
    keepLooking();
}

void InstanceServer::dispatchBeside()
{
    const bool box = boxUp_.load();
    const QPointer<InstanceServer> self(this);
    while (!refusing_) {
        Request passing;
        bool found = false;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            for (auto it = queue_.begin(); it != queue_.end(); ++it)
                if ((endsTheProgram(it->code) && !(waits_ && waits_(it->code)))
                    || (box && !endsTheProgram(it->code) && passesABox(it->code, it->text))) {
                    passing = std::move(*it);
                    queue_.erase(it);
                    found = true;
                    break;
                }
        }
        if (!found)
            return;
        if (passing.unansweredFrom && !answerNow(passing.unansweredFrom))
            continue;
        Q_EMIT requestReceived(passing.code, passing.text);
        if (!self)
            return;
    }
}

void InstanceServer::dispatch()
{
    if (refusing_) {
        keepLooking();
        return;
    }
    // A box up now refuses what waits for its answer, saying so, whether a
    // request, the user or the start opened it.
    look();
    if (holding_) {
        keepLooking();
        return;
    }
    if (dispatching_ || waitUp_.load() || boxUp_.load()) {
        // A request runs, waiting in a loop of its own (a box, a pause), or
        // a wait window or a box is up: an end does not wait behind it, and
        // a box does not keep the request to show the program. What else
        // waits stays queued until they have gone: run in the loop of a box
        // the user opened, a text would go to the box (one taken in the
        // moment before the box came up, whose sender heard 1).
        const QPointer<InstanceServer> self(this);
        dispatchBeside();
        if (self)
            keepLooking();
        return; // the request running now takes the next one when it returns
    }
    dispatching_ = true;
    const QPointer<InstanceServer> self(this);
    for (;;) {
        Request request;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            running_ = false;
            // After an end nobody asked about at the screen nothing more is
            // carried out: no box may open before the files are saved.
            if (refusing_)
                break;
            // A request the program cannot carry out yet keeps its place,
            // and those after it theirs.
            if (queue_.empty() || (waits_ && waits_(queue_.front().code)))
                break;
            // A box that came up meanwhile keeps the rest until it has gone.
            if (boxUp_.load() && !passesABox(queue_.front().code, queue_.front().text))
                break;
            request = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
        }
        if (const quint64 from = request.unansweredFrom) {
            // A request the program would do nothing with is refused, saying
            // why, and not handed over.
            if (const QString why = check_ ? check_(request.code, request.text) : QString(); !why.isEmpty()) {
                refuseNow(from, why);
                if (!self)
                    return;
                continue;
            }
            // Answered before it runs; a sender that gave up meanwhile has
            // heard nothing, and nothing is done.
            if (!answerNow(from))
                continue;
        }
        // While it runs, a box it opens is looked for now and then, so that
        // what comes meanwhile is refused saying so.
        keepLooking();
        Q_EMIT requestReceived(request.code, request.text);
        if (!self)
            return; // the request ended the server
        look();
    }
    dispatching_ = false;
    keepLooking();
}

namespace {

// A connection to the running instance's socket (a plain one: a second
// start has no event loop), closed when it goes.
class InstanceConnection {
public:
    ~InstanceConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // False with errno set; `why` says so when the socket cannot be reached
    // by its path at all.
    bool connect(const QString& socketPath, QString* why)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        why->clear();
        const SocketPathAlias alias(socketPath);
        const QByteArray path = QFile::encodeName(alias.path());
        if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) {
            const int error = path.isEmpty() ? errno : ENAMETOOLONG;
            *why = alias.error();
            errno = error;
            return false;
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
        return false;
    }
    // Until `deadline` (of `clock`).
    bool send(const QByteArray& data, const QElapsedTimer& clock, qint64 deadline)
    {
        for (qsizetype sent = 0; sent < data.size();) {
            if (!wait(POLLOUT, clock, deadline))
                return false;
            const ssize_t n = ::send(fd_, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            sent += std::max<ssize_t>(n, 0);
        }
        return true;
    }
    // The answer's byte; -1 when the connection closed, kNoAnswer when none
    // came before `deadline`.
    static constexpr int kNoAnswer = -2;
    // What follows a refusal, up to the close (or `deadline`), at most a
    // frame's size.
    QByteArray rest(const QElapsedTimer& clock, qint64 deadline)
    {
        QByteArray got;
        char buffer[4096];
        while (got.size() < qsizetype(kMaxInstanceFrameBytes) && wait(POLLIN, clock, deadline)) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0)
                got.append(buffer, qsizetype(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        return got;
    }
    int answer(const QElapsedTimer& clock, qint64 deadline)
    {
        for (;;) {
            if (!wait(POLLIN, clock, deadline))
                return kNoAnswer;
            char byte = 0;
            const ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n == 1)
                return byte;
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                return -1;
        }
    }

private:
    bool wait(short events, const QElapsedTimer& clock, qint64 deadline)
    {
        for (;;) {
            const qint64 left = deadline - clock.elapsed();
            if (left <= 0)
                return false;
            pollfd p {fd_, events, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    int fd_ = -1;
};

} // namespace

SendResult SendToRunningInstance(const InstanceNames& names, std::uint32_t code, const QString& text, int timeoutMs,
                                  int startWaitMs, const std::function<bool()>& takeLock, QString* why)
{
    QElapsedTimer clock;
    clock.start();
    InstanceConnection connection;
    // No socket yet, or one nobody takes connections on: the instance that
    // holds the lock is still starting (or a crashed one left its socket).
    QString unreachable;
    while (!connection.connect(names.socketPath, &unreachable)) {
        const int error = errno;
        const bool starting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
        if (takeLock && takeLock())
            return SendResult::LockTaken;
        if (!starting) {
            // Waiting would not help: say what stands in the way.
            if (why)
                *why = FormatText(8028, {names.socketPath, unreachable.isEmpty() ? systemError(error) : unreachable});
            return SendResult::NotReached;
        }
        if (clock.elapsed() >= startWaitMs)
            return SendResult::NotReached;
        QThread::msleep(20);
    }
    const qint64 deadline = clock.elapsed() + timeoutMs;
    if (!connection.send(EncodeInstanceFrame(code, text), clock, deadline))
        return SendResult::NotReached;
    // No answer in time: the sender goes, and the running instance, which
    // has not said it took the request, drops it.
    const int answer = connection.answer(clock, deadline);
    if (answer == InstanceConnection::kNoAnswer)
        return SendResult::NotReached;
    if (answer == 1)
        return SendResult::Accepted;
    if (answer == 0 && why)
        *why = QString::fromUtf8(connection.rest(clock, deadline)).trimmed();
    return SendResult::Refused;
}

SendResult ForwardToRunningInstance(const InstanceNames& names, const QStringList& args,
                                    const std::function<bool()>& takeLock, QString* why)
{
    const ForwardRequest r = ClassifySecondInstanceArgs(args);
    if (r.shutdown) {
        const SendResult sent =
            SendToRunningInstance(names, icShutdown, QString(), 10000, kInstanceStartWaitMs, takeLock, why);
        if (sent == SendResult::LockTaken)
            return SendResult::Accepted; // nothing runs
        if (sent != SendResult::Accepted)
            return sent;
        // Wait until the running instance has finished its shut-down (it
        // releases the lock last), so a caller can rely on saved files.
        QString error;
        InstanceLock::Take(names.lockFile, 30000, &error);
        return SendResult::Accepted;
    }
    SendResult sent = SendResult::Accepted;
    if (r.send)
        sent = SendToRunningInstance(names, r.code, r.text, 10000, kInstanceStartWaitMs, takeLock, why);
    if (r.bringToFront && sent == SendResult::Accepted)
        sent = SendToRunningInstance(names, icBringToFront, QString(), 10000, kInstanceStartWaitMs,
                                     r.send ? std::function<bool()>() : takeLock, why);
    return sent;
}

QString SecondStartProblem(SendResult result, const QString& why)
{
    if ((result == SendResult::Refused || result == SendResult::NotReached) && !why.isEmpty())
        return why;
    if (result == SendResult::Refused)
        return MwText(8025);
    return FormatText(8024, {QString::number(kInstanceStartWaitMs / 1000)});
}

QString LockProblem(const InstanceNames& names, const InstanceServer& server)
{
    if (names.lockFile.isEmpty())
        return FormatText(8021, {names.folder, names.error});
    return FormatText(8020, {names.lockFile, server.error()});
}
