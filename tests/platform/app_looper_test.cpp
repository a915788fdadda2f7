// BLooper: dispatch order and thread, targets, handlers leaving, and every
// way a loop ends (from its own thread, from another, with the lock held, by
// the destructor, and running again after a quit).

#include <app/Looper.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32 kWork = B_FOURCC('w', 'o', 'r', 'k');
constexpr uint32 kQuitNow = B_FOURCC('q', 'u', 'i', 't');
constexpr uint32 kMarker = B_FOURCC('m', 'a', 'r', 'k');

// Waits on a condition with a generous limit; the tests never depend on
// how fast the other thread is.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs fn on another thread; a call that never returns (a deadlock) ends the
// test program with a message instead of hanging the suite.
void FinishesOrAbort(const char* what, const std::function<void()>& fn)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
        fn();
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
        std::fprintf(stderr, "%s did not return: deadlock\n", what);
        std::abort();
    }
    lock.unlock();
    t.join();
}

// Records what reaches it, with the thread it ran on.
class Recorder : public BHandler {
public:
    explicit Recorder(const char* name = "recorder") : BHandler(name) {}

    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> g(fMutex);
        Entry e{message->what, message->GetInt32("n", -1), std::this_thread::get_id(),
                Looper() && Looper()->IsLocked(), Looper() && Looper()->IsLooperThread(),
                Looper() ? Looper()->CurrentMessage() == message : false};
        fEntries.push_back(e);
        if (message->what == kQuitNow && Looper())
            Looper()->Quit();
    }

    struct Entry {
        uint32 what;
        int32 n;
        std::thread::id thread;
        bool locked;
        bool onLooperThread;
        bool isCurrent;
    };
    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> g(fMutex);
        return fEntries;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(fMutex);
        return fEntries.size();
    }
    bool Saw(uint32 what)
    {
        std::lock_guard<std::mutex> g(fMutex);
        for (const Entry& e : fEntries)
            if (e.what == what)
                return true;
        return false;
    }

private:
    std::mutex fMutex;
    std::vector<Entry> fEntries;
};

// A looper that counts what goes through its dispatch, to show the loop
// calls the virtual one.
class CountingLooper : public BLooper {
public:
    CountingLooper() : BLooper("counting") {}
    ~CountingLooper() override { Quit(); }
    void DispatchMessage(BMessage* message, BHandler* handler) override
    {
        ++fDispatched;
        fLastHandler.store(handler);
        BLooper::DispatchMessage(message, handler);
    }
    std::atomic<int> fDispatched{0};
    std::atomic<BHandler*> fLastHandler{nullptr};
};

BMessage Numbered(uint32 what, int32 n)
{
    BMessage m(what);
    m.AddInt32("n", n);
    return m;
}

TEST(LooperTest, DispatchesInOrderOnItsOwnThreadThroughTheVirtualDispatch)
{
    Recorder recorder;
    CountingLooper looper;
    looper.AddHandler(&recorder);
    ASSERT_EQ(looper.Run(), B_OK);
    EXPECT_EQ(looper.Run(), B_NOT_ALLOWED);

    constexpr int kCount = 200;
    for (int32 i = 0; i < kCount; ++i) {
        BMessage m = Numbered(kWork, i);
        ASSERT_EQ(looper.PostMessage(&m, &recorder), B_OK);
        m.AddInt32("after", 1);  // the looper posted a copy
    }
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == kCount; }));

    const auto entries = recorder.Entries();
    for (int32 i = 0; i < kCount; ++i) {
        EXPECT_EQ(entries[size_t(i)].n, i);
        EXPECT_NE(entries[size_t(i)].thread, std::this_thread::get_id());
        EXPECT_EQ(entries[size_t(i)].thread, entries[0].thread);
        EXPECT_TRUE(entries[size_t(i)].locked);
        EXPECT_TRUE(entries[size_t(i)].onLooperThread);
        EXPECT_TRUE(entries[size_t(i)].isCurrent);
    }
    EXPECT_EQ(looper.fDispatched.load(), kCount);
    EXPECT_EQ(looper.fLastHandler.load(), &recorder);
    EXPECT_FALSE(looper.IsLooperThread());
}

