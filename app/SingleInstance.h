#pragma once
// One running instance per user session: a lock file and a local socket in
// the user's runtime folder (user access only). A second start connects and
// sends one frame {code: uint32 LE, byte length: uint32 LE, UTF-16LE text};
// the running instance answers each frame with one byte: 1 when it took the
// request, which it then carries out (before it ends, if the user ended it),
// 0 when it refused it (too many waiting, the program is ending, a box of
// the program waits for the user's answer, or the program said it would do
// nothing with it), then the connection closes; a 0 may be followed by why,
// in words for the user (UTF-8, up to the close).
// 1 is only said of a request that will be carried out: once the program
// can carry out whatever comes (AnswerAtOnce), a frame is answered as soon
// as it is read while nothing is ahead of it (no request waits or runs, no
// box of the program is up), but for a request whose outcome the program
// must look at first (SetRequestCheck); otherwise (the program is starting,
// another request is being carried out) a request waits unanswered until it
// is handed to the program, is refused with 0 and why when a box of the
// program waits for the user's answer meanwhile, and is refused with 0 when
// the program ends first. A request whose sender gave up waiting is dropped
// unanswered.
//
// The first instance listens as soon as its application object exists and
// keeps the requests it takes until the program is ready for them
// (HoldRequests, ReleaseRequests). A second start that finds the lock held
// but no socket yet (the first one is just starting) tries again for up to
// kInstanceStartWaitMs; when the lock turns out free meanwhile (the holder
// ended) it takes the lock and is the first instance itself.
#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class QThread;
class QTimer;

// Largest text a frame may carry (bytes).
constexpr std::uint32_t kMaxInstanceFrameBytes = 1u << 20;
// Connections served at once; a further one takes the place of the one
// that has been silent longest.
constexpr int kMaxInstanceConnections = 8;
// Requests read but not yet carried out; a further frame is refused (answer
// 0) and its connection closed.
constexpr int kMaxQueuedInstanceRequests = 32;
// How often the program looks whether a box is up while a request runs or
// waits for its answer (InstanceServer::SetBusyReason).
constexpr int kBoxLookMs = 200;
// A connection that delivers no complete frame for this long is closed.
constexpr int kInstanceIdleMs = 5000;
// How long a second start waits for the socket of an instance that holds
// the lock but does not listen yet.
constexpr int kInstanceStartWaitMs = 10000;

QByteArray EncodeInstanceFrame(std::uint32_t code, const QString& text);

// Incremental frame reader; rejects odd or oversized lengths.
class InstanceFrameReader {
public:
    enum Result { NeedMore, Frame, Bad };
    Result Feed(QByteArray& buffer, std::uint32_t* code, QString* text);
};

// The folder and names used for the lock and the socket.
struct InstanceNames {
    QString folder;
    QString lockFile;
    QString socketPath;
    QString error; // why `folder` is no folder of this user's own: no lock, no socket
    static InstanceNames ForFolder(const QString& folder);
    // The names in a folder only this user can reach: created with mode 0700
    // (each missing level) when missing, refused (error set, no names) when
    // it is not a folder of this user that others cannot enter (a link is
    // refused, not followed).
    static InstanceNames ForPrivateFolder(const QString& folder);
    // $XDG_RUNTIME_DIR; without one Kestrova/instance in the user's state
    // folder ($XDG_STATE_HOME, else ~/.local/state), which nobody else can
    // have made first, unlike a fixed name in the shared temporary folder.
    static InstanceNames Default();
};

class InstanceListener;

// The path by which a socket in the instance folder is reached. A socket's
// address holds at most 107 bytes of path (Qt's listen takes one less), and
// a runtime folder may be deeper than that: a longer path is reached through
// the folder's descriptor, /proc/self/fd/N/<name>, which names the same file
// in the same folder, so the folder's own checks (the user's alone) and the
// socket's access hold as they are. The descriptor stays open for as long as
// the path is used (a server's, until its socket file has been removed).
class SocketPathAlias {
public:
    static constexpr int kMaxPathBytes = 106;
    explicit SocketPathAlias(const QString& socketPath);
    ~SocketPathAlias();
    SocketPathAlias(const SocketPathAlias&) = delete;
    SocketPathAlias& operator=(const SocketPathAlias&) = delete;
    // The path to listen on or connect to; empty when the socket cannot be
    // reached (error() says why, errno is ENAMETOOLONG or the folder's).
    QString path() const { return path_; }
    QString error() const { return error_; }

private:
    int fd_ = -1;
    QString path_;
    QString error_;
};

// The exclusion of the first instance: an advisory lock (flock) on the lock
// file, which the system lets go when the process ends however it ends, so
// no stale lock is left and nothing has to reach the disk (no sync): the
// file only names the holder (its process id) for a person who looks.
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Opens (creates, for its user only) and locks `fileName`, waiting up to
    // `waitMs` for another holder to let go; null when it is held (`held`
    // set) or cannot be used: a link (never followed), not a regular file,
    // not writable (`error` says why, the file's name aside).
    static std::unique_ptr<InstanceLock> Take(const QString& fileName, int waitMs, QString* error,
                                              bool* held = nullptr);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The requests of second starts. The socket is served on a thread of its
