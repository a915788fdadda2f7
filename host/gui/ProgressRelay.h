#pragma once
// ProgressRelay: the progress invoker a window's run hands the add-on. The
// add-on reports on every tenth row and column, hundreds of times even in a
// run of a few milliseconds; each report sent on wakes the window's thread
// for a progress bar that cannot show more than a frame's worth of them.
// So the relay sends on every report that names a phase ("label"), and of
// the reports of a fraction ("percentage") the first of each phase, then one
// at most every kInterval and the one that reaches the end; the rest it
// drops. What is sent is the add-on's message as it stands.
//
// Ownership and target as BInvoker's. Threads: Invoke from the run's thread
// (one run at a time).

#include <app/Invoker.h>
#include <kernel/OS.h>

class ProgressRelay : public BInvoker {
public:
    static constexpr bigtime_t kInterval = 16000;  // about one frame of a screen

    ProgressRelay(BMessage* message, const BLooper* looper) : BInvoker(message, looper) {}

    status_t Invoke(BMessage* message = nullptr) override;

private:
    bigtime_t fLastSent = 0;
    bool fPhaseSent = false;  // a fraction of the phase was sent
};
