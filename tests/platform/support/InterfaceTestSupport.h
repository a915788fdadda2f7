#pragma once
// Helpers for the interface kit's tests: an offscreen window that cleans up
// after itself, pixel reads, waits on conditions, and a handler that records
// the messages it gets.

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

inline rgb_color PixelOf(const BBitmap* bitmap, int32 x, int32 y)
{
    const auto* p = static_cast<const uint8*>(bitmap->Bits()) + ptrdiff_t(y) * bitmap->BytesPerRow() + x * 4;
    return make_color(p[2], p[1], p[0], p[3]);
}

// Polls cond until it holds or timeout passes; for conditions another thread
// makes true.
inline bool WaitFor(const std::function<bool()>& cond, bigtime_t timeout = 20000000)
{
    bigtime_t end = system_time() + timeout;
    while (!cond()) {
        if (system_time() > end)
            return false;
        snooze(2000);
    }
    return true;
}

// What f returns, called with looper locked: a window's state read from the
// test's thread.
template <typename F>
auto WhileLocked(BLooper* looper, F f)
{
    looper->Lock();
    auto result = f();
    looper->Unlock();
    return result;
}

// A shown offscreen window of the given size whose thread runs.
struct TestWindow {
    std::unique_ptr<BWindow> window;

    explicit TestWindow(float width = 239, float height = 159)
        : window(std::make_unique<BWindow>(BRect(0, 0, width, height), "test", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW))
    {
    }
    void Show() { window->Show(); }
    BWindow* operator->() const { return window.get(); }
    // Frame after everything posted so far was handled, and the messages
    // those posted in turn (a control's invocation) as well.
    std::unique_ptr<BBitmap> Frame()
    {
        if (window->IsRunning()) {
            window->Sync();
            window->Sync();
        }
        return std::unique_ptr<BBitmap>(window->CopyFrame());
    }
};

// Records copies of the messages it receives (any thread).
class RecordingHandler : public BHandler {
public:
    RecordingHandler() : BHandler("recorder") {}
    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fMessages.push_back(*message);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fMessages.size();
    }
    BMessage At(size_t i)
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fMessages.at(i);
    }

private:
    std::mutex fLock;
    std::vector<BMessage> fMessages;
};
