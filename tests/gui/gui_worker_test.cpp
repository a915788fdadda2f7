// The preview worker against the real add-on: a new request cancels the
// running run and starts only after it returned, so runs never overlap;
// superseded requests never run; a dropped worker stops its run. The
// progress relay thins out the fractions but keeps every phase and the end.

#include "PreviewWorker.h"
#include "GuiTestSupport.h"

#include "EffectHost.h"
#include "ProgressRelay.h"

#include <gtest/gtest.h>

#include <app/Looper.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Records what the worker sends, in arrival order.
class Collector : public BLooper {
public:
    Collector() : BLooper("collector") {}
    ~Collector() override { Quit(); }

    struct Event {
        uint32 what;
        int64 run;
    };

    void MessageReceived(BMessage* message) override
    {
        int64 run = 0;
        message->FindInt64("run", &run);
        std::lock_guard<std::mutex> guard(fLock);
        fEvents.push_back({message->what, run});
        fChanged.notify_all();
    }

    // Waits until pred holds over the events (true) or a minute passes.
    template <typename Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(fLock);
        return fChanged.wait_for(lock, std::chrono::seconds(120), [&] { return pred(fEvents); });
    }

    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fEvents;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<Event> fEvents;
};

bool Done(const std::vector<Collector::Event>& events, int64 run)
{
    for (const auto& e : events)
        if (e.what == PreviewWorker::kRunDoneMessage && e.run == run)
            return true;
    return false;
}

class PreviewWorkerTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();  // an empty store
        if (HasFatalFailure())
            return;
        auto picture = std::make_shared<Picture>(1600, 1200, PixelKind::RGB);
        for (int32 y = 0; y < picture->Height(); ++y)
            for (size_t i = 0; i < picture->RowBytes(); ++i)
                picture->Row(y)[i] = uint8_t((i * 3 + size_t(y) * 5) & 0xff);
        fPicture = picture;
        fCollector.Run();
    }

    RunRequest Request(uint32 seed, int32 repeats)
    {
        RunRequest request;
        request.source = fPicture;
        for (auto [name, value] : {std::pair<const char*, int32>{"depth", 20}, {"noise", 10}, {"max_shift", 2},
                                   {"repeats", repeats}})
            request.spec.settings.push_back({name, std::string("nubrel/") + name, B_INT32_TYPE, value});
        request.spec.seed = seed;
        return request;
    }

    std::shared_ptr<const Picture> fPicture;
    Collector fCollector;
};

TEST_F(PreviewWorkerTest, NewRequestsCancelTheRunningOneAndOnlyTheNewestRunsAfterIt)
{
    PreviewWorker worker(*fHost, &fCollector);
    const int64 first = worker.Start(Request(1, 5));
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) {
        for (const auto& e : events)
            if (e.what == PreviewWorker::kProgressMessage && e.run == first)
                return true;
        return false;
    }));
    const int64 second = worker.Start(Request(2, 5));
    const int64 third = worker.Start(Request(3, 1));
    EXPECT_TRUE(worker.HasPending());
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) { return Done(events, third); }));

    // Every message of the first run comes before any of the third; the
    // second, replaced while it waited, never ran.
    bool thirdStarted = false;
    int doneCount = 0;
    for (const auto& e : fCollector.Events()) {
        EXPECT_NE(e.run, second);
        if (e.run == third)
            thirdStarted = true;
        if (e.run == first) {
            EXPECT_FALSE(thirdStarted) << "the runs overlapped";
        }
        doneCount += e.what == PreviewWorker::kRunDoneMessage;
    }
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(worker.RunsFinished(), 2);
    EXPECT_EQ(worker.TakeResult(first), nullptr);  // replaced by the third's
    std::unique_ptr<RunResult> result = worker.TakeResult(third);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, B_OK);
    EXPECT_EQ(result->seed, 3u);
    ASSERT_TRUE(result->picture);
    EXPECT_NE(result->picture.get(), fPicture.get());
    EXPECT_EQ(worker.RunningId(), 0);
    EXPECT_FALSE(worker.HasPending());
}

TEST_F(PreviewWorkerTest, CancelEndsTheRunCancelledAndTheSourceIsNeverWritten)
{
    std::unique_ptr<Picture> before = CopyPicture(*fPicture);
    PreviewWorker worker(*fHost, &fCollector);
    const int64 run = worker.Start(Request(9, 5));
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) { return !events.empty(); }));
    worker.Cancel();
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) { return Done(events, run); }));
    std::unique_ptr<RunResult> result = worker.TakeResult(run);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, B_CANCELED);
    EXPECT_FALSE(result->picture);
    for (int32 y = 0; y < fPicture->Height(); ++y)
        ASSERT_EQ(std::memcmp(fPicture->Row(y), before->Row(y), fPicture->RowBytes()), 0);

    // The same seed and settings give the same pixels every time.
    const int64 a = worker.Start(Request(4, 1));
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) { return Done(events, a); }));
    std::unique_ptr<RunResult> ra = worker.TakeResult(a);
    const int64 b = worker.Start(Request(4, 1));
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) { return Done(events, b); }));
    std::unique_ptr<RunResult> rb = worker.TakeResult(b);
    ASSERT_TRUE(ra && rb && ra->picture && rb->picture);
    for (int32 y = 0; y < fPicture->Height(); ++y)
        ASSERT_EQ(std::memcmp(ra->picture->Row(y), rb->picture->Row(y), fPicture->RowBytes()), 0);
}

