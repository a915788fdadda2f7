#pragma once
// BInvoker: a model message and a target to send copies of it to.
//
// The invoker owns its model message. Message() is never null: an invoker made
// without a message has an empty one (what 0). The target is a handler in a
// looper, or a looper alone (its preferred handler); the invoker only borrows
// them. Invoke() posts a copy to the target's looper, so the caller keeps
// whatever it passed in.
//
// Threads: Invoke may be called from any thread; changing the message or the
// target is for the invoker's owner, one thread at a time.

#include <app/Message.h>

class BHandler;
class BLooper;

class B_EXPORT BInvoker {
public:
    BInvoker();
    // Takes ownership of message (may be null).
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    BInvoker(BMessage* message, const BLooper* looper);
    // No target yet (without it, BInvoker(message, nullptr) would be ambiguous).
    BInvoker(BMessage* message, std::nullptr_t);
    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;
    virtual ~BInvoker();

    // Replaces (and deletes) the model message; takes ownership. Null sets an
    // empty one.
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const { return fMessage; }
    uint32 Command() const { return fMessage->what; }

    // Target a handler (in its own looper when looper is null), or a looper
    // alone when handler is null. B_BAD_VALUE when the handler has no looper
    // and none is given, or belongs to another looper.
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    // The target handler (null when the target is a looper's preferred
    // handler or unset) and, through looper, its looper.
    BHandler* Target(BLooper** looper = nullptr) const;
    bool IsTargetLocal() const { return true; }

    // Sends a copy of message (null: of the model message) to the target.
    // B_BAD_VALUE when there is no target.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    BMessage* fMessage;
    BHandler* fHandler = nullptr;
    BLooper* fLooper = nullptr;
};
