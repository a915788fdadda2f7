#pragma once
// IdleSignal: lets other threads (the command's main thread, tests,
// benchmarks) wait for the window to become idle, or for its newest run to
// report a phase, without polling the window.
//
// The window's thread writes it as its state changes; the waits block the
// calling thread only. Owned by the window.
//
// Threads: any; every member locks.

#include <kernel/OS.h>

#include <condition_variable>
#include <mutex>

class IdleSignal {
public:
    // Idle: no run under way or waiting and no open or save under way.
    void SetIdle(bool idle);
    // A run started: busy until SetIdle(true); its reports are awaited.
    void RunStarted(int64 run);
    void RunReported(int64 run);

    // Until idle (true), or timeout microseconds have passed (false).
    bool WaitUntilIdle(bigtime_t timeout);
    // Until the run started last has reported (true), or timeout.
    bool WaitUntilRunReports(bigtime_t timeout);

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fIdle = true;
    int64 fWaitRun = 0;      // the run started last
    int64 fReportedRun = 0;  // the last run that reported a phase
};
