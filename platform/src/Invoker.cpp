/*
 * Keeps a message and a target, and posts a copy of the message to the target's looper on Invoke.
 * The invoker owns its message and puts an empty one in place of null.
 */
#include <app/Invoker.h>

#include <app/Handler.h>
#include <app/Looper.h>

BInvoker::BInvoker() : fMessage(new BMessage()) {}

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message ? message : new BMessage())
{
    SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, const BLooper* looper)
    : fMessage(message ? message : new BMessage())
{
    SetTarget(nullptr, looper);
}

// A literal nullptr converts equally well to a handler or a looper pointer; this overload takes it
// without ambiguity.
BInvoker::BInvoker(BMessage* message, std::nullptr_t) : fMessage(message ? message : new BMessage()) {}

BInvoker::~BInvoker()
{
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message)
{
    // Setting the same message again must not delete it.
    if (message == fMessage)
        return B_OK;
    delete fMessage;
    fMessage = message ? message : new BMessage();
    return B_OK;
}

// The target is stored even when an error is returned.
status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
    fHandler = const_cast<BHandler*>(handler);
    fLooper = const_cast<BLooper*>(looper);
    if (handler && looper && handler->Looper() && handler->Looper() != looper)
        return B_MISMATCHED_VALUES;
    // A handler not yet in a looper is still remembered: its looper is looked
    // up again at every Invoke (a view gets one when a window attaches it).
    if (handler && !looper && !handler->Looper())
        return B_BAD_VALUE;
    return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const
{
    // A looper given explicitly wins over the handler's own.
    if (looper)
        *looper = fLooper ? fLooper : (fHandler ? fHandler->Looper() : nullptr);
    return fHandler;
}

status_t BInvoker::Invoke(BMessage* message)
{
    BLooper* looper = nullptr;
    BHandler* handler = Target(&looper);
    if (!looper)
        return B_BAD_VALUE;
    // PostMessage copies, so fMessage can be sent again.
    return looper->PostMessage(message ? message : fMessage, handler);
}
