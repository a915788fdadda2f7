#pragma once
// ProgressLooper: the looper whose thread receives the add-on's progress
// messages ("label": a new phase, "percentage": the fraction done, 0 to 1)
// and hands them to a listener, which draws them. It also notes when each
// label arrived, for --verbose timings.
//
// Lifecycle: make it, Run(), hand Invoker() to the add-on, and after the run
// call Finish(), which lets the queued messages through and stops the
// thread; after Finish the listener hears nothing more. The looper owns its
// invoker and borrows the listener, which must outlive it.
//
// Threads: the add-on invokes from the run's thread; the listener is called
// on the looper's own thread; Finish and the accessors are for the owner.

#include <app/Invoker.h>
#include <app/Looper.h>
#include <kernel/OS.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void PhaseStarted(const std::string& label) = 0;
    virtual void FractionDone(float fraction) = 0;  // clamped to 0..1
};

class ProgressLooper : public BLooper {
public:
    static constexpr uint32 kProgress = B_FOURCC('n', 'p', 'r', 'g');

    // listener may be null: the reports are only recorded.
    explicit ProgressLooper(ProgressListener* listener);
    ~ProgressLooper() override;

    BInvoker* Invoker() const { return fInvoker.get(); }
    void MessageReceived(BMessage* message) override;
    // Later calls, and the destructor's, do nothing.
    void Finish();

    struct Phase {
        std::string label;
        bigtime_t start;
    };
    std::vector<Phase> Phases() const;
    float LastFraction() const;

private:
    ProgressListener* fListener;
    std::unique_ptr<BInvoker> fInvoker;
    mutable std::mutex fLock;
    std::vector<Phase> fPhases;
    float fFraction = 0;
    bool fFinished = false;
    std::condition_variable fFlushedChanged;
    bool fFlushed = false;  // the looper has handled everything before Finish
};