// A result let go is the next run's copy: the same memory, and the same
// bytes as a copy in fresh memory (past each row's end too, on a width
// whose rows are padded).
TEST_F(PreviewWorkerTest, AResultLetGoIsTheNextCopyWithTheBytesOfAFreshOne)
{
    auto padded = std::make_shared<Picture>(1601, 1201, PixelKind::RGB);
    for (int32 y = 0; y < padded->Height(); ++y)
        for (size_t i = 0; i < padded->RowBytes(); ++i)
            padded->Row(y)[i] = uint8_t((i * 7 + size_t(y) * 11) & 0xff);
    const size_t stride = size_t(padded->Bitmap()->BytesPerRow());
    ASSERT_GT(stride, padded->RowBytes());
    PreviewWorker worker(*fHost, &fCollector);
    const auto run = [&](uint32 seed) {
        RunRequest request = Request(seed, 1);
        request.source = padded;
        const int64 id = worker.Start(std::move(request));
        EXPECT_TRUE(fCollector.WaitFor([&](const auto& events) { return Done(events, id); }));
        std::unique_ptr<RunResult> result = worker.TakeResult(id);
        EXPECT_TRUE(result && result->picture);
        return result ? result->picture : nullptr;
    };
    std::shared_ptr<Picture> fresh = run(6);
    ASSERT_TRUE(fresh);
    const std::vector<uint8_t> freshBytes(static_cast<const uint8_t*>(fresh->Bitmap()->Bits()),
                                          static_cast<const uint8_t*>(fresh->Bitmap()->Bits()) + stride * 1201);
    const void* memory = fresh->Bitmap()->Bits();
    // Its padding written over, as the effect's own scratch could.
    for (int32 y = 0; y < fresh->Height(); ++y)
        fresh->Row(y)[stride - 1] = 0x5a;
    fresh.reset();
    std::shared_ptr<Picture> again = run(6);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Bitmap()->Bits(), memory);
    EXPECT_EQ(std::memcmp(again->Bitmap()->Bits(), freshBytes.data(), freshBytes.size()), 0);
}

TEST_F(PreviewWorkerTest, DroppingTheWorkerStopsItsRun)
{
    auto worker = std::make_unique<PreviewWorker>(*fHost, &fCollector);
    worker->Start(Request(1, 5));
    ASSERT_TRUE(fCollector.WaitFor([&](const auto& events) { return !events.empty(); }));
    worker->Start(Request(2, 5));
    worker.reset();  // must return: the run is cancelled, the pending one dropped
    for (const auto& e : fCollector.Events())
        EXPECT_NE(e.run, 2);
}

}  // namespace

namespace {

// Records the labels and fractions that reach it, and a last marker.
class ReportLog : public BLooper {
public:
    ReportLog() : BLooper("reports") {}
    ~ReportLog() override { Quit(); }
    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        const char* label = nullptr;
        float fraction = 0;
        if (message->what == 'done')
            fDone = true;
        else if (message->FindString("label", &label) == B_OK)
            fReports.push_back(label);
        else if (message->FindFloat("percentage", &fraction) == B_OK)
            fReports.push_back(std::to_string(fraction));
        fChanged.notify_all();
    }
    std::vector<std::string> WaitForAll()
    {
        PostMessage('done');
        std::unique_lock<std::mutex> lock(fLock);
        fChanged.wait_for(lock, std::chrono::seconds(60), [&] { return fDone; });
        return fReports;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fDone = false;
    std::vector<std::string> fReports;
};

TEST(ProgressRelayTest, EveryLabelTheFirstFractionOfAPhaseOneAFrameAndTheEndGetThrough)
{
    ReportLog log;
    log.Run();
    ProgressRelay relay(new BMessage(PreviewWorker::kProgressMessage), &log);
    const auto send = [&](const char* label, float fraction) {
        BMessage report(*relay.Message());
        if (label)
            report.AddString("label", label);
        else
            report.AddFloat("percentage", fraction);
        relay.Invoke(&report);
    };
    send("Generating nubrel", 0);
    for (int i = 1; i <= 200; ++i)
        send(nullptr, 0.25f * float(i) / 200);
    send("Applying repetitions", 0);
    for (int i = 1; i < 200; ++i)
        send(nullptr, 0.25f + 0.75f * float(i) / 200);
    send(nullptr, 1.0f);
    const std::vector<std::string> reports = log.WaitForAll();
    // Sent in a few milliseconds: little more than the phases, their first
    // fractions and the end (a stalled thread may let one more through).
    ASSERT_GE(reports.size(), 5u);
    EXPECT_LE(reports.size(), 12u);
    EXPECT_EQ(reports.front(), "Generating nubrel");
    EXPECT_EQ(reports[1], std::to_string(0.25f / 200));
    EXPECT_NE(std::find(reports.begin(), reports.end(), "Applying repetitions"), reports.end());
    EXPECT_EQ(reports.back(), std::to_string(1.0f));
}

}  // namespace
