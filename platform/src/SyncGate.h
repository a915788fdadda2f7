#pragma once
// SyncGate: the bookkeeping behind BWindow::Sync. A caller on any thread
// takes a ticket, posts a message that carries it, and waits; the window's
// thread marks the ticket done when it reaches that message, which also
// marks done every ticket taken before it. Owned by its window; every call is
// safe from any thread.

#include <support/SupportDefs.h>

#include <condition_variable>
#include <functional>
#include <mutex>

class SyncGate {
public:
    // A new ticket, later than every one taken before.
    uint64 Take();
    // The window reached the message of ticket.
    void Done(uint64 ticket);
    // Every ticket taken is done (the window is going away).
    void ReleaseAll();
    // Waits for ticket: B_OK once it is done, B_NO_INIT as soon as running()
    // (asked every few milliseconds) is false, B_TIMED_OUT after timeout
    // microseconds.
    status_t Wait(uint64 ticket, bigtime_t timeout, const std::function<bool()>& running);

private:
    std::mutex fLock;
    std::condition_variable fDone;
    uint64 fTaken = 0;      // counted by the callers
    uint64 fCompleted = 0;  // by the window's thread
};
