#pragma once
// EffectJob: one effect run on a thread of its own, so that the thread that
// talks to GIMP stays free to show progress and to answer the dialog. The
// job owns the cancel queue and the progress mailbox it hands the run.
//
// Lifecycle: the constructor starts the run; Cancel posts the cancel request
// (the run notices it at its next progress report); the destructor cancels
// and waits. The add-on keeps process-wide state, so only one job may exist
// at a time.
//
// Ownership: the host (and so the add-on) and the picture are borrowed and must outlive the
// job; the picture is changed in place and must not be touched until
// Finished() is true.
//
// Threads: every member is for the owner's thread; the run has its own.

#include "EffectRun.h"
#include "ProgressMailbox.h"

#include <app/MessageQueue.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class EffectHost;
class Picture;

class EffectJob {
public:
    enum class State { Running, Done, Cancelled, Failed };

    EffectJob(const EffectHost& host, Picture& picture, RunSpec spec);
    ~EffectJob();
    EffectJob(const EffectJob&) = delete;
    EffectJob& operator=(const EffectJob&) = delete;

    void Cancel();
    // Waits up to milliseconds (0: just looks) and says whether the run ended.
    bool Wait(int milliseconds);
    State CurrentState() const;
    // Why the run failed, when State is Failed.
    std::string FailureMessage() const;
    ProgressMailbox::Report Progress() const { return fProgress.Latest(); }

private:
    void Execute(const EffectHost& host, Picture& picture, RunSpec spec);

    ProgressMailbox fProgress;
    BMessageQueue fCancel;
    mutable std::mutex fLock;
    std::condition_variable fEnded;
    State fState = State::Running;
    std::string fFailure;
    std::thread fThread;
};
