#pragma once
// JobWorker: one thread of its own that runs the jobs it is given one at a
// time, the newest waiting job replacing an older one that has not started
// ("latest job wins"). The window's preview runs and its file jobs each go
// through one, so that neither ever holds up the window's thread.
//
// Sequencing: Start() never waits. While a job runs, Start() posts a cancel
// request (B_CANCEL) into that job's cancel queue and keeps the new job as
// the pending one; the pending job begins only once the running one has
// returned, so jobs never overlap. StartIfIdle() refuses (returns 0) while a
// job runs or waits instead. Cancel() drops the pending job and asks the
// running one to stop; whether a job looks at its queue is up to the job.
//
// Reporting: when a job returns, its result is kept (replacing an older one
// nobody took) and then doneWhat, with the job's id under idName (int64), is
// posted to the target looper. TakeResult() hands the result over.
//
// Ownership: the worker borrows the target looper, which must outlive it, and
// owns the jobs and the result until TakeResult. The destructor, by the quit
// policy, either cancels the running job and drops the pending one, or lets
// both finish (a save the user asked for is never cut short); then it joins
// the thread.
//
// Threads: every member from any thread; the jobs run only on the worker's.

#include <app/MessageQueue.h>
#include <support/SupportDefs.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class BLooper;

// What a job hands back; the owners of a worker derive their own results.
struct JobResult {
    virtual ~JobResult() = default;
    int64 id = 0;  // set by the worker
};

class JobWorker {
public:
    enum class OnQuit { kCancel, kFinish };
    // Runs on the worker's thread; id is the one Start gave.
    using Job = std::function<std::unique_ptr<JobResult>(int64 id, BMessageQueue* cancel)>;

    JobWorker(BLooper* target, uint32 doneWhat, const char* idName, OnQuit onQuit);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // The new job's id (ids grow from 1).
    int64 Start(Job job);
    // As Start, but 0 (and nothing started) while a job runs or waits.
    int64 StartIfIdle(Job job);
    void Cancel();
    // The result of job id, if it has ended and nobody took it.
    std::unique_ptr<JobResult> TakeResult(int64 id);

    int64 RunningId() const;  // 0: none
    bool HasPending() const;
    int64 BusyId() const;     // the running job, else the pending one, else 0
    int64 Finished() const;   // jobs that returned since construction

private:
    struct Pending {
        int64 id;
        Job job;
    };

    void Loop();
    // With fLock held.
    void CancelRunningLocked();

    BLooper* const fTarget;
    const uint32 fDoneWhat;
    const char* const fIdName;
    const OnQuit fOnQuit;

    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::optional<Pending> fPending;
    int64 fNextId = 1;
    int64 fRunningId = 0;
    BMessageQueue* fRunningQueue = nullptr;  // the running job's, while it runs
    bool fCancelPosted = false;
    int64 fFinished = 0;
    std::unique_ptr<JobResult> fResult;
    bool fQuit = false;
    std::thread fThread;  // last: started once everything above is set
};
