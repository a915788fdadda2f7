/*
 * Runs the effect on its own thread and lets the owner watch, cancel and wait. Execute reports the
 * end through fState and fFailure, which fLock guards, and wakes Wait through fEnded.
 */
#include "EffectJob.h"

#include "EffectHost.h"

#include <app/AppDefs.h>
#include <app/Message.h>

#include <chrono>

// The thread starts here, which is sound only because fThread is declared last: the members
// Execute uses are already built.
EffectJob::EffectJob(const EffectHost& host, Picture& picture, RunSpec spec)
    : fThread([this, &host, &picture, spec = std::move(spec)]() mutable {
          Execute(host, picture, std::move(spec));
      })
{
}

EffectJob::~EffectJob()
{
    Cancel();
    if (fThread.joinable())
        fThread.join();
}

void EffectJob::Cancel()
{
    std::lock_guard lock(fLock);
    // A second call, or one after the end, adds nothing to the queue.
    if (fState == State::Running && !fCancel.FindMessage(B_CANCEL))
        fCancel.AddMessage(new BMessage(B_CANCEL));
}

bool EffectJob::Wait(int milliseconds)
{
    std::unique_lock lock(fLock);
    return fEnded.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return fState != State::Running; });
}

EffectJob::State EffectJob::CurrentState() const
{
    std::lock_guard lock(fLock);
    return fState;
}

std::string EffectJob::FailureMessage() const
{
    std::lock_guard lock(fLock);
    return fFailure;
}

void EffectJob::Execute(const EffectHost& host, Picture& picture, RunSpec spec)
{
    // Run is called without fLock, or Cancel and Wait would block until it ended.
    RunOutcome outcome = host.Run(picture, spec, &fProgress, &fCancel);
    std::lock_guard lock(fLock);
    switch (outcome.state) {
    case RunState::Done: fState = State::Done; break;
    case RunState::Cancelled: fState = State::Cancelled; break;
    case RunState::Failed:
        fState = State::Failed;
        fFailure = outcome.failure.message;
        break;
    }
    fEnded.notify_all();
}
