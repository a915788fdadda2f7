/*
 * Counts tickets out in fTaken and completions in fCompleted, both under fLock; a ticket is done
 * once fCompleted has reached it.
 */
#include "SyncGate.h"

#include <algorithm>
#include <chrono>

uint64 SyncGate::Take()
{
    std::lock_guard<std::mutex> guard(fLock);
    return ++fTaken;
}

void SyncGate::Done(uint64 ticket)
{
    std::lock_guard<std::mutex> guard(fLock);
    // Never goes back: after 7, a late 5 leaves 7.
    fCompleted = std::max(fCompleted, ticket);
    fDone.notify_all();
}

void SyncGate::ReleaseAll()
{
    std::lock_guard<std::mutex> guard(fLock);
    fCompleted = fTaken;
    fDone.notify_all();
}

status_t SyncGate::Wait(uint64 ticket, bigtime_t timeout, const std::function<bool()>& running)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
    std::unique_lock<std::mutex> lock(fLock);
    while (fCompleted < ticket) {
        // Called with fLock held, so running() must not call into this gate.
        if (!running())
            return B_NO_INIT;
        if (std::chrono::steady_clock::now() >= deadline)
            return B_TIMED_OUT;
        // Short waits, so that a window that stops running is noticed.
        fDone.wait_for(lock, std::chrono::milliseconds(20));
    }
    return B_OK;
}