TEST(LooperTest, UntargetedMessagesGoToThePreferredHandler)
{
    Recorder preferred("preferred");
    BLooper looper;
    looper.AddHandler(&preferred);
    looper.SetPreferredHandler(&preferred);
    looper.PostMessage(kWork);
    ASSERT_EQ(looper.Run(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return preferred.Count() == 1; }));
    EXPECT_EQ(looper.PreferredHandler(), &preferred);
    looper.RemoveHandler(&preferred);
    EXPECT_EQ(looper.PreferredHandler(), &looper);  // falls back to the looper
}

TEST(LooperTest, DirectDispatchRunsOnTheCallersThread)
{
    Recorder recorder;
    BLooper looper;
    looper.AddHandler(&recorder);
    BMessage m = Numbered(kWork, 5);
    looper.DispatchMessage(&m, &recorder);
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Entries()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(m.GetInt32("n", -1), 5);  // still the caller's
}

TEST(LooperTest, PostingToAForeignHandlerFails)
{
    Recorder mine, theirs, loose;
    BLooper a, b;
    a.AddHandler(&mine);
    b.AddHandler(&theirs);
    BMessage m(kWork);
    EXPECT_NE(a.PostMessage(&m, &theirs), B_OK);
    EXPECT_NE(a.PostMessage(kWork, &loose), B_OK);
    EXPECT_NE(a.PostMessage(&m, &b), B_OK);
    EXPECT_NE(a.PostOwnedMessage(new BMessage(kWork), &theirs), B_OK);  // deleted, not leaked
    EXPECT_NE(a.PostMessage(static_cast<const BMessage*>(nullptr)), B_OK);
    EXPECT_EQ(a.MessageQueue()->CountMessages(), 0);
    EXPECT_EQ(a.PostMessage(&m, &mine), B_OK);

    // Moving a handler to another looper takes it out of the first.
    b.AddHandler(&mine);
    EXPECT_EQ(mine.Looper(), &b);
    EXPECT_FALSE(a.HasHandler(&mine));
    EXPECT_EQ(a.CountHandlers(), 1);  // the looper itself
}

TEST(LooperTest, HandlerRemovedOrMovedAfterThePostGetsNothing)
{
    Recorder leaving("leaving"), moving("moving"), staying("staying");
    BLooper looper, other;
    looper.AddHandler(&leaving);
    looper.AddHandler(&moving);
    looper.AddHandler(&staying);
    ASSERT_EQ(looper.PostMessage(kWork, &leaving), B_OK);
    ASSERT_EQ(looper.PostMessage(kWork, &moving), B_OK);
    ASSERT_EQ(looper.PostMessage(kMarker, &staying), B_OK);
    EXPECT_TRUE(looper.RemoveHandler(&leaving));
    EXPECT_FALSE(looper.RemoveHandler(&leaving));
    EXPECT_EQ(leaving.Looper(), nullptr);
    other.AddHandler(&moving);

    ASSERT_EQ(looper.Run(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return staying.Saw(kMarker); }));
    looper.Quit();
    EXPECT_EQ(leaving.Count(), 0u);
    EXPECT_EQ(moving.Count(), 0u);
}

TEST(LooperTest, DeletedHandlerLeavesItsLooper)
{
    BLooper looper;
    auto doomed = std::make_unique<Recorder>();
    looper.AddHandler(doomed.get());
    Recorder* raw = doomed.get();
    looper.PostMessage(kWork, raw);
    doomed.reset();
    EXPECT_FALSE(looper.HasHandler(raw));
    Recorder marker;
    looper.AddHandler(&marker);
    looper.PostMessage(kMarker, &marker);
    ASSERT_EQ(looper.Run(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return marker.Saw(kMarker); }));  // no use of the dead one
}

// A handler quits its own looper; the message posted before Run makes the
// handler run as early as the thread can, which is where a looper that
// does not yet know its own thread goes wrong.
TEST(LooperTest, QuitFromAHandlerEndsTheLoop)
{
    for (int round = 0; round < 200; ++round) {
        Recorder recorder;
        auto looper = std::make_unique<BLooper>();
        looper->AddHandler(&recorder);
        looper->PostMessage(kQuitNow, &recorder);
        looper->PostMessage(kWork, &recorder);  // after the quit: never dispatched
        ASSERT_EQ(looper->Run(), B_OK);
        ASSERT_TRUE(WaitUntil([&] { return !looper->IsRunning(); })) << "round " << round;
        ASSERT_EQ(recorder.Count(), 1u);
        EXPECT_TRUE(recorder.Entries()[0].onLooperThread);
        FinishesOrAbort("~BLooper after a quit from its own thread", [&] { looper.reset(); });
    }
}

