#pragma once
// BHandler: something that receives messages in a looper's thread.
//
// A handler belongs to at most one looper (BLooper::AddHandler); the looper
// does not own it, except that a looper is its own first handler. The hooks
// run in the looper's thread, with the looper locked.

#include <support/SupportDefs.h>
#include <support/String.h>

class BLooper;
class BMessage;

class B_EXPORT BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;
    virtual ~BHandler();

    // Called for each message addressed to this handler. The message stays
    // owned by the caller. The default does nothing.
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return fLooper; }
    const char* Name() const { return fName.String(); }
    void SetName(const char* name) { fName = name; }

    // Next handler in a chain (for instance, a view's parent); may be null.
    BHandler* NextHandler() const { return fNext; }
    void SetNextHandler(BHandler* handler) { fNext = handler; }

private:
    friend class BLooper;
    BString fName;
    BLooper* fLooper = nullptr;
    BHandler* fNext = nullptr;
};
