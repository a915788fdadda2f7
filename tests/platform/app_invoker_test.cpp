// BInvoker: what Invoke delivers and where, the model message, and targets
// that are resolved late (a view gets its looper when a window attaches it).

#include <app/Invoker.h>
#include <app/Looper.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32 kPreview = B_FOURCC('p', 'r', 'v', 'w');
constexpr uint32 kProgress = B_FOURCC('p', 'r', 'o', 'g');

// Polls once a millisecond for up to 20 seconds. The condition is tested before the clock, so one
// that already holds returns true without sleeping; false means the time ran out.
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

// Keeps a copy of every message it receives, and the address it came at.
class Sink : public BHandler {
public:
    // Runs on the looper's thread while the test thread calls the getters, so both sides take
    // fMutex. The two vectors grow together, which lets one index name a message and its address.
    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> g(fMutex);
        fReceived.push_back(*message);
        // Kept for comparing only: the message may be gone once this call returns, so the pointer
        // must not be followed.
        fAddresses.push_back(message);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(fMutex);
        return fReceived.size();
    }
    // Returns a copy made under the lock, so a later delivery that reallocates the vector cannot
    // disturb the caller. An index not yet received throws, so wait on Count() first.
    BMessage At(size_t i)
    {
        std::lock_guard<std::mutex> g(fMutex);
        return fReceived.at(i);
    }
    const BMessage* AddressAt(size_t i)
    {
        std::lock_guard<std::mutex> g(fMutex);
        return fAddresses.at(i);
    }

private:
    std::mutex fMutex;
    std::vector<BMessage> fReceived;
    std::vector<const BMessage*> fAddresses;
};

// Each test starts with a running looper that already holds the sink. TearDown ends the loop
// before the members are destroyed, so no message is dispatched to a dying sink.
class InvokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        looper.AddHandler(&sink);
        ASSERT_EQ(looper.Run(), B_OK);
    }
    void TearDown() override { looper.Quit(); }

    BLooper looper;
    Sink sink;
};

TEST_F(InvokerTest, InvokeDeliversACopyAndLeavesTheCallersMessage)
{
    auto* model = new BMessage(kProgress);
    model->AddString("label", "Generating nubrel");
    BInvoker invoker(model, &sink);

    // Starts from a copy of the model, so the message carries the label as well as the percentage:
    // the two names counted below.
    BMessage send(*invoker.Message());
    send.AddFloat("percentage", 0.0825f);
    ASSERT_EQ(invoker.Invoke(&send), B_OK);
    send.ReplaceFloat("percentage", 0.5f);  // the caller may change or destroy it at once

    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
    const BMessage got = sink.At(0);
    // A different address shows that the handler was given another object, and the 0.0825 below
    // that it was copied before the change to 0.5.
    EXPECT_NE(sink.AddressAt(0), &send);
    EXPECT_EQ(got.what, kProgress);
    EXPECT_FLOAT_EQ(got.GetFloat("percentage", -1), 0.0825f);
    EXPECT_STREQ(got.GetString("label", ""), "Generating nubrel");
    EXPECT_EQ(send.CountNames(), 2);
    EXPECT_FALSE(invoker.Message()->HasFloat("percentage"));  // the model is not touched
}

// Covers the omitted argument and an explicit null alike. Both must deliver the model's contents
// while the invoker keeps the same model object, ready for the next call.
TEST_F(InvokerTest, NullMessageSendsTheModel)
{
    auto* model = new BMessage(kPreview);
    model->AddInt32("n", 3);
    BInvoker invoker(model, &sink);
    EXPECT_EQ(invoker.Message(), model);
    EXPECT_EQ(invoker.Command(), kPreview);
    ASSERT_EQ(invoker.Invoke(), B_OK);
    ASSERT_EQ(invoker.Invoke(nullptr), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 2; }));
    EXPECT_EQ(sink.At(1).what, kPreview);
    EXPECT_EQ(sink.At(1).GetInt32("n", -1), 3);
    EXPECT_EQ(invoker.Message(), model);  // still the invoker's
}

TEST(InvokerBasicsTest, MessageIsNeverNull)
{
    BInvoker plain;
    ASSERT_NE(plain.Message(), nullptr);
    EXPECT_EQ(plain.Message()->what, 0u);
    EXPECT_TRUE(plain.Message()->IsEmpty());

    BInvoker fromNull(nullptr, static_cast<const BHandler*>(nullptr));
    ASSERT_NE(fromNull.Message(), nullptr);
    BInvoker noTarget(new BMessage(kPreview), nullptr);
    EXPECT_EQ(noTarget.Command(), kPreview);

    EXPECT_EQ(plain.SetMessage(new BMessage(kProgress)), B_OK);
    EXPECT_EQ(plain.Command(), kProgress);
    EXPECT_EQ(plain.SetMessage(nullptr), B_OK);
    ASSERT_NE(plain.Message(), nullptr);
    EXPECT_EQ(plain.Command(), 0u);
    // Freeing the old model before looking at the new one would leave a dangling pointer here,
    // because the two are the same object.
    EXPECT_EQ(plain.SetMessage(plain.Message()), B_OK);  // itself: kept, not freed
    EXPECT_EQ(plain.Command(), 0u);

    // Without a target there is nowhere to send to.
    EXPECT_NE(plain.Invoke(), B_OK);
}

