/*
 * Keeps an idle flag and two run ids behind one mutex; the window's thread changes them, and each
 * waiter rechecks its own condition after every wake.
 */
#include "IdleSignal.h"

#include <chrono>

void IdleSignal::SetIdle(bool idle)
{
    std::lock_guard<std::mutex> guard(fLock);
    fIdle = idle;
    fChanged.notify_all();
}

void IdleSignal::RunStarted(int64 run)
{
    std::lock_guard<std::mutex> guard(fLock);
    fIdle = false;
    // No wake here, because a new run cannot end a wait for idleness.
    fWaitRun = run;
}

void IdleSignal::RunReported(int64 run)
{
    std::lock_guard<std::mutex> guard(fLock);
    fReportedRun = run;
    fChanged.notify_all();
}

bool IdleSignal::WaitUntilIdle(bigtime_t timeout)
{
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::microseconds(timeout), [this] { return fIdle; });
}

bool IdleSignal::WaitUntilRunReports(bigtime_t timeout)
{
    std::unique_lock<std::mutex> lock(fLock);
    // The test against 0 keeps the initial 0 == 0 from passing as a report.
    return fChanged.wait_for(lock, std::chrono::microseconds(timeout),
                             [this] { return fWaitRun != 0 && fReportedRun == fWaitRun; });
}
