/*
 * Keeps a first-in, first-out list of BMessage pointers that several threads may use at once.
 * Adding appends under a recursive lock and wakes the waiting threads; taking pops the front,
 * either at once or after waiting for an arrival. Messages still queued at destruction are
 * deleted, while one that was removed or taken is out of the queue's hands.
 */
#include <app/MessageQueue.h>

#include <algorithm>
#include <chrono>

BMessageQueue::BMessageQueue() = default;

BMessageQueue::~BMessageQueue()
{
    MakeEmpty();
}

void BMessageQueue::AddMessage(BMessage* message)
{
    if (!message)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        fMessages.push_back(message);
    }
    fArrived.notify_all();
}

// Matches by address and unlinks the first entry found without deleting it, so the message is then
// the caller's to free.
bool BMessageQueue::RemoveMessage(BMessage* message)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    auto it = std::find(fMessages.begin(), fMessages.end(), message);
    if (it == fMessages.end())
        return false;
    fMessages.erase(it);
    return true;
}

BMessage* BMessageQueue::FindMessage(int32 index) const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (index < 0 || size_t(index) >= fMessages.size())
        return nullptr;
    return fMessages[size_t(index)];
}

BMessage* BMessageQueue::FindMessage(uint32 what, int32 index) const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (index < 0)
        return nullptr;
    for (BMessage* m : fMessages) {
        // The index drops only on a match, so it counts matches: with index 1 the first one lowers
        // it to 0 and the second is returned.
        if (m->what == what && index-- == 0)
            return m;
    }
    return nullptr;
}

int32 BMessageQueue::CountMessages() const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return int32(fMessages.size());
}

bool BMessageQueue::IsEmpty() const
{
    return CountMessages() == 0;
}

void BMessageQueue::MakeEmpty()
{
    // Swapped out under the lock and deleted after this guard is gone, so that other threads need
    // not wait for the deletions.
    std::deque<BMessage*> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        doomed.swap(fMessages);
    }
    for (BMessage* m : doomed)
        delete m;
}

BMessage* BMessageQueue::NextMessage()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (fMessages.empty())
        return nullptr;
    BMessage* m = fMessages.front();
    fMessages.pop_front();
    return m;
}

BMessage* BMessageQueue::WaitForMessage(bigtime_t timeout)
{
    std::unique_lock<std::recursive_mutex> lock(fLock);
    auto ready = [this] { return !fMessages.empty(); };
    // A limit the clock cannot represent (the deadline would overflow) is
    // no limit at all.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const auto headroom =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max() - now);
    // A timeout of 0 checks once and returns null if the queue is empty. Waiting gives up one
    // level of the recursive lock, so a caller that also holds Lock() would keep other threads
    // from adding.
    if (timeout < 0 || timeout >= headroom.count())
        fArrived.wait(lock, ready);
    else if (!fArrived.wait_until(lock, now + std::chrono::microseconds(timeout), ready))
        return nullptr;
    BMessage* m = fMessages.front();
    fMessages.pop_front();
    return m;
}

bool BMessageQueue::Lock()
{
    fLock.lock();
    return true;
}

void BMessageQueue::Unlock()
{
    fLock.unlock();
}
