#include "platform/Messages.h"
#include <QSocketNotifier>
#include <chrono>
#include <map>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

MessageQueue::MessageQueue(MessageReceiver* receiver, int capacity, QObject* parent)
    : QObject(parent), receiver_(receiver), ring_(std::size_t(qMax(1, capacity)))
{
    eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd_ >= 0) {
        notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &MessageQueue::onWake);
    }
}

MessageQueue::~MessageQueue()
{
    close();
    delete notifier_;
    if (eventFd_ >= 0)
        ::close(eventFd_);
}

bool MessageQueue::post(quint32 msg, quintptr wParam, qintptr lParam)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || count_ == ring_.size())
            return false;
        ring_[(head_ + count_) % ring_.size()] = Message{msg, wParam, lParam};
        wake = count_++ == 0;
    }
    if (wake && eventFd_ >= 0) {
        const std::uint64_t one = 1;
        ssize_t n = ::write(eventFd_, &one, sizeof one);
        (void)n;
    }
    return true;
}

void MessageQueue::postFromC(void* queue, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    static_cast<MessageQueue*>(queue)->post(msg, wParam, lParam);
}

int MessageQueue::dispatchPending()
{
    // Deliver what waits now; messages posted by the handlers wait for the
    // next round, so a handler that posts to itself cannot starve the loop.
    std::size_t todo;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        todo = count_;
    }
    int delivered = 0;
    while (todo-- > 0) {
        Message m;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ == 0 || closed_)
                break;
            m = ring_[head_];
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
        if (receiver_)
            receiver_->receiveMessage(m);
        ++delivered;
    }
    return delivered;
}

void MessageQueue::onWake()
{
    std::uint64_t v;
    ssize_t n = ::read(eventFd_, &v, sizeof v);
    (void)n;
    dispatchPending();
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ > 0 && eventFd_ >= 0) {  // posted meanwhile: come back
        const std::uint64_t one = 1;
        n = ::write(eventFd_, &one, sizeof one);
    }
}

void MessageQueue::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    count_ = 0;
}

int MessageQueue::pendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(count_);
}

// ---------------------------------------------------------------------------

ThreadQueue::ThreadQueue(int capacity) : ring_(std::size_t(qMax(1, capacity))) {}

bool ThreadQueue::post(quint32 msg, quintptr wParam, qintptr lParam)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == ring_.size())
            return false;
        ring_[(head_ + count_) % ring_.size()] = Message{msg, wParam, lParam};
        ++count_;
    }
    cv_.notify_one();
    return true;
}

bool ThreadQueue::get(Message& out, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return count_ > 0; };
    if (timeoutMs < 0)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    out = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

bool ThreadQueue::peek(Message& out)
{
    return get(out, 0);
}

namespace {
std::mutex gThreadsMutex;
std::map<quint32, ThreadQueue*>& threads()
{
    static std::map<quint32, ThreadQueue*> m;
    return m;
}
quint32 gNextThreadId = 0x1000;
} // namespace

quint32 registerThreadQueue(ThreadQueue* q)
{
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    quint32 id = gNextThreadId++;
    threads()[id] = q;
    return id;
}

void unregisterThreadQueue(quint32 id)
{
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    threads().erase(id);
}

bool postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam)
{
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    auto it = threads().find(threadId);
    return it != threads().end() && it->second->post(msg, wParam, lParam);
}

} // namespace platform
