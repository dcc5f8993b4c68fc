#pragma once
// One running instance per user session: a lock file and a local socket in
// the user's runtime folder (user access only). A second start connects and
// sends one frame {code: uint32 LE, byte length: uint32 LE, UTF-16LE text};
// the running instance answers each frame with one byte as soon as it has
// read it, and carries the request out afterwards.
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

class QLocalServer;
class QLocalSocket;
class QTimer;

// Largest text a frame may carry (bytes).
constexpr std::uint32_t kMaxInstanceFrameBytes = 1u << 20;
// Connections served at once; more are closed as they come.
constexpr int kMaxInstanceConnections = 8;
// Requests read but not yet carried out; a connection that sends more is closed.
constexpr int kMaxQueuedInstanceRequests = 32;
// A connection that delivers no complete frame for this long is closed.
constexpr int kInstanceIdleMs = 5000;

QByteArray EncodeInstanceFrame(std::uint32_t code, const QString& text);

// Incremental frame reader; rejects odd or oversized lengths.
class TInstanceFrameReader {
public:
    enum Result { NeedMore, Frame, Bad };
    Result Feed(QByteArray& buffer, std::uint32_t* code, QString* text);
};

// The folder and names used for the lock and the socket.
struct TInstanceNames {
    QString lockFile;
    QString socketPath;
    QString error; // no folder of this user's own: no lock, no socket
    static TInstanceNames ForFolder(const QString& folder);
    // The names in a folder only this user can reach: created with mode 0700
    // when missing, refused (error set, no names) when it is not a folder of
    // this user that others cannot enter.
    static TInstanceNames ForPrivateFolder(const QString& folder);
    // The runtime folder, or $TMPDIR/kestrova-<uid> without one.
    static TInstanceNames Default();
};

class TInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TInstanceServer(const TInstanceNames& names, QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Takes the lock and listens. False when another instance holds the lock
    // (or the socket cannot be created: then error() says why).
    bool Start();
    // The two halves of Start: the lock may be taken before the application
    // object exists, listening needs it.
    bool TryLock();
    bool Listen();
    QString error() const { return error_; }

    // Connections open now.
    int ConnectionCount() const { return int(connections_.size()); }
    void SetIdleTimeout(int ms) { idleMs_ = ms; }

Q_SIGNALS:
    // A request of a second instance. It is emitted from the event loop after
    // the frame was answered, never from a socket's handler; while a handler
    // runs (a modal window, a pause), further requests wait their turn.
    void requestReceived(quint32 code, const QString& text);

private:
    struct Connection {
        QByteArray buffer;
        QTimer* idle = nullptr;
    };
    void onConnection();
    void onReadyRead(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void scheduleDispatch();
    void dispatch();

    TInstanceNames names_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString error_;
    QHash<QLocalSocket*, Connection> connections_;
    std::deque<std::pair<quint32, QString>> queue_;
    bool dispatching_ = false;
    bool dispatchScheduled_ = false;
    int idleMs_ = kInstanceIdleMs;
};

// Sends one frame to the running instance and waits for its answer (or for
// the connection to end, as after a close request). False when no instance
// answers at the socket.
bool SendToRunningInstance(const TInstanceNames& names, std::uint32_t code, const QString& text,
                           int timeoutMs = 10000);

// The second-instance path: forwards the first recognised argument (or the
// bring-to-front request). Returns false when no running instance was found.
bool ForwardToRunningInstance(const TInstanceNames& names, const QStringList& args);
