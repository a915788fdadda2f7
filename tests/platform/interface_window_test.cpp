/*
 * Drives offscreen windows from the test's thread and checks what their own threads do with the
 * events. Input, invocations and pulses are put in from outside, a frame is waited for, and then
 * the views' notes are read back. Other tests save a frame as PNG and load it again, use a window
 * that was never shown, and end a window's thread before deleting the window. The last one looks
 * at the view tree from outside while the window is still adding to it, which needs the window's
 * lock to cover the whole addition.
 */
#include <interface/Bitmap.h>
#include <interface/Control.h>
#include <testing/PNG.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "support/InterfaceTestSupport.h"

namespace {

// Notes the thread its hooks run on and counts its pulses and messages.
class ThreadView : public BView {
public:
    ThreadView(uint32 flags) : BView(BRect(0, 0, 49, 49), "thread", B_FOLLOW_NONE, flags) {}
    void MouseDown(BPoint where) override
    {
        mouseThread = std::this_thread::get_id();
        lastDown = where;
    }
    void KeyDown(const char*, int32) override { keyThread = std::this_thread::get_id(); }
    void Pulse() override { pulses++; }
    void MessageReceived(BMessage* message) override
    {
        if (message->what == B_FOURCC('p', 'i', 'n', 'g')) {
            messageThread = std::this_thread::get_id();
            pings++;
        }
    }
    std::thread::id mouseThread, keyThread, messageThread;
    BPoint lastDown;
    // Atomic because a test polls the count while the window's thread is still adding to it.
    std::atomic<int> pulses{0};
    std::atomic<int> pings{0};
};

TEST(Window, InjectedEventsAndInvocationsRunInTheWindowThread)
{
    TestWindow w;
    auto* view = new ThreadView(B_WILL_DRAW);
    // Moved off the origin so that window and view coordinates differ: (25, 37) in the window is
    // (5, 7) in the view.
    view->MoveTo(20, 30);
    w->AddChild(view);
    w.Show();
    w->InjectMouseDown(BPoint(25, 37));
    w->InjectMouseUp(BPoint(25, 37));
    w->Lock();
    // The key is injected without a position, so the view needs the focus before it is sent.
    view->MakeFocus(true);
    w->Unlock();
    w->InjectKeyDown("a");
    BInvoker invoker(new BMessage(B_FOURCC('p', 'i', 'n', 'g')), view);
    invoker.Invoke();
    w.Frame();
    EXPECT_NE(view->mouseThread, std::this_thread::get_id());
    // An id never set would also differ from this thread's, so this line is what proves that
    // MouseDown ran.
    EXPECT_NE(view->mouseThread, std::thread::id());
    EXPECT_EQ(view->keyThread, view->mouseThread);
    EXPECT_EQ(view->messageThread, view->mouseThread);
    EXPECT_EQ(view->lastDown, BPoint(5, 7)) << "in the view's coordinates";
    EXPECT_EQ(view->pings, 1);
}

TEST(Window, PulseReachesOnlyViewsThatAskForIt)
{
    TestWindow w;
    // With the timer off, the two posted messages are the only pulses, and the count can be
    // checked exactly.
    w->SetPulseRate(0);  // only posted pulses
    auto* wants = new ThreadView(B_PULSE_NEEDED);
    auto* not_ = new ThreadView(0);
    w->AddChild(wants);
    w->AddChild(not_);
    w.Show();
    w->PostMessage(B_PULSE);
    w->PostMessage(B_PULSE);
    w.Frame();
    EXPECT_EQ(wants->pulses, 2);
    EXPECT_EQ(not_->pulses, 0);

    w->SetPulseRate(1000);
    // Two pulses are already counted, so reaching five takes at least three from the timer.
    EXPECT_TRUE(WaitFor([&] { return wants->pulses >= 5; })) << "the pulse runs by itself";
    EXPECT_EQ(not_->pulses, 0);
}

TEST(Window, FrameRoundTripsThroughPNG)
{
    // Sizes are one less than the pixel count, so the saved picture must be 30 by 20.
    TestWindow w(29, 19);
    auto* view = new BView(BRect(5, 5, 14, 9), "red", B_FOLLOW_NONE, 0);
    view->SetViewColor(make_color(200, 10, 20));
    w->AddChild(view);
    w.Show();
    w.Frame();
    std::string path = testing::TempDir() + "kit-frame.png";
    ASSERT_EQ(w->SaveFrame(path.c_str()), B_OK);
    status_t error = B_ERROR;
    std::unique_ptr<BBitmap> loaded(load_png(path.c_str(), &error));
    ASSERT_NE(loaded, nullptr) << strstatus(error);
    EXPECT_EQ(loaded->Width(), 30);
    EXPECT_EQ(loaded->Height(), 20);
    EXPECT_EQ(PixelOf(loaded.get(), 5, 5), make_color(200, 10, 20));
    // The view ends at column 14, so column 15 is the first of the window's background.
    EXPECT_EQ(PixelOf(loaded.get(), 15, 5), ui_color(B_PANEL_BACKGROUND_COLOR));
    std::remove(path.c_str());

    EXPECT_EQ(w->SaveFrame("/nonexistent-dir/frame.png"), B_IO_ERROR);
    EXPECT_EQ(load_png("/nonexistent-dir/frame.png", &error), nullptr);
    EXPECT_EQ(error, B_NAME_NOT_FOUND);
    std::string junk = testing::TempDir() + "kit-junk.png";
    FILE* f = std::fopen(junk.c_str(), "wb");
    // Begins with the real PNG signature, so the loader has to notice the damage in what follows
    // it. That is a different error from the missing file above.
    std::fputs("\x89PNG\r\n\x1a\n garbage", f);
    std::fclose(f);
    EXPECT_EQ(load_png(junk.c_str(), &error), nullptr);
    EXPECT_EQ(error, B_BAD_VALUE);
    std::remove(junk.c_str());
}

TEST(Window, SyncAndFramesWithoutARunningThread)
{
    BWindow w(BRect(0, 0, 9, 9), "idle", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
    EXPECT_TRUE(w.IsOffscreen());
    // The window was never shown and has no thread to wait for, so Sync must report that instead
    // of blocking. A frame can still be copied.
    EXPECT_EQ(w.Sync(), B_NO_INIT);
    std::unique_ptr<BBitmap> frame(w.CopyFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(PixelOf(frame.get(), 9, 9), ui_color(B_PANEL_BACKGROUND_COLOR));
}

TEST(Window, QuitRequestEndsTheThreadAndDeletingStillCleansUp)
{
    auto* w = new BWindow(BRect(0, 0, 9, 9), "quit", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
    w->AddChild(new ThreadView(B_WILL_DRAW));
    w->Show();
    w->PostMessage(B_QUIT_REQUESTED);
    // Only the thread ends here; the object and its child stay until the delete below.
    EXPECT_TRUE(WaitFor([&] { return !w->IsRunning(); }));
    delete w;
}

// Takes its time joining a window, so that another thread looks at the tree
// meanwhile.
class SlowToAttach : public BView {
public:
    SlowToAttach() : BView(BRect(0, 0, 9, 9), "slow", B_FOLLOW_NONE, 0) {}
    void AttachedToWindow() override
    {
        // The first flag opens the gap and the second closes it. A look at the tree that finds the
        // view between the two has seen a half-finished addition.
        attaching = true;
        snooze(200000);
        attached = true;
    }
    std::atomic<bool> attaching{false};
    std::atomic<bool> attached{false};
};

// Adds a view to its window when told, in the window's thread.
class Adder : public BHandler {
public:
    void MessageReceived(BMessage* message) override
    {
        void* view = nullptr;
        // Looper() is the window this handler was added to, so AddChild, and with it the slow
        // attach, runs in the window's thread.
        if (message->FindPointer("view", &view) == B_OK)
            static_cast<BWindow*>(Looper())->AddChild(static_cast<BView*>(view));
    }
};

TEST(Window, TreeCallsFromOtherThreadsWaitForTheWindowsOwnChanges)
{
    struct Look {
        const char* call;
        bool (*sees)(BWindow*);
    };
    const Look looks[] = {
        {"FindView", [](BWindow* win) { return win->FindView("slow") != nullptr; }},
        {"CountChildren", [](BWindow* win) { return win->CountChildren() == 1; }},
        {"ChildAt", [](BWindow* win) { return win->ChildAt(0) != nullptr; }},
    };
    TestWindow w;
    Adder adder;
    w->Lock();
    w->AddHandler(&adder);
    w->Unlock();
    w.Show();
    for (const Look& look : looks) {
        SCOPED_TRACE(look.call);
        auto* slow = new SlowToAttach();
        BMessage add(B_FOURCC('a', 'd', 'd', 'v'));
        add.AddPointer("view", slow);
        w->PostMessage(&add, &adder);
        // Waits until the attach has begun, so that the look falls within its 0.2 seconds of
        // sleep.
        ASSERT_TRUE(WaitFor([&] { return slow->attaching.load(); }));
        // Not seeing the view is no failure; seeing it is one only if it has not finished
        // attaching.
        if (look.sees(w.window.get())) {
            EXPECT_TRUE(slow->attached) << "seen half-way through being added";
        }
        w.Frame();
        w->Lock();
        // Empties the tree for the next round, where one child must again mean the new view. Once
        // removed, the view is the test's to delete.
        w->RemoveChild(slow);
        w->Unlock();
        delete slow;
    }
    // The handler is destroyed before the window, being declared after it, so it is taken out
    // first.
    w->Lock();
    w->RemoveHandler(&adder);
    w->Unlock();
}

}  // namespace
