// BMessageQueue: order, lookup by what code, ownership on removal, waiting,
// and many threads adding while another finds and removes.

#include <app/MessageQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Two codes are enough to make a lookup by code skip messages that come earlier in the queue.
constexpr uint32 kCancel = B_FOURCC('_', 'C', 'N', 'C');
constexpr uint32 kProgress = B_FOURCC('p', 'r', 'o', 'g');

// The message is on the heap and belongs to the caller until a queue takes it. The tests tell
// messages apart by "n" and read it with a default of -1, a number no test stores, so a lost field
// shows up as a mismatch.
BMessage* Numbered(uint32 what, int32 n)
{
    auto* m = new BMessage(what);
    m->AddInt32("n", n);
    return m;
}

TEST(MessageQueueTest, FindByWhatLeavesTheMessageQueued)
{
    BMessageQueue q;
    EXPECT_EQ(q.FindMessage(kCancel, 0), nullptr);
    // The codes alternate, so an index among the cancel messages differs from a place in the
    // queue: cancel 0 is n 1 and cancel 1 is n 3.
    q.AddMessage(Numbered(kProgress, 0));
    q.AddMessage(Numbered(kCancel, 1));
    q.AddMessage(Numbered(kProgress, 2));
    q.AddMessage(Numbered(kCancel, 3));
    q.AddMessage(nullptr);  // ignored

    EXPECT_EQ(q.CountMessages(), 4);
    BMessage* first = q.FindMessage(kCancel, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetInt32("n", -1), 1);
    EXPECT_EQ(q.FindMessage(kCancel, 0), first);  // still there
    ASSERT_NE(q.FindMessage(kCancel, 1), nullptr);
    EXPECT_EQ(q.FindMessage(kCancel, 1)->GetInt32("n", -1), 3);
    EXPECT_EQ(q.FindMessage(kCancel, 2), nullptr);
    EXPECT_EQ(q.FindMessage(kCancel, -1), nullptr);
    EXPECT_EQ(q.FindMessage(B_FOURCC('n', 'o', 'n', 'e'), 0), nullptr);
    // The int32 cast picks the lookup by place in the whole queue instead of by code. Of the four
    // messages, place 3 is the last and place 4 is one past the end.
    EXPECT_EQ(q.FindMessage(int32(3))->GetInt32("n", -1), 3);
    EXPECT_EQ(q.FindMessage(int32(4)), nullptr);
    EXPECT_EQ(q.CountMessages(), 4);
}

TEST(MessageQueueTest, RemoveHandsOwnershipToTheCaller)
{
    // Declared outside the block so that the pointer can still be used once the queue has been
    // destroyed.
    BMessage* kept = nullptr;
    {
        BMessageQueue q;
        q.AddMessage(Numbered(kProgress, 0));
        q.AddMessage(Numbered(kCancel, 1));
        kept = q.FindMessage(kCancel, 0);
        ASSERT_TRUE(q.RemoveMessage(kept));
        EXPECT_FALSE(q.RemoveMessage(kept));  // not queued any more
        // This one lives on the stack and was never added, so the queue has to turn it down
        // without deleting it.
        BMessage outsider;
        EXPECT_FALSE(q.RemoveMessage(&outsider));
        EXPECT_EQ(q.CountMessages(), 1);
    }  // the queue deletes what it still holds, and only that
    EXPECT_EQ(kept->GetInt32("n", -1), 1);
    delete kept;
}

TEST(MessageQueueTest, NextMessageIsFirstInFirstOut)
{
    BMessageQueue q;
    for (int32 i = 0; i < 5; ++i)
        q.AddMessage(Numbered(kProgress, i));
    for (int32 i = 0; i < 5; ++i) {
        // NextMessage takes the message out of the queue, so the test has to delete it, here
        // through the unique_ptr.
        std::unique_ptr<BMessage> m(q.NextMessage());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetInt32("n", -1), i);
    }
    EXPECT_EQ(q.NextMessage(), nullptr);
    EXPECT_TRUE(q.IsEmpty());

    q.AddMessage(Numbered(kProgress, 9));
    q.MakeEmpty();
    EXPECT_TRUE(q.IsEmpty());
}

