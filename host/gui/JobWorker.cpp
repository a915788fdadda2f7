/*
 * Runs jobs one after another on a private thread. Start and StartIfIdle put a job into the single
 * pending slot and wake Loop, which moves it out, runs it unlocked, stores its result and posts
 * the done message. All shared state sits under fLock, and the running job's cancel queue is
 * reachable only while that job runs.
 */
#include "JobWorker.h"

#include <app/Looper.h>
#include <app/Message.h>

JobWorker::JobWorker(BLooper* target, uint32 doneWhat, const char* idName, OnQuit onQuit)
    : fTarget(target), fDoneWhat(doneWhat), fIdName(idName), fOnQuit(onQuit)
{
    fThread = std::thread([this] { Loop(); });
}

JobWorker::~JobWorker()
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        // Set under the lock, so that Loop cannot test its wait condition, miss the change and
        // then sleep through the wake.
        fQuit = true;
        if (fOnQuit == OnQuit::kCancel) {
            fPending.reset();
            CancelRunningLocked();
        }
    }
    fWake.notify_all();
    fThread.join();
}

int64 JobWorker::Start(Job job)
{
    std::lock_guard<std::mutex> guard(fLock);
    const int64 id = fNextId++;
    // A pending job overwritten here never runs, so no done message comes for its id.
    fPending = Pending{id, std::move(job)};
    CancelRunningLocked();
    fWake.notify_all();
    return id;
}

int64 JobWorker::StartIfIdle(Job job)
{
    std::lock_guard<std::mutex> guard(fLock);
    // A job just handed over is still pending while fRunningId is 0, so both must be tested.
    if (fRunningId != 0 || fPending)
        return 0;
    const int64 id = fNextId++;
    fPending = Pending{id, std::move(job)};
    fWake.notify_all();
    return id;
}

void JobWorker::Cancel()
{
    std::lock_guard<std::mutex> guard(fLock);
    fPending.reset();
    CancelRunningLocked();
}

void JobWorker::CancelRunningLocked()
{
    // One request per job is enough, however often Start and Cancel are called while it runs.
    if (fRunningQueue && !fCancelPosted) {
        fRunningQueue->AddMessage(new BMessage(B_CANCEL));
        fCancelPosted = true;
    }
}

std::unique_ptr<JobResult> JobWorker::TakeResult(int64 id)
{
    std::lock_guard<std::mutex> guard(fLock);
    // A stale id leaves the stored result in place for the caller that holds the right one.
    if (!fResult || fResult->id != id)
        return nullptr;
    return std::move(fResult);
}

int64 JobWorker::RunningId() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fRunningId;
}

bool JobWorker::HasPending() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fPending.has_value();
}

int64 JobWorker::BusyId() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fRunningId ? fRunningId : fPending ? fPending->id : 0;
}

int64 JobWorker::Finished() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fFinished;
}

void JobWorker::Loop()
{
    for (;;) {
        std::optional<Pending> next;
        // A fresh queue for each job, so a cancel meant for one job cannot reach the next.
        BMessageQueue cancelQueue;
        {
            std::unique_lock<std::mutex> lock(fLock);
            fWake.wait(lock, [this] { return fQuit || fPending; });
            // With OnQuit::kFinish the destructor left the pending job in
            // place: it still runs, then the loop ends.
            if (!fPending)
                return;
            next = std::move(fPending);
            fPending.reset();
            fRunningId = next->id;
            fRunningQueue = &cancelQueue;
            fCancelPosted = false;
        }
        // Called without the lock, so other threads can start, cancel and query meanwhile.
        std::unique_ptr<JobResult> result = next->job(next->id, &cancelQueue);
        if (result)
            result->id = next->id;
        {
            std::lock_guard<std::mutex> guard(fLock);
            fRunningId = 0;
            // Cleared under the lock before cancelQueue goes out of scope, so that
            // CancelRunningLocked cannot reach a dead queue.
            fRunningQueue = nullptr;
            fCancelPosted = false;
            ++fFinished;
            fResult = std::move(result);
        }
        // Posted only after the result is stored, so the receiver can take it at once, unless a
        // later job has already replaced it.
        BMessage done(fDoneWhat);
        done.AddInt64(fIdName, next->id);
        fTarget->PostMessage(&done);
    }
}