// own, so a frame is answered as soon as it arrives even while the program
// is busy (reading a large phrase file on a loaded machine); the requests
// themselves are carried out in the program's event loop.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(const InstanceNames& names, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Takes the lock and listens. False when another instance holds the lock
    // (or the socket cannot be created: then error() says why).
    bool Start();
    // The two halves of Start: the lock may be taken before the application
    // object exists, listening needs it.
    bool TryLock();
    bool Listen();
    QString error() const { return error_; }
    // The last TryLock failed because another running instance holds the
    // lock (not because the lock or its folder cannot be used).
    bool HeldElsewhere() const { return heldElsewhere_; }
    // Requests taken from now on wait (queued, unanswered) until
    // ReleaseRequests, which carries out those that came meanwhile; they are
    // answered as they are handed on, until AnswerAtOnce.
    void HoldRequests();
    void ReleaseRequests();
    // A request for which `waits` says true (the program cannot carry it out
    // yet) waits, with every request after it, until ReleaseRequests is
    // called again. Called in the event loop.
    void SetRequestWaits(std::function<bool(quint32 code)> waits) { waits_ = std::move(waits); }
    // The program's look at a request before it is handed over, in the
    // event loop: `check` says why it would do nothing with it (empty: it
    // will be carried out); its sender then hears 0 with that line, and the
    // program never gets it. Only requests for which `checked` says true are
    // looked at, and these are never answered at once when read; `checked`
    // runs on the socket's thread and may look at nothing but its arguments.
    void SetRequestCheck(std::function<bool(quint32 code, const QString& text)> checked,
                         std::function<QString(quint32 code, const QString& text)> check);
    // From now on every request can be carried out, also when the program
    // ends (DispatchQueued): a frame is answered as soon as it is read, even
    // while the program is busy. Until then a request is answered when it is
    // handed to the program.
    void AnswerAtOnce();

    // Connections open now.
    int ConnectionCount() const { return connectionCount_.load(); }
    void SetIdleTimeout(int ms) { idleMs_.store(ms); }
    // The program ends: further frames are refused with an answer, and
    // the requests already taken are carried out now (DispatchQueued), since
    // the event loop that would run them has ended; those that cannot be
    // (held, or waiting for what the program never got to) are refused, so
    // their senders say so.
    void StopAccepting();
    void DispatchQueued();
    // The program ends without asking (a termination signal, an end
    // request): from now on nothing more is handed over; further frames and
    // the requests still waiting for their answer are refused, so their
    // senders say so. (A request answered 1 is one that had nothing ahead
    // of it: it is dropped only when the end came in the moment before the
    // event loop got to it.)
    void RefuseFromNow();
    // `why` is asked each time a request comes, every kBoxLookMs while a
    // request runs or waits for its answer, and at LookForBox: a line for
    // the user (a box of the program waits for the user's answer, be it a
    // request's, the user's own or one of the start) refuses at once,
    // saying so, the requests that wait for their answer, rather than
    // keeping them until their senders give up, and while it says so
    // nothing is answered at once: what comes is refused the same way. An
    // end (close, shut-down) and a bring-to-front are never refused for a
    // box: they are handed over from the box's loop. `waitWindow` says that
    // the program waits in a window of its own that asks nothing (an
    // import's wait window): nothing is answered at once and nothing but an
    // end is handed over until it has gone. Called in the event loop.
    void SetBusyReason(std::function<QString()> why, std::function<bool()> waitWindow = {})
    {
        busy_ = std::move(why);
        waitWindow_ = std::move(waitWindow);
    }
    // A request for which `passes` says true is handed over from the loop
    // of the box that is up, as a bring-to-front is, rather than refused.
    // Called in the event loop, with the queue locked: it may look at
    // nothing but its arguments and the program's windows.
    void SetPassesABox(std::function<bool(quint32 code, const QString& text)> passes) { passes_ = std::move(passes); }
    // A modal window of the program opened or closed: the box look at once
    // (SetBusyReason) rather than at the next request. Called in the event
    // loop.
    void LookForBox();

Q_SIGNALS:
    // A request of a second instance. It is emitted from the event loop after
    // the frame was answered, never from a socket's handler; while a handler
    // runs (a modal window, a pause), further requests wait their turn, but
    // for an end (close, shut-down), which is handed over at once, from the
    // loop the handler waits in.
    void requestReceived(quint32 code, const QString& text);