TEST(MessageQueueTest, WaitForMessageTimesOutOnAnEmptyQueue)
{
    BMessageQueue q;
    // Timeouts are in microseconds: 0 only looks, and 2000 gives up after 2 ms.
    EXPECT_EQ(q.WaitForMessage(0), nullptr);
    EXPECT_EQ(q.WaitForMessage(2000), nullptr);
    q.AddMessage(Numbered(kProgress, 4));
    std::unique_ptr<BMessage> m(q.WaitForMessage(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetInt32("n", -1), 4);
}

// A waiter with no limit, or with the largest limit there is, wakes when
// another thread adds a message.
TEST(MessageQueueTest, WaitForMessageWakesOnArrival)
{
    // A deadline reckoned as now plus INT64_MAX overflows. Half of that survives the addition but
    // overflows if it is scaled to nanoseconds, so both sizes are tried beside the unlimited -1.
    for (bigtime_t timeout : {bigtime_t(-1), INT64_MAX, INT64_MAX / 2}) {
        BMessageQueue q;
        std::unique_ptr<BMessage> got;
        std::thread waiter([&] { got.reset(q.WaitForMessage(timeout)); });
        // Gives the waiter time to block first. If it is slower than that, it finds the message
        // already queued and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.AddMessage(Numbered(kCancel, 7));
        waiter.join();
        ASSERT_NE(got, nullptr) << "timeout " << timeout;
        EXPECT_EQ(got->GetInt32("n", -1), 7);
    }
}

// Producers add numbered messages while one consumer takes the cancel ones
// by lookup and removal, and another the rest in order. Every message is
// taken exactly once, and each producer's messages keep their order.
TEST(MessageQueueTest, ManyAddersWhileOthersFindAndRemove)
{
    constexpr int kProducers = 6;
    constexpr int kEach = 3000;
    BMessageQueue q;
    // Each producer counts down after its last AddMessage, so zero means that every message has
    // been queued.
    std::atomic<int> producersLeft{kProducers};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                BMessage* m = Numbered(i % 3 == 0 ? kCancel : kProgress, i);
                // Filled in before AddMessage, because from then on a consumer may take the
                // message and delete it.
                m->AddInt32("p", p);
                q.AddMessage(m);
            }
            producersLeft.fetch_sub(1);
        });
    }

    // seen[p][i] counts how often producer p's i-th message was taken.
    std::vector<std::vector<int>> seen(kProducers, std::vector<int>(kEach, 0));
    // One array for each consumer, since the two run side by side and only the order within one
    // code is checked. Starting at -1 lets message 0 pass the test for growing numbers.
    std::vector<int> lastCancel(kProducers, -1);
    std::vector<int> lastProgress(kProducers, -1);
    std::atomic<bool> ordered{true};
    auto record = [&](BMessage* m, std::vector<int>& last) {
        const int p = m->GetInt32("p", -1);
        const int i = m->GetInt32("n", -1);
        if (p < 0 || p >= kProducers || i < 0 || i >= kEach) {
            ordered.store(false);
            return;
        }
        ++seen[size_t(p)][size_t(i)];
        // Numbers must grow but may skip: the canceller sees 0, 3, 6 from a producer, and the
        // reader 1, 2, 4, 5.
        if (i <= last[size_t(p)])
            ordered.store(false);
        last[size_t(p)] = i;
    };

    std::thread canceller([&] {
        for (;;) {
            // Read before the lookup. If it were read after an empty lookup, a producer could add
            // its last message and count down in between, and the loop would end with that message
            // still queued.
            const bool done = producersLeft.load() == 0;
            // Holding the queue's lock over both calls makes finding and removing one step. The
            // message is recorded and deleted after the unlock, when only this thread has it.
            q.Lock();
            BMessage* m = q.FindMessage(kCancel, 0);
            if (m && q.RemoveMessage(m)) {
                q.Unlock();
                record(m, lastCancel);
                delete m;
                continue;
            }
            q.Unlock();
            if (done)
                break;
            std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        for (;;) {
            const bool done = producersLeft.load() == 0;
            q.Lock();
            BMessage* m = q.FindMessage(kProgress, 0);
            if (m)
                q.RemoveMessage(m);
            q.Unlock();
            if (m) {
                record(m, lastProgress);
                delete m;
            } else if (done) {
                break;
            } else {
                q.CountMessages();
                std::this_thread::yield();
            }
        }
    });

    for (auto& t : producers)
        t.join();
    canceller.join();
    reader.join();

    EXPECT_TRUE(ordered.load());
    EXPECT_TRUE(q.IsEmpty());
    // With both consumers joined, seen can be read without a lock.
    int missing = 0, doubled = 0;
    for (const auto& row : seen)
        for (int count : row) {
            missing += count == 0;
            doubled += count > 1;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
}

} // namespace