TEST(LooperTest, QuitFromAnotherThreadStopsAndAllowsAnotherRun)
{
    Recorder recorder;
    BLooper looper;
    looper.AddHandler(&recorder);
    looper.Quit();  // not running: nothing to do
    ASSERT_EQ(looper.Run(), B_OK);
    looper.PostMessage(kWork, &recorder);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    FinishesOrAbort("Quit from another thread", [&] { looper.Quit(); });
    EXPECT_FALSE(looper.IsRunning());
    looper.Quit();  // twice is harmless

    // Quit a busy loop, then run again: the earlier quit must not end the
    // new loop, and what was still queued is delivered.
    ASSERT_EQ(looper.Run(), B_OK);
    for (int32 i = 0; i < 2000; ++i)
        looper.PostMessage(kWork, &recorder);
    FinishesOrAbort("Quit of a busy loop", [&] { looper.Quit(); });
    ASSERT_EQ(looper.Run(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2001 || !looper.IsRunning(); }));
    EXPECT_EQ(recorder.Count(), 2001u);
    EXPECT_TRUE(looper.IsRunning());
    ASSERT_EQ(looper.Run(), B_NOT_ALLOWED);
    looper.Quit();
    ASSERT_EQ(looper.Run(), B_OK);
    for (int32 i = 0; i < 20; ++i)
        looper.PostMessage(kWork, &recorder);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2021 || !looper.IsRunning(); }));
    EXPECT_EQ(recorder.Count(), 2021u);
    EXPECT_TRUE(looper.IsRunning());
}

TEST(LooperTest, QuitRequestAsksQuitRequested)
{
    class Stubborn : public BLooper {
    public:
        ~Stubborn() override { Quit(); }
        bool QuitRequested() override
        {
            ++fAsked;
            return fAsked.load() > 1;
        }
        std::atomic<int> fAsked{0};
    };
    Stubborn looper;
    Recorder recorder;
    looper.AddHandler(&recorder);
    ASSERT_EQ(looper.Run(), B_OK);
    looper.PostMessage(B_QUIT_REQUESTED);
    looper.PostMessage(kMarker, &recorder);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Saw(kMarker); }));
    EXPECT_TRUE(looper.IsRunning());  // the first request was refused
    looper.PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(WaitUntil([&] { return !looper.IsRunning(); }));
    EXPECT_EQ(looper.fAsked.load(), 2);
}

TEST(LooperTest, QuitWhileHoldingTheLockDoesNotDeadlock)
{
    Recorder recorder;
    BLooper looper;
    looper.AddHandler(&recorder);
    ASSERT_EQ(looper.Run(), B_OK);
    for (int32 i = 0; i < 50; ++i)
        looper.PostMessage(kWork, &recorder);
    FinishesOrAbort("Quit with the looper locked", [&] {
        ASSERT_TRUE(looper.Lock());
        ASSERT_TRUE(looper.Lock());
        looper.Quit();
        EXPECT_FALSE(looper.IsRunning());
        looper.Unlock();
        looper.Unlock();
    });
}

TEST(LooperTest, LockExcludesTheLoop)
{
    Recorder recorder;
    BLooper looper;
    looper.AddHandler(&recorder);
    ASSERT_EQ(looper.Run(), B_OK);
    ASSERT_TRUE(looper.Lock());
    looper.PostMessage(kWork, &recorder);
    // While this thread holds the lock the handler cannot run; give the loop
    // time to try, then check it only runs once the lock is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.Count(), 0u);
    looper.Unlock();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
}

TEST(LooperTest, DestructorStopsARunningLoop)
{
    Recorder recorder;
    auto looper = std::make_unique<BLooper>();
    looper->AddHandler(&recorder);
    ASSERT_EQ(looper->Run(), B_OK);
    for (int32 i = 0; i < 1000; ++i)
        looper->PostMessage(kWork, &recorder);
    FinishesOrAbort("~BLooper of a running loop", [&] { looper.reset(); });
    const size_t count = recorder.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(recorder.Count(), count);  // nothing runs after the destructor
    EXPECT_EQ(recorder.Looper(), nullptr);
}

} // namespace
