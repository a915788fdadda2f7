// The shared job worker on its own: StartIfIdle refuses while a job runs or
// waits; at destruction a kFinish worker still runs the job it was given (a
// save the user asked for), while a kCancel worker stops the running job
// through its cancel queue and never starts the waiting one.

#include "JobWorker.h"

#include <gtest/gtest.h>

#include <app/Looper.h>
#include <app/Message.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr uint32 kDone = B_FOURCC('t', 'd', 'o', 'n');

class Sink : public BLooper {
public:
    Sink() : BLooper("sink") { Run(); }
    ~Sink() override { Quit(); }
    void MessageReceived(BMessage* message) override { done += message->what == kDone; }
    std::atomic<int> done{0};
};

// A job that returns once gate opens or a cancel request reaches it.
JobWorker::Job Gated(std::atomic<bool>& gate, std::atomic<int>& ran, std::atomic<bool>* cancelled = nullptr)
{
    return [&gate, &ran, cancelled](int64, BMessageQueue* queue) {
        ++ran;
        while (!gate) {
            if (queue->FindMessage(B_CANCEL)) {
                if (cancelled)
                    *cancelled = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::make_unique<JobResult>();
    };
}

bool Eventually(const std::function<bool()>& pred)
{
    for (int i = 0; i < 20000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

TEST(JobWorkerTest, StartIfIdleRefusesWhileBusyAndAFinishingWorkerRunsWhatItWasGiven)
{
    Sink sink;
    std::atomic<bool> gate{false};
    std::atomic<int> ran{0};
    std::thread opener;
    {
        JobWorker worker(&sink, kDone, "job", JobWorker::OnQuit::kFinish);
        const int64 first = worker.StartIfIdle(Gated(gate, ran));
        ASSERT_EQ(first, 1);
        EXPECT_EQ(worker.BusyId(), first);  // waiting or running: busy either way
        EXPECT_EQ(worker.StartIfIdle(Gated(gate, ran)), 0);
        ASSERT_TRUE(Eventually([&] { return ran == 1; }));
        EXPECT_EQ(worker.StartIfIdle(Gated(gate, ran)), 0);
        gate = true;
        ASSERT_TRUE(Eventually([&] { return worker.BusyId() == 0; }));
        EXPECT_TRUE(worker.TakeResult(first));
        EXPECT_FALSE(worker.TakeResult(first));

        // Given just before the worker goes: it still runs.
        gate = false;
        ASSERT_NE(worker.StartIfIdle(Gated(gate, ran)), 0);
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate = true;
        });
    }
    opener.join();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(Eventually([&] { return sink.done == 2; }));
}

TEST(JobWorkerTest, ACancellingWorkerStopsTheRunningJobAndDropsTheWaitingOne)
{
    Sink sink;
    std::atomic<bool> gate{false}, cancelled{false};
    std::atomic<int> ran{0}, laterRan{0};
    {
        JobWorker worker(&sink, kDone, "job", JobWorker::OnQuit::kCancel);
        worker.Start(Gated(gate, ran, &cancelled));
        ASSERT_TRUE(Eventually([&] { return ran == 1; }));
        worker.Start(Gated(gate, laterRan));  // cancels the first, then waits
        EXPECT_TRUE(worker.HasPending());
        worker.Start(Gated(gate, laterRan));  // replaces the waiting one
        // The first was cancelled; the last of them may have started.
        ASSERT_TRUE(Eventually([&] { return cancelled.load(); }));
    }
    EXPECT_LE(laterRan, 1);  // never the replaced one

    std::atomic<int> ran2{0};
    cancelled = false;
    {
        JobWorker worker(&sink, kDone, "job", JobWorker::OnQuit::kCancel);
        worker.Start(Gated(gate, ran2, &cancelled));
        ASSERT_TRUE(Eventually([&] { return ran2 == 1; }));
        worker.Start(Gated(gate, laterRan));
    }  // must return although gate stays shut
    EXPECT_TRUE(cancelled);
}

}  // namespace
