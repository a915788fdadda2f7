#pragma once
// BLooper: a thread of its own that takes messages from its queue and
// dispatches each to its target handler, with the looper locked.
//
// Lifecycle: construct, add handlers, Run() starts the thread. Quit() stops it:
// called from another thread it wakes the loop and waits for the thread to end
// (letting go of the lock meanwhile if the caller holds it); called from the
// looper's own thread it ends the loop after the current message. Quit() is
// unconditional: QuitRequested() is asked only about B_QUIT_REQUESTED
// messages. Messages still queued stay for a later Run(). Quit() does not
// delete the looper: whoever made the looper owns it and deletes it (the
// destructor quits a running loop; a subclass that overrides the hooks calls
// Quit() in its own destructor, so the loop never runs them on a
// half-destroyed object).
// The looper owns the messages in its queue and deletes each after dispatch.
//
// Threads: PostMessage, Lock and Unlock from any thread; the hooks run in the
// looper's thread (or in the caller's, for DispatchMessage called directly).

#include <app/Handler.h>
#include <app/Message.h>
#include <app/MessageQueue.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class B_EXPORT BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr);
    ~BLooper() override;

    // Delivers message to handler (or to the preferred handler when null) at
    // once, on the calling thread. The message stays the caller's. This is the
    // looper's first virtual operation after those of BHandler.
    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    // Called in the looper's thread when a quit request arrives; return false
    // to keep running. The default says yes.
    virtual bool QuitRequested();

    // Starts the looper's thread. Returns B_OK, or B_NOT_ALLOWED when running.
    virtual status_t Run();
    // Stops the thread (see above). Safe to call when not running.
    virtual void Quit();

    // Queues a copy of message for handler (null: the preferred handler).
    // The handler must belong to this looper, else B_BAD_VALUE (B_MISMATCHED_VALUES).
    status_t PostMessage(const BMessage* message, BHandler* handler = nullptr);
    status_t PostMessage(uint32 command, BHandler* handler = nullptr);
    // Queues message itself; the looper takes ownership.
    status_t PostOwnedMessage(BMessage* message, BHandler* handler = nullptr);

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const;
    BHandler* HandlerAt(int32 index) const;
    bool HasHandler(const BHandler* handler) const;

    // The handler that gets messages without an explicit target (this looper
    // unless set otherwise).
    BHandler* PreferredHandler() const { return fPreferred ? fPreferred : const_cast<BLooper*>(this); }
    void SetPreferredHandler(BHandler* handler) { fPreferred = handler; }

    // Recursive lock; the loop holds it while it dispatches.
    bool Lock();
    void Unlock();
    bool IsLocked() const;

    BMessageQueue* MessageQueue() { return &fQueue; }
    // The message being dispatched by the loop, or null.
    BMessage* CurrentMessage() const { return fCurrent; }
    bool IsRunning() const { return fRunning.load(); }
    // Whether the calling thread is the looper's own thread.
    bool IsLooperThread() const;

protected:
    // Called in the looper's thread after each message (and at least every
    // fIdleTimeout microseconds when it is not negative). Loopers with timers
    // (windows' pulse) override it.
    virtual void Idle();
    // How long the loop waits for a message before it calls Idle; -1: forever.
    void SetIdleTimeout(bigtime_t microseconds) { fIdleTimeout.store(microseconds); }

private:
    void Loop();

    BMessageQueue fQueue;
    mutable std::recursive_mutex fLock;
    std::atomic<int32> fLockCount{0};  // changed only by the holder
    std::atomic<std::thread::id> fLockOwner{};
    std::vector<BHandler*> fHandlers;
    BHandler* fPreferred = nullptr;
    std::thread fThread;
    std::atomic<std::thread::id> fThreadId{};  // the loop's, while it runs
    std::atomic<bool> fRunning{false};
    std::atomic<bool> fQuitting{false};
    std::atomic<bigtime_t> fIdleTimeout{-1};
    BMessage* fCurrent = nullptr;
};
