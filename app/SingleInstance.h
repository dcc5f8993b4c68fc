#pragma once
// One running instance per user session: a lock file and a local socket in
// the user's runtime folder (user access only). A second start connects and
// sends one frame {code: uint32 LE, byte length: uint32 LE, UTF-16LE text};
// the running instance answers each frame with one byte once it has acted.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Largest text a frame may carry (bytes).
constexpr std::uint32_t kMaxInstanceFrameBytes = 1u << 20;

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
    static TInstanceNames ForFolder(const QString& folder);
    static TInstanceNames Default(); // runtime folder, "Kestrova"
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

Q_SIGNALS:
    // A request of a second instance; the handler runs before the answer is sent.
    void requestReceived(quint32 code, const QString& text);

private:
    void onConnection();
    void onReadyRead(QLocalSocket* socket);

    TInstanceNames names_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString error_;
};

// Sends one frame to the running instance and waits for its answer (or for
// the connection to end, as after a close request). False when no instance
// answers at the socket.
bool SendToRunningInstance(const TInstanceNames& names, std::uint32_t code, const QString& text,
                           int timeoutMs = 10000);

// The second-instance path: forwards the first recognised argument (or the
// bring-to-front request). Returns false when no running instance was found.
bool ForwardToRunningInstance(const TInstanceNames& names, const QStringList& args);
