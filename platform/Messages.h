#pragma once
// Posted messages: the program's stand-in for window and thread message
// queues. A message is {number, wParam, lParam}, numbers as the program
// defines them (hook/HookMessages.h).
//
// MessageQueue delivers to a receiver on the thread that created the queue
// (normally the main thread). Posting is allowed from any thread, takes a
// short lock and copies into a ring. The ring starts small and doubles when
// it is full, up to the queue's capacity; it never shrinks, so once it holds
// as many messages as ever waited at once, posting no longer allocates and
// the keystroke path costs the same for every key. The receiving thread is woken through
// an eventfd watched by a QSocketNotifier.
//
// ThreadQueue is the other direction: a queue a worker thread waits on.
#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace platform {

struct Message {
    quint32 msg = 0;
    quintptr wParam = 0;
    qintptr lParam = 0;
};

// The messages waiting in a queue, oldest first (callers hold the lock).
class MessageRing {
public:
    explicit MessageRing(std::size_t capacity);
    // false when capacity messages wait already.
    bool push(const Message& m);
    Message pop();  // only when not empty
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void clear() { head_ = count_ = 0; }

private:
    std::vector<Message> slots_;
    std::size_t capacity_;
    std::size_t head_ = 0, count_ = 0;
};

// What a window implements to receive posted messages.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual void receiveMessage(const Message& m) = 0;
};

class MessageQueue : public QObject {
    Q_OBJECT
public:
    // capacity: messages that may wait at once; posts beyond it fail.
    explicit MessageQueue(MessageReceiver* receiver, int capacity = 10000, QObject* parent = nullptr);
    ~MessageQueue() override;

    // Any thread. false when the queue is full or closed.
    bool post(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    // Delivers everything waiting now (receiving thread only). Returns the count.
    int dispatchPending();
    // Stops delivery; later posts fail.
    void close();
    int pendingCount() const;

    // C-callable post, for libraries that take a function pointer and context.
    static void postFromC(void* queue, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

private:
    void onWake();
    MessageReceiver* receiver_;
    MessageRing waiting_;
    mutable std::mutex mutex_;
    int eventFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool closed_ = false;
};

// A message queue that a thread waits on (condition variable).
class ThreadQueue {
public:
    explicit ThreadQueue(int capacity = 10000);
    bool post(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    // Waits up to timeoutMs (-1: forever). false on timeout.
    bool get(Message& out, int timeoutMs = -1);
    bool peek(Message& out);  // takes a message if one waits, no waiting

private:
    MessageRing waiting_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Process-wide thread ids for ThreadQueues (like thread message queues).
quint32 registerThreadQueue(ThreadQueue* q);
void unregisterThreadQueue(quint32 id);
bool postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam = 0, qintptr lParam = 0);

} // namespace platform
