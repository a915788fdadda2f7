#pragma once
// ProgressLooper: the looper whose thread receives the add-on's progress
// messages ("label": a new phase, "percentage": the fraction done, 0 to 1)
// and draws them on standard error as a labelled bar, when drawing is on.
// It also notes when each label arrived, for --verbose timings.
//
// Lifecycle: make it, Run(), hand Invoker() to the add-on, and after the run
// call Finish(), which lets the queued messages through, stops the thread
// and ends the bar's line. The add-on's last report of a phase may fall
// short of the end, so a run that succeeded says so (completed), and the
// bar is drawn full once before the line ends. The looper owns its invoker.
//
// Threads: the add-on invokes from the run's thread; the drawing happens in
// the looper's own thread; Finish and the accessors are for the owner.

#include <app/Invoker.h>
#include <app/Looper.h>
#include <support/String.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ProgressLooper : public BLooper {
public:
    static constexpr uint32 kProgress = B_FOURCC('n', 'p', 'r', 'g');

    // draw: whether to draw the bar (stderr is a terminal and not --quiet).
    explicit ProgressLooper(bool draw);
    ~ProgressLooper() override;

    BInvoker* Invoker() const { return fInvoker.get(); }
    void MessageReceived(BMessage* message) override;
    // completed: the run succeeded, so the bar ends full. Later calls, and
    // the destructor's, do nothing.
    void Finish(bool completed);

    struct Phase {
        std::string label;
        bigtime_t start;
    };
    std::vector<Phase> Phases() const;
    float LastFraction() const;

private:
    void Draw(bool force);

    bool fDraw;
    std::unique_ptr<BInvoker> fInvoker;
    mutable std::mutex fLock;
    std::vector<Phase> fPhases;
    std::string fLabel;
    float fFraction = 0;
    bigtime_t fLastDraw = 0;
    int fLastPercent = -1;
    bool fDrawn = false;
    bool fFinished = false;
    std::condition_variable fFlushedChanged;
    bool fFlushed = false;  // the looper has handled everything before Finish
};
