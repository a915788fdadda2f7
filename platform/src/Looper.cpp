#include <app/Looper.h>

#include <algorithm>

BLooper::BLooper(const char* name) : BHandler(name)
{
    AddHandler(this);
}

BLooper::~BLooper()
{
    Quit();
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (BHandler* h : fHandlers)
        if (h != this)
            h->fLooper = nullptr;
    fHandlers.clear();
    fLooper = nullptr;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (!message)
        return;
    if (message->what == B_QUIT_REQUESTED && (!handler || handler == this)) {
        if (QuitRequested())
            fQuitting.store(true);
        return;
    }
    if (!handler)
        handler = PreferredHandler();
    handler->MessageReceived(message);
}

bool BLooper::QuitRequested()
{
    return true;
}

status_t BLooper::Run()
{
    if (fRunning.load())
        return B_NOT_ALLOWED;
    if (fThread.joinable())
        fThread.join();
    fQuitting.store(false);
    fRunning.store(true);
    fThread = std::thread([this] { Loop(); });
    return B_OK;
}

void BLooper::Loop()
{
    fThreadId = std::this_thread::get_id();
    while (!fQuitting.load()) {
        BMessage* message = fQueue.WaitForMessage(fIdleTimeout.load());
        if (message) {
            Lock();
            BHandler* target = message->HasTargetHandler() ? message->TargetHandler() : nullptr;
            if (target && !HasHandler(target))
                target = nullptr;  // the handler left this looper after the post
            if (!message->HasTargetHandler() || target) {
                fCurrent = message;
                DispatchMessage(message, target);
                fCurrent = nullptr;
            }
            Unlock();
            delete message;
        }
        if (!fQuitting.load()) {
            Lock();
            Idle();
            Unlock();
        }
    }
    fRunning.store(false);
}

void BLooper::Idle() {}

void BLooper::Quit()
{
    if (!fThread.joinable())
        return;
    if (IsLooperThread()) {
        // Ends the loop after the current message; the owner joins later
        // (Run again, or the destructor from another thread).
        fQuitting.store(true);
        return;
    }
    fQuitting.store(true);
    fQueue.AddMessage(new BMessage(B_QUIT_REQUESTED));  // wakes the loop
    fThread.join();
    fRunning.store(false);
}

status_t BLooper::PostOwnedMessage(BMessage* message, BHandler* handler)
{
    if (!message)
        return B_BAD_VALUE;
    if (handler && !HasHandler(handler)) {
        delete message;
        return B_MISMATCHED_VALUES;
    }
    message->SetTargetHandler(handler);
    message->SetHasTargetHandler(handler != nullptr);
    fQueue.AddMessage(message);
    return B_OK;
}

status_t BLooper::PostMessage(const BMessage* message, BHandler* handler)
{
    if (!message)
        return B_BAD_VALUE;
    return PostOwnedMessage(new BMessage(*message), handler);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler)
{
    return PostOwnedMessage(new BMessage(command), handler);
}

void BLooper::AddHandler(BHandler* handler)
{
    if (!handler)
        return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (handler->fLooper && handler->fLooper != this)
        handler->fLooper->RemoveHandler(handler);
    if (std::find(fHandlers.begin(), fHandlers.end(), handler) == fHandlers.end())
        fHandlers.push_back(handler);
    handler->fLooper = this;
}

bool BLooper::RemoveHandler(BHandler* handler)
{
    if (!handler || handler == this)
        return false;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
    if (it == fHandlers.end())
        return false;
    fHandlers.erase(it);
    handler->fLooper = nullptr;
    if (fPreferred == handler)
        fPreferred = nullptr;
    return true;
}

int32 BLooper::CountHandlers() const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return int32(fHandlers.size());
}

BHandler* BLooper::HandlerAt(int32 index) const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (index < 0 || size_t(index) >= fHandlers.size())
        return nullptr;
    return fHandlers[size_t(index)];
}

bool BLooper::HasHandler(const BHandler* handler) const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end();
}

bool BLooper::Lock()
{
    fLock.lock();
    fLockCount.fetch_add(1);
    return true;
}

void BLooper::Unlock()
{
    fLockCount.fetch_sub(1);
    fLock.unlock();
}

bool BLooper::IsLocked() const
{
    return fLockCount.load() > 0;
}

bool BLooper::IsLooperThread() const
{
    return fThread.joinable() && std::this_thread::get_id() == fThread.get_id();
}
