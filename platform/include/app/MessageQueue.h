#pragma once
// BMessageQueue: a locked FIFO of messages.
//
// Any thread may add, find or remove at any time. The queue owns the messages
// it holds; RemoveMessage and NextMessage hand ownership to the caller.
// A pointer returned by FindMessage stays valid while the message is queued;
// a caller that shares the queue with another remover holds Lock() across the
// find and its use.

#include <app/Message.h>

#include <condition_variable>
#include <deque>
#include <mutex>

class B_EXPORT BMessageQueue {
public:
    BMessageQueue();
    BMessageQueue(const BMessageQueue&) = delete;
    BMessageQueue& operator=(const BMessageQueue&) = delete;
    virtual ~BMessageQueue();

    // Takes ownership of message (null is ignored) and wakes one waiter.
    void AddMessage(BMessage* message);
    // Takes message out if it is queued; the caller then owns it.
    // Returns false when it was not in the queue.
    bool RemoveMessage(BMessage* message);

    // The index-th message, or null. It stays queued.
    BMessage* FindMessage(int32 index) const;
    // The index-th message with this what code, or null. It stays queued.
    BMessage* FindMessage(uint32 what, int32 index = 0) const;

    int32 CountMessages() const;
    bool IsEmpty() const;
    // Deletes every queued message.
    void MakeEmpty();

    // Removes and returns the first message (caller owns it), or null.
    BMessage* NextMessage();
    // Like NextMessage, but waits up to timeout microseconds (negative:
    // forever; a limit too large for the clock counts as forever) for a
    // message to arrive. Null on timeout.
    BMessage* WaitForMessage(bigtime_t timeout);

    // Holds the queue's lock (recursive) across several calls.
    bool Lock();
    void Unlock();

private:
    mutable std::recursive_mutex fLock;
    std::condition_variable_any fArrived;
    std::deque<BMessage*> fMessages;
};
