#include "store/PhraseFileReadAhead.h"

#include "store/StoreContext.h"
#include "store/StoreInterfaces.h"
#include "store/ZipContainer.h"

#include <QElapsedTimer>
#include <QFile>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>

struct PhraseFileReadAhead::State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // The thread stays until its work is over (Finish, or the end): a
    // thread that ends leaves its heap to the next thread that starts,
    // and that would be the loader, which is meant to get a heap of its
    // own made whole at once (store/LoaderHeap.h).
    bool released = false;
    // What was read: the file's identity before and after the read must
    // agree, else nothing is kept.
    QString path;
    struct stat identity {};
    QByteArray data;
    std::shared_ptr<FileNode::PreparedContainer> prepared;
    qint64 ms = 0;
    QString outcome; // for the log: taken, or why not
    // The store's values as they were when the read-ahead started: the
    // thread reads these, never the context the main thread installs and
    // fills meanwhile.
    store::StoreContext context;
};

namespace {

std::mutex g_currentLock;
std::shared_ptr<PhraseFileReadAhead::State> g_current;

bool statOf(const QString& path, struct stat& st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The same file, unchanged: its place on the disk, its size and its times.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

PhraseFileReadAhead::PhraseFileReadAhead(std::function<QString()> path)
    : state_(std::make_shared<State>())
{
    {
        const std::lock_guard<std::mutex> hold(g_currentLock);
        g_current = state_;
    }
    state_->context = store::ValuesForThread();
    thread_ = std::thread([s = state_, path = std::move(path)] {
        pthread_setname_np(pthread_self(), "phrase-read");
        const store::ThreadStoreContext values(&s->context);
        const store::UntranslatedTexts untranslated;
        QElapsedTimer took;
        took.start();
        QString file;
        struct stat before {}, after {};
        QByteArray data;
        std::shared_ptr<FileNode::PreparedContainer> prepared;
        QString outcome;
        try {
            file = path();
            // A regular file with content (a missing or empty one is made or
            // refused by the load itself); ReadWholeFile refuses the rest.
            if (file.isEmpty() || !statOf(file, before) || !S_ISREG(before.st_mode) || before.st_size == 0)
                outcome = QStringLiteral("nothing to read");
            else if (!ReadWholeFile(file, data) || !statOf(file, after) || !sameFile(before, after))
                outcome = QStringLiteral("not read");
            else if ((prepared = FileNode::PrepareContainer(data))->failure)
                outcome = QStringLiteral("not a readable phrase file here, left to the load");
        } catch (...) {
            outcome = QStringLiteral("failed");
        }
        std::unique_lock<std::mutex> hold(s->lock);
        s->path = file;
        s->ms = took.elapsed();
        if (outcome.isEmpty()) {
            s->identity = before;
            s->data = std::move(data);
            s->prepared = std::move(prepared);
        } else {
            s->outcome = outcome;
        }
        s->done = true;
        s->ended.notify_all();
        s->ended.wait(hold, [&] { return s->released; });
    });
}

PhraseFileReadAhead::~PhraseFileReadAhead()
{
    {
        const std::lock_guard<std::mutex> hold(g_currentLock);
        if (g_current == state_)
            g_current.reset();
    }
    {
        const std::lock_guard<std::mutex> hold(state_->lock);
        state_->released = true;
        state_->ended.notify_all();
    }
    thread_.join();
}

bool PhraseFileReadAhead::Take(const QString& location, QByteArray& data,
                               std::shared_ptr<FileNode::PreparedContainer>& prepared)
{
    std::shared_ptr<State> s;
    {
        const std::lock_guard<std::mutex> hold(g_currentLock);
        s = g_current;
    }
    if (!s)
        return false;
    std::unique_lock<std::mutex> hold(s->lock);
    // Another file of the list (by its place on the disk) is not waited for.
    struct stat now {};
    if (s->done && !s->prepared)
        return false;
    if (!statOf(location, now) || (s->done && !sameFile(now, s->identity)))
        return false;
    s->ended.wait(hold, [&] { return s->done; });
    if (!s->prepared || !sameFile(now, s->identity))
        return false;
    data = std::move(s->data);
    prepared = std::move(s->prepared);
    s->data.clear();
    s->outcome = QStringLiteral("taken by the load");
    return true;
}

QString PhraseFileReadAhead::Finish()
{
    std::shared_ptr<State> s;
    {
        const std::lock_guard<std::mutex> hold(g_currentLock);
        s = std::exchange(g_current, nullptr);
    }
    if (!s)
        return QString();
    std::unique_lock<std::mutex> hold(s->lock);
    s->ended.wait(hold, [&] { return s->done; });
    if (s->prepared)
        s->outcome = QStringLiteral("not used (another file, or the file changed since)");
    s->data.clear();
    s->prepared.reset();
    s->released = true;
    s->ended.notify_all();
    return QStringLiteral("%1 read ahead in %2 ms: %3").arg(s->path).arg(s->ms).arg(s->outcome);
}
