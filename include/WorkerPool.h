#pragma once
// WorkerPool: helper threads for one run, started only when the host allows
// more than one thread. Run hands out the indices 0..count-1 of a task to the
// helpers and to the calling thread and returns when every index is done.
//
// Ownership: the pool owns its threads and joins them when it ends.
// Threads: Run is called from one thread at a time (the run's); the task
// runs on any of the threads and must not call the accessor, the invokers or
// rand().

#include <support/SupportDefs.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // threads: the most threads to use, the calling one included (at least 1).
    explicit WorkerPool(int32 threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    // Threads that work on a task, the calling one included.
    int32 Size() const { return int32(fThreads.size()) + 1; }

    void Run(int32 count, const std::function<void(int32)>& task);

private:
    void Work();
    void Drain();

    std::mutex fLock;
    std::condition_variable fWake;
    std::condition_variable fDone;
    const std::function<void(int32)>* fTask = nullptr;
    int32 fCount = 0;
    int32 fNext = 0;
    int32 fBusy = 0;
    uint64 fGeneration = 0;
    bool fQuit = false;
    std::vector<std::thread> fThreads;
};
