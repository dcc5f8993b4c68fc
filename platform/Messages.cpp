/*
 * Implements the growing message rings and the two queues built on them. A MessageQueue takes
 * posts from any thread under its mutex and signals its own thread through an eventfd. The
 * QSocketNotifier then calls onWake, which drains the eventfd and delivers the messages to the
 * receiver through dispatchPending. A ThreadQueue instead wakes a waiting worker through a
 * condition variable. A process-wide map hands out numeric ids for ThreadQueues, so
 * postThreadMessage can reach them by number.
 */
#include "platform/Messages.h"
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <map>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {
// A queue rarely holds more than a few messages: a full-size ring would be
// written through at every start.
constexpr std::size_t kFirstRingSlots = 64;
} // namespace

MessageRing::MessageRing(std::size_t capacity)
    : slots_(std::min(capacity, kFirstRingSlots)), capacity_(capacity)
{
}

bool MessageRing::push(const Message& m)
{
    // Growth happens only when every slot is in use. With capacity 100, the ring goes from 64 to
    // min(100, 128) = 100 slots, and the push after 100 messages are waiting fails. The copy
    // unwraps the ring, so head_ restarts at 0.
    if (count_ == slots_.size()) {
        if (count_ >= capacity_)
            return false;
        // Doubled, oldest first from the start of the new slots.
        std::vector<Message> grown(std::min(capacity_, slots_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i)
            grown[i] = slots_[(head_ + i) % slots_.size()];
        slots_.swap(grown);
        head_ = 0;
    }
    slots_[(head_ + count_) % slots_.size()] = m;
    ++count_;
    return true;
}

Message MessageRing::pop()
{
    const Message m = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return m;
}

MessageQueue::MessageQueue(MessageReceiver* receiver, int capacity, QObject* parent)
    : QObject(parent), receiver_(receiver), waiting_(std::size_t(qMax(1, capacity)))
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
        if (closed_ || !waiting_.push(Message{msg, wParam, lParam}))
            return false;
        // Only the post that makes the queue non-empty writes the eventfd; later posts rely on the
        // wake already pending or on the recheck at the end of onWake.
        wake = waiting_.size() == 1;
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
        todo = waiting_.size();
    }
    int delivered = 0;
    while (todo-- > 0) {
        Message m;
        {
            // The lock is released around receiveMessage, so a handler may post or close without
            // deadlock; a close ends the round.
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty() || closed_)
                break;
            m = waiting_.pop();
        }
        if (receiver_)
            receiver_->receiveMessage(m);
        ++delivered;
    }
    return delivered;
}

void MessageQueue::onWake()
{
    // Reading resets the eventfd counter. Messages left over after the round, or posted during it
    // without writing the eventfd, make onWake write it again.
    std::uint64_t v;
    ssize_t n = ::read(eventFd_, &v, sizeof v);
    (void)n;
    dispatchPending();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_.empty() && eventFd_ >= 0) {  // posted meanwhile: come back
        const std::uint64_t one = 1;
        n = ::write(eventFd_, &one, sizeof one);
    }
}

void MessageQueue::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    waiting_.clear();
}

int MessageQueue::pendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(waiting_.size());
}

// ---------------------------------------------------------------------------

ThreadQueue::ThreadQueue(int capacity) : waiting_(std::size_t(qMax(1, capacity))) {}

bool ThreadQueue::post(quint32 msg, quintptr wParam, qintptr lParam)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiting_.push(Message{msg, wParam, lParam}))
            return false;
    }
    // The waiter is notified after the lock is released, and one waiter wakes per message.
    cv_.notify_one();
    return true;
}

bool ThreadQueue::get(Message& out, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return !waiting_.empty(); };
    // A timeout of 0 turns this into a take that does not block, which is how peek uses it.
    if (timeoutMs < 0)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    out = waiting_.pop();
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
    // Ids start at 0x1000 and only increase, so an unregistered id is not handed out again.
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
    // The post runs under the registry lock, so once unregisterThreadQueue returns, no post to
    // that queue is still in progress.
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    auto it = threads().find(threadId);
    return it != threads().end() && it->second->post(msg, wParam, lParam);
}

} // namespace platform
