#include "WorkerPool.h"

WorkerPool::WorkerPool(int32 threads)
{
    for (int32 i = 1; i < threads; ++i) {
        try {
            fThreads.emplace_back([this] { Work(); });
        } catch (...) {
            // Fewer helpers than allowed: the work is the same, only slower.
            break;
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        fQuit = true;
    }
    fWake.notify_all();
    for (std::thread& thread : fThreads)
        thread.join();
}

// Takes indices of the present task until none is left; called with fLock
// held, which it drops around each index.
void WorkerPool::Drain()
{
    while (fNext < fCount) {
        const int32 index = fNext++;
        ++fBusy;
        const std::function<void(int32)>* task = fTask;
        fLock.unlock();
        (*task)(index);
        fLock.lock();
        if (--fBusy == 0 && fNext >= fCount)
            fDone.notify_all();
    }
}

void WorkerPool::Work()
{
    std::unique_lock<std::mutex> hold(fLock);
    uint64 seen = fGeneration;
    for (;;) {
        fWake.wait(hold, [&] { return fQuit || fGeneration != seen; });
        if (fQuit)
            return;
        seen = fGeneration;
        Drain();
    }
}

void WorkerPool::Run(int32 count, const std::function<void(int32)>& task)
{
    std::unique_lock<std::mutex> hold(fLock);
    fTask = &task;
    fCount = count;
    fNext = 0;
    ++fGeneration;
    hold.unlock();
    fWake.notify_all();
    hold.lock();
    Drain();
    fDone.wait(hold, [&] { return fBusy == 0 && fNext >= fCount; });
    fTask = nullptr;
    fCount = 0;
}