TEST_F(InvokerTest, TargetReportsHandlerAndLooper)
{
    BInvoker toHandler(nullptr, &sink);
    BLooper* reported = nullptr;
    EXPECT_EQ(toHandler.Target(&reported), &sink);
    EXPECT_EQ(reported, &looper);
    EXPECT_EQ(toHandler.Target(), &sink);  // the looper out may be null

    BInvoker toLooper(nullptr, &looper);
    // Cleared so that the looper found below must come from this call and not from the one before.
    reported = nullptr;
    EXPECT_EQ(toLooper.Target(&reported), nullptr);
    EXPECT_EQ(reported, &looper);

    BInvoker none;
    // Set to a real looper first, so the null below proves that Target writes the output even when
    // there is no target.
    reported = &looper;
    EXPECT_EQ(none.Target(&reported), nullptr);
    EXPECT_EQ(reported, nullptr);

    BLooper other;
    BInvoker mismatched;
    // The sink belongs to the fixture's looper, so naming another looper beside it is a
    // contradiction and must be refused.
    EXPECT_NE(mismatched.SetTarget(&sink, &other), B_OK);
}

TEST_F(InvokerTest, LooperTargetReachesItsPreferredHandler)
{
    // The loop is already running on its own thread, so the preferred handler is changed under the
    // looper's lock.
    looper.Lock();
    looper.SetPreferredHandler(&sink);
    looper.Unlock();
    BInvoker invoker(new BMessage(kPreview), &looper);
    ASSERT_EQ(invoker.Invoke(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
}

// A control targets its view before the view is in a window; the target's
// looper is looked up when the control sends.
TEST_F(InvokerTest, TargetWithoutALooperIsResolvedAtInvoke)
{
    Sink view;
    BInvoker invoker(new BMessage(kPreview), nullptr);
    EXPECT_NE(invoker.SetTarget(&view), B_OK);  // no looper yet, but remembered
    BLooper* reported = &looper;
    EXPECT_EQ(invoker.Target(&reported), &view);
    EXPECT_EQ(reported, nullptr);
    EXPECT_NE(invoker.Invoke(), B_OK);

    looper.AddHandler(&view);  // the window attaches the view
    EXPECT_EQ(invoker.Target(&reported), &view);
    EXPECT_EQ(reported, &looper);
    ASSERT_EQ(invoker.Invoke(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 1; }));

    // Moved to another window: the invoker follows.
    BLooper second;
    Sink marker;
    second.AddHandler(&view);
    second.AddHandler(&marker);
    // The second looper is not running yet, so this message waits in its queue, ahead of the
    // marker posted below.
    ASSERT_EQ(invoker.Invoke(), B_OK);
    ASSERT_EQ(second.Run(), B_OK);
    second.PostMessage(kProgress, &marker);
    // Messages are dispatched in order on one thread, so once the marker has arrived the view's
    // message has been handled too. The view's count is then 2: one from the first looper, one
    // from this one.
    ASSERT_TRUE(WaitUntil([&] { return marker.Count() == 1; }));
    EXPECT_EQ(view.Count(), 2u);
    second.Quit();
    looper.RemoveHandler(&view);
}

TEST_F(InvokerTest, InvokeFromManyThreads)
{
    BInvoker invoker(new BMessage(kProgress), &sink);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([&, t] {
            for (int32 i = 0; i < kEach; ++i) {
                // Each thread adds to its own copy, so the shared model is only read, never
                // changed, while the four threads run.
                BMessage m(*invoker.Message());
                m.AddInt32("t", t);
                invoker.Invoke(&m);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Joining shows only that the sends are over; the looper may still be dispatching. A lost or
    // refused message leaves the count short of 4 * 500 = 2000, and the wait fails.
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == size_t(kThreads * kEach); }));
}

TEST(InvokerBasicsTest, DeletedThroughTheBaseItFreesItsModel)
{
    struct Derived : BInvoker {
        explicit Derived(int* destroyed) : BInvoker(new BMessage(kPreview), nullptr), fDestroyed(destroyed) {}
        // Reached through a BInvoker pointer only if the base destructor is virtual, which is what
        // the count of 1 shows.
        ~Derived() override { ++*fDestroyed; }
        int* fDestroyed;
    };
    int destroyed = 0;
    std::unique_ptr<BInvoker> owned(new Derived(&destroyed));
    owned->Message()->AddString("big", std::string(1000, 'x').c_str());
    owned.reset();  // the leak checker of the sanitizer build sees the model freed
    EXPECT_EQ(destroyed, 1);
}

} // namespace
