#include <app/Looper.h>

#include <algorithm>

namespace {

// Wakes a loop that Quit() has told to end. The loop drops it unseen, so a
// quit neither asks QuitRequested() nor ends a later Run() when the loop
// finished before reading it.
constexpr uint32 kWakeUp = B_FOURCC('_', 'W', 'A', 'K');

bool IsWakeUp(const BMessage* message, const BLooper* looper)
{
    void* from = nullptr;
    return message->what == kWakeUp && message->FindPointer("_looper", &from) == B_OK &&
           from == looper;
}

} // namespace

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
    fThreadId.store(std::this_thread::get_id());
    while (!fQuitting.load()) {
        BMessage* message = fQueue.WaitForMessage(fIdleTimeout.load());
        if (message && IsWakeUp(message, this)) {
            delete message;
            message = nullptr;
        }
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
    // Thread ids are reused: a later thread must not pass for this one.
    fThreadId.store(std::thread::id());
    fRunning.store(false);
}

void BLooper::Idle() {}

void BLooper::Quit()
{
    if (IsLooperThread()) {
        // Ends the loop after the current message; the owner joins later
        // (Run again, or the destructor from another thread).
        fQuitting.store(true);
        return;
    }
    if (!fThread.joinable())
        return;
    // The loop takes the lock for every message: a caller that holds it lets
    // go while it waits for the thread to end, and takes it back after.
    int32 held = 0;
    if (fLockOwner.load() == std::this_thread::get_id())
        held = fLockCount.load();
    for (int32 i = 0; i < held; ++i)
        Unlock();
    fQuitting.store(true);
    auto* wake = new BMessage(kWakeUp);
    wake->AddPointer("_looper", this);
    fQueue.AddMessage(wake);
    fThread.join();
    fRunning.store(false);
    for (int32 i = 0; i < held; ++i)
        Lock();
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
    if (fLockCount.fetch_add(1) == 0)
        fLockOwner.store(std::this_thread::get_id());
    return true;
}

void BLooper::Unlock()
{
    if (fLockCount.fetch_sub(1) == 1)
        fLockOwner.store(std::thread::id());
    fLock.unlock();
}

bool BLooper::IsLocked() const
{
    return fLockCount.load() > 0;
}

bool BLooper::IsLooperThread() const
{
    // Set by the loop itself, so the loop's first message already sees it,
    // however far Run() has got in another thread.
    return fThreadId.load() == std::this_thread::get_id();
}
