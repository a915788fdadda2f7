#pragma once
// PreviewWorker: runs the effect for the window, one run at a time, on a
// JobWorker's thread, always on a full-resolution copy of the picture it is
// given, so that a preview holds the very pixels that Apply commits.
//
// Sequencing (the JobWorker's): Start() never waits. While a run is under
// way, Start() posts a cancel request ('_CNC') into that run's cancel queue
// and keeps the new request as the pending one (a later Start() replaces
// it); the pending run begins only once the running one has returned. Runs
// never overlap, since the add-on's settings and run globals are
// process-wide.
//
// Reporting: the run's progress invoker and the end of each run both target
// the looper given to the constructor. Progress arrives as the add-on sends
// it (kProgressMessage with "label" or "percentage") plus "run" (int64, the
// run's id), the fractions thinned out to what a screen shows (a
// ProgressRelay); the end of a run as kRunDoneMessage with "run". The finished
// result waits in the worker until TakeResult() collects it; a newer result
// replaces an uncollected older one.
//
// Ownership: the worker borrows the effect host (EffectHost, which runs the
// add-on) and the target looper, both of
// which must outlive it; it shares the source pictures it is given (never
// writing to them) and owns every copy it works on until TakeResult hands it
// over. A result's picture that nobody holds any more (the preview that the
// next one replaced) comes back as the spare: the next run of a picture of
// its size and kind copies into it, so that a run of previews does not ask
// the system for fresh memory (and have it cleared) each time; at most one
// spare is kept, until the worker and every result it made are gone. The
// destructor cancels the running run and joins the thread.
//
// Threads: Start, Cancel, TakeResult and the queries from any thread (in
// practice the window's); the add-on runs only on the worker's thread.

#include "EffectRun.h"
#include "JobWorker.h"
#include "Picture.h"

#include <app/MessageQueue.h>
#include <kernel/OS.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BLooper;
class EffectHost;

struct RunRequest {
    std::shared_ptr<const Picture> source;
    // The settings and the seed; the worker fits them to the picture.
    RunSpec spec;
    // The caller's own tag (preview or apply), handed back with the result.
    int32 purpose = 0;
};

struct RunResult : JobResult {
    int32 purpose = 0;
    status_t status = B_OK;  // B_OK done, B_CANCELED cancelled, else failed
    std::string error;  // why the run could not start, when status says so
    // The changed copy, when status is B_OK. When its last owner lets it go,
    // the worker keeps it for the next run's copy (see PreviewWorker).
    std::shared_ptr<Picture> picture;
    std::shared_ptr<const Picture> source;
    uint32 seed = 0;
    std::vector<RunSetting> settings;  // as the run used them
    bigtime_t requested = 0;  // when Start() was called
    bigtime_t finished = 0;   // when Manipulate returned
};

// A deep copy (pixels and colour profile); null when memory runs out. Any
// thread.
std::unique_ptr<Picture> CopyPicture(const Picture& picture);

class PreviewWorker {
public:
    static constexpr uint32 kProgressMessage = B_FOURCC('g', 'p', 'r', 'g');
    static constexpr uint32 kRunDoneMessage = B_FOURCC('g', 'd', 'o', 'n');

    PreviewWorker(const EffectHost& host, BLooper* target);
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // Returns the new run's id (ids grow from 1).
    int64 Start(RunRequest request);
    // Drops the pending request and asks the running run to stop.
    void Cancel();
    // The result of run id, if that run has finished and nobody took it.
    std::unique_ptr<RunResult> TakeResult(int64 id);

    // The run under way (0: none) and whether one waits for it.
    int64 RunningId() const;
    bool HasPending() const;
    // Runs started and returned since construction.
    int64 RunsFinished() const;

private:
    // The picture a result gave back (any thread gives it back).
    struct Spare {
        std::mutex lock;
        std::unique_ptr<Picture> picture;
    };

    std::unique_ptr<RunResult> Execute(int64 id, const RunRequest& request, bigtime_t requested,
                                       BMessageQueue* cancelQueue) const;
    // A copy of source in the spare when it fits, else in fresh memory.
    std::unique_ptr<Picture> CopyOf(const Picture& source) const;
    // picture, shared so that its last owner hands it back as the spare.
    std::shared_ptr<Picture> Returning(std::unique_ptr<Picture> picture) const;

    std::shared_ptr<Spare> fSpare = std::make_shared<Spare>();

    const EffectHost& fHost;
    BLooper* fTarget;
    JobWorker fJobs;  // last: its thread runs Execute on the members above
};
