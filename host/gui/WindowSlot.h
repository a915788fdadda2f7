#pragma once
// WindowSlot: which of the user's open windows this process's is, so that a
// new window opens down and to the right of the ones already open instead
// of exactly over them. Slot n is a lock file (flock) in a private folder
// ($XDG_RUNTIME_DIR/nubrel-gui, else /tmp/nubrel-gui-UID, mode 0700 and the
// user's own, else no cascading); the lowest free one is taken and held
// until the object goes (or the process ends, even by a crash).
//
// Owns the lock file's descriptor. Threads: one at a time.

#include <interface/Point.h>
#include <interface/Rect.h>

class WindowSlot {
public:
    static constexpr int kSlots = 16;
    static constexpr float kStep = 32;

    WindowSlot();
    ~WindowSlot();
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;

    // 0 for the first window (also when no slot could be taken).
    int Index() const { return fIndex; }
    // Where the window's left-top goes for this slot, from base.
    BPoint Place(BPoint base) const { return BPoint(base.x + kStep * fIndex, base.y + kStep * fIndex); }
    // frame (a remembered size at its place) made to fit screen (an invalid
    // screen: left as it is): no larger than the screen less room for the
    // window's title bar, and moved up and left until it lies on it.
    static BRect FitToScreen(BRect frame, BRect screen);

private:
    int fIndex = 0;
    int fFd = -1;
};
