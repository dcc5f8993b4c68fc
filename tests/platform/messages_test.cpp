/*
 * Checks a bounded message queue that dispatches in rounds, a ring buffer that grows up to a fixed
 * capacity, posting from several threads, and per-thread queues addressed by a registered id.
 * Recorder collects each message number, and for message 1 it posts 99 back into its own queue.
 * That shows a post made during dispatch waits for the next round.
 */
#include "platform/Messages.h"
#include "tests/support/Wait.h"
#include <gtest/gtest.h>
#include <QList>
#include <thread>
#include <vector>

using platform::Message;

namespace {
struct Recorder : platform::MessageReceiver {
    platform::MessageQueue* queue = nullptr;
    QList<quint32> got;
    void receiveMessage(const Message& m) override
    {
        got.append(m.msg);
        // The queue is attached after construction, because the queue itself is built with the
        // recorder as its receiver.
        if (m.msg == 1 && queue)
            queue->post(99);  // a handler posting again waits for the next round
    }
};
} // namespace

TEST(MessageQueue, OrderCapacityAndRounds)
{
    Recorder r;
    platform::MessageQueue q(&r, 3);
    r.queue = &q;
    EXPECT_TRUE(q.post(1, 10, -5));
    EXPECT_TRUE(q.post(2));
    EXPECT_TRUE(q.post(3));
    EXPECT_FALSE(q.post(4));  // full: the post fails, nothing is overwritten
    // dispatchPending returns how many it delivered: the three queued messages, not the 99 posted
    // while they ran. The next round then delivers just that one.
    EXPECT_EQ(q.dispatchPending(), 3);
    EXPECT_EQ(r.got, (QList<quint32>{1, 2, 3}));
    EXPECT_EQ(q.dispatchPending(), 1);
    EXPECT_EQ(r.got.last(), 99u);
    q.close();
    EXPECT_FALSE(q.post(5));
}

// The ring grows while wrapped around and keeps the order; it stops at its
// capacity, which need not be a doubling of its first size.
TEST(MessageRing, GrowsInOrderUpToItsCapacity)
{
    platform::MessageRing ring(100);
    quint32 next = 0, expect = 0;
    // 50 pushes and 40 pops move the head forward, so the pushes that follow wrap around the end
    // while the ring grows.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(ring.push(Message{next++}));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(ring.pop().msg, expect++);
    while (ring.size() < 100)
        ASSERT_TRUE(ring.push(Message{next++}));
    // At 100 entries the ring refuses the push instead of growing past its capacity.
    EXPECT_FALSE(ring.push(Message{next}));
    while (!ring.empty())
        ASSERT_EQ(ring.pop().msg, expect++);
    EXPECT_EQ(expect, next);
}

TEST(MessageQueue, PostsFromOtherThreadsWakeTheEventLoop)
{
    Recorder r;
    platform::MessageQueue q(&r);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&q, t] {
            for (int i = 0; i < 1000; ++i)
                platform::MessageQueue::postFromC(&q, quint32(t * 1000 + i), 0, 0);
        });
    for (auto& p : posters)
        p.join();
    // Delivery happens after the posting threads have joined, so the test waits until all 4000
    // have arrived.
    ASSERT_TRUE(testsupport::waitFor([&] { return r.got.size() == 4000; }));
    // Each thread's messages keep their order.
    int last[4] = {-1, -1, -1, -1};
    for (quint32 m : r.got) {
        // Each number encodes its thread and index: 2017 is thread 2, message 17.
        const int t = int(m / 1000), i = int(m % 1000);
        EXPECT_GT(i, last[t]);
        last[t] = i;
    }
}

TEST(ThreadQueue, WaitsAndDeliversByThreadId)
{
    platform::ThreadQueue tq;
    const quint32 id = platform::registerThreadQueue(&tq);
    Message m;
    // On an empty queue, get gives up after 10 ms and returns false.
    EXPECT_FALSE(tq.get(m, 10));
    std::thread worker([id] { platform::postThreadMessage(id, 1030, 1, 0); });
    ASSERT_TRUE(tq.get(m, 5000));
    worker.join();
    EXPECT_EQ(m.msg, 1030u);
    EXPECT_EQ(m.wParam, 1u);
    platform::unregisterThreadQueue(id);
    // Once the id is unregistered, posts to it fail, and id 0 is never accepted.
    EXPECT_FALSE(platform::postThreadMessage(id, 1030, 1, 0));
    EXPECT_FALSE(platform::postThreadMessage(0, 1030, 1, 0));
}
