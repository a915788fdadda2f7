#pragma once
// Helpers for the panel tests: an invoker that records what it is asked to
// send, a clock the test moves by hand, and pixel reading over B_RGBA32
// frames. Header-only.

#include "TSlider.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace panel_test {

// The what code of the host's preview message in these tests.
constexpr uint32 kHostPreviewWhat = B_FOURCC('N', 'P', 'R', 'V');

// Keeps a copy of every message handed to Invoke (the model message for a
// null one). The window's thread invokes, the test reads: guarded.
class RecordingInvoker : public BInvoker {
public:
    explicit RecordingInvoker(uint32 what = kHostPreviewWhat)
        : BInvoker(new BMessage(what), static_cast<const BLooper*>(nullptr))
    {
    }
    status_t Invoke(BMessage* message = nullptr) override
    {
        std::lock_guard<std::mutex> lock(fLock);
        fSent.push_back(message ? *message : *Message());
        return B_OK;
    }
    std::vector<BMessage> Sent() const
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fSent;
    }
    size_t Count() const { return Sent().size(); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(fLock);
        fSent.clear();
    }

private:
    mutable std::mutex fLock;
    std::vector<BMessage> fSent;
};

// The typed entry's clock, set by the test. Installed for the life of the
// object; starts well away from 0, which means "no key" to the slider.
class ManualClock {
public:
    ManualClock() { sNow = 10'000'000; gTSliderClock = &Now; }
    ~ManualClock() { gTSliderClock = &system_time; }
    void Advance(bigtime_t microseconds) { sNow += microseconds; }
    static bigtime_t Now() { return sNow.load(); }

private:
    static inline std::atomic<bigtime_t> sNow{0};
};

inline rgb_color PixelAt(const BBitmap& frame, int32 x, int32 y)
{
    const uint8* p = static_cast<const uint8*>(frame.Bits()) + y * frame.BytesPerRow() + x * 4;
    return make_color(p[2], p[1], p[0], p[3]);
}

inline bool IsDark(rgb_color c)
{
    return c.red < 128 && c.green < 128 && c.blue < 128;
}

// The smallest rectangle holding every dark pixel of `area` (frame
// coordinates, inclusive); empty (right < left) when there is none.
inline BRect DarkBox(const BBitmap& frame, BRect area)
{
    BRect box(1e9f, 1e9f, -1e9f, -1e9f);
    for (int32 y = int32(area.top); y <= int32(area.bottom); y++) {
        for (int32 x = int32(area.left); x <= int32(area.right); x++) {
            if (!IsDark(PixelAt(frame, x, y)))
                continue;
            box.left = std::min(box.left, float(x));
            box.right = std::max(box.right, float(x));
            box.top = std::min(box.top, float(y));
            box.bottom = std::max(box.bottom, float(y));
        }
    }
    return box;
}

} // namespace panel_test