private:
    friend class InstanceListener;
    enum class Taken { Refused, Answered, Unanswered };
    // From the socket's thread: queues a request of the connection `from`
    // and answers it (`answer`) when it can be answered at once and nothing
    // of its connection waits for an answer (`behindUnanswered`). Refused
    // when it would not be carried out (too many waiting, or the program is
    // ending).
    Taken take(quint32 code, QString text, quint64 from, bool behindUnanswered, const std::function<void()>& answer);
    // From the socket's thread: the unanswered requests of a connection
    // that went; they are not carried out.
    void forget(quint64 from);
    void dispatch();
    // From the loop a request (or a box, a wait window) waits in: an end
    // taken meanwhile is handed over now, a bring-to-front too while a box
    // is up.
    void dispatchBeside();
    // Handed over although a box waits for the user: an end, the request to
    // show the program (which brings the box forward with the window), and
    // what passes_ lets pass.
    bool passesABox(quint32 code, const QString& text) const;
    // busy_ and waitWindow_ asked now (boxUp_, waitUp_); when a box is up,
    // what waits for its answer (but an end or a bring-to-front) is refused
    // saying so. The reason, empty when no box is up.
    QString look();
    // The look goes on every kBoxLookMs while a request runs or waits
    // (lookAgain).
    void keepLooking();
    void lookAgain();
    // From the event loop, on the socket's thread: answers 1 to the sender
    // `from` (false when it has gone), or 0 and why, closing its connection.
    bool answerNow(quint64 from);
    void refuseNow(quint64 from, const QString& why);
    // The connections still waiting for an answer to a queued request, each
    // once; called with mutex_ held.
    std::vector<quint64> unansweredSenders() const;

    struct Request {
        quint32 code = 0;
        QString text;
        quint64 unansweredFrom = 0; // the connection still waiting for the answer, 0 once answered
    };

    InstanceNames names_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<SocketPathAlias> socketPath_; // while listening: the folder's descriptor, when the path needs it
    QThread* thread_ = nullptr;
    InstanceListener* listener_ = nullptr;
    bool listening_ = false;
    bool heldElsewhere_ = false;
    bool holding_ = false;
    QString error_;
    std::function<bool(quint32)> waits_;
    std::function<QString(quint32, const QString&)> check_;
    std::function<QString()> busy_;
    std::function<bool()> waitWindow_;
    std::function<bool(quint32, const QString&)> passes_;
    QTimer* look_ = nullptr; // keepLooking
    std::mutex mutex_; // the queue, running_, accepting_, answerAtOnce_ and checked_
    std::function<bool(quint32, const QString&)> checked_;
    std::deque<Request> queue_;
    bool accepting_ = true;
    bool answerAtOnce_ = true;
    bool dispatching_ = false;
    bool running_ = false;  // a request was handed over and has not returned (mutex_)
    bool refusing_ = false; // RefuseFromNow: nothing more is handed over
    std::atomic<bool> boxUp_{false};  // busy_ said a box is up: nothing is answered at once
    std::atomic<bool> waitUp_{false}; // waitWindow_ said so: nothing is answered at once
    std::atomic<int> connectionCount_{0};
    std::atomic<int> idleMs_{kInstanceIdleMs};
};

// What became of a request sent to the running instance; the values are
// the second start's exit codes, but for LockTaken (no instance ran any
// more: the caller holds the lock now and is the first instance). Refused
// may come with the running instance's reason.
enum class SendResult { Accepted = 0, NotReached = 1, Refused = 2, LockTaken = -1 };

// Sends one frame to the running instance and waits up to `timeoutMs` for
// its answer. Refused also when the instance closed the connection; NotReached
// when it gave no answer in time (the request is then not carried out). While its socket is not there (or takes no connection),
// tries again for up to `startWaitMs`, each time asking `takeLock` first
// (when given): true means the lock was free and is now the caller's. The
// reason that came with a refusal goes to `why` (when given), and so does
// the reason a socket that is there cannot be reached (NotReached at once).
SendResult SendToRunningInstance(const InstanceNames& names, std::uint32_t code, const QString& text,
                                  int timeoutMs = 10000, int startWaitMs = kInstanceStartWaitMs,
                                  const std::function<bool()>& takeLock = {}, QString* why = nullptr);

// The second-instance path: forwards the first recognised argument (or the
// bring-to-front request); the result of the last request sent. LockTaken
// only before anything was sent, and never for "-shutdown" (nothing runs
// that could be shut down: Accepted).
SendResult ForwardToRunningInstance(const InstanceNames& names, const QStringList& args,
                                    const std::function<bool()>& takeLock = {}, QString* why = nullptr);

// Why a start ends without having its request carried out, in words for
// the user: a result of ForwardToRunningInstance (with the running
// instance's reason, when it gave one), or the lock or its folder that
// cannot be used (`server` after a failed TryLock that was not
// HeldElsewhere).
QString SecondStartProblem(SendResult result, const QString& why = QString());
QString LockProblem(const InstanceNames& names, const InstanceServer& server);
