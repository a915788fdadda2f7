/*
 * Turns a request into a job that copies the source picture, runs the effect on the copy and wraps
 * the outcome in a result. Start, Cancel and the queries pass straight to fJobs, whose thread
 * calls Execute. CopyOf takes the spare picture out of its slot and the deleter made in Returning
 * puts one back, so the same pixel memory can go round from run to run.
 */
#include "PreviewWorker.h"

#include "EffectHost.h"
#include "ProgressRelay.h"

#include <app/Invoker.h>
#include <app/Looper.h>

#include <cstring>

PreviewWorker::PreviewWorker(const EffectHost& host, BLooper* target)
    : fHost(host), fTarget(target), fJobs(target, kRunDoneMessage, "run", JobWorker::OnQuit::kCancel)
{
}

PreviewWorker::~PreviewWorker() = default;

int64 PreviewWorker::Start(RunRequest request)
{
    // Taken before the job is queued, so the span from requested to finished includes any wait
    // behind an earlier run.
    const bigtime_t requested = system_time();
    // The request moves into the closure because the job may begin long after this call has
    // returned; Execute gets a reference to that copy.
    return fJobs.Start([this, request = std::move(request), requested](int64 id, BMessageQueue* cancel) {
        return std::unique_ptr<JobResult>(Execute(id, request, requested, cancel));
    });
}

void PreviewWorker::Cancel()
{
    fJobs.Cancel();
}

std::unique_ptr<RunResult> PreviewWorker::TakeResult(int64 id)
{
    // The downcast holds because the one kind of job Start queues returns what Execute made, a
    // RunResult. With nothing to take, release gives null and the caller gets null.
    return std::unique_ptr<RunResult>(static_cast<RunResult*>(fJobs.TakeResult(id).release()));
}

int64 PreviewWorker::RunningId() const
{
    return fJobs.RunningId();
}

bool PreviewWorker::HasPending() const
{
    return fJobs.HasPending();
}

int64 PreviewWorker::RunsFinished() const
{
    return fJobs.Finished();
}

std::unique_ptr<RunResult> PreviewWorker::Execute(int64 id, const RunRequest& request, bigtime_t requested,
                                                  BMessageQueue* cancelQueue) const
{
    auto result = std::make_unique<RunResult>();
    result->purpose = request.purpose;
    result->source = request.source;
    result->seed = request.spec.seed;
    result->requested = requested;
    // Must come before CopyOf, which dereferences the source. The failure still travels back as an
    // ordinary result.
    if (!request.source) {
        result->status = B_BAD_VALUE;
        result->error = "no picture to work on";
        result->finished = system_time();
        return result;
    }
    std::unique_ptr<Picture> copy = CopyOf(*request.source);
    if (!copy) {
        result->status = B_NO_MEMORY;
        result->error = "not enough memory for a copy of the " + std::to_string(request.source->Width()) +
                        " x " + std::to_string(request.source->Height()) + " picture";
        result->finished = system_time();
        return result;
    }

    BMessage* progressModel = new BMessage(kProgressMessage);
    progressModel->AddInt64("run", id);
    ProgressRelay progress(progressModel, fTarget);
    // A cancel that came while the copy was made spares the run.
    RunOutcome outcome = fHost.Run(*copy, request.spec, &progress, cancelQueue);
    result->finished = system_time();
    result->status = outcome.status;
    // The window words a failure of the effect itself on its own.
    if (outcome.state == RunState::Failed && outcome.failedAt != RunStage::Effect)
        result->error = outcome.failure.message;
    // The settings are handed back however the run ended; only the picture depends on Done.
    // Otherwise the copy is freed on return.
    result->settings = std::move(outcome.settings);
    if (outcome.Done())
        result->picture = Returning(std::move(copy));
    return result;
}

std::unique_ptr<Picture> PreviewWorker::CopyOf(const Picture& source) const
{
    std::unique_ptr<Picture> spare;
    {
        // The lock covers just the move, not the pixel copying below, so a thread giving a picture
        // back hardly waits. The move empties the slot, so no two runs can hold the same spare.
        std::lock_guard<std::mutex> hold(fSpare->lock);
        spare = std::move(fSpare->picture);
    }
    if (!spare || spare->Width() != source.Width() || spare->Height() != source.Height() ||
        spare->Kind() != source.Kind())
        return CopyPicture(source);  // a spare of another size goes now
    // As a fresh copy: the pixels, the profile and zero past each row's end.
    const size_t rowBytes = source.RowBytes(), stride = size_t(spare->Bitmap()->BytesPerRow());
    for (int32 y = 0; y < source.Height(); ++y) {
        std::memcpy(spare->Row(y), source.Row(y), rowBytes);
        // With rowBytes 30 and a stride of 32, this clears the last 2 bytes.
        std::memset(spare->Row(y) + rowBytes, 0, stride - rowBytes);
    }
    spare->icc = source.icc;
    spare->hasIcc = source.hasIcc;
    return spare;
}

std::shared_ptr<Picture> PreviewWorker::Returning(std::unique_ptr<Picture> picture) const
{
    // The deleter holds the Spare itself and not the worker, so a picture may be let go after the
    // worker is gone.
    return std::shared_ptr<Picture>(picture.release(), [spare = fSpare](Picture* given) {
        // Declared before hold and so destroyed after it: a picture that is not kept is freed with
        // the lock already released.
        std::unique_ptr<Picture> back(given);
        std::lock_guard<std::mutex> hold(spare->lock);
        if (!spare->picture)
            spare->picture = std::move(back);
        // else back goes as the lock is let go
    });
}

std::unique_ptr<Picture> CopyPicture(const Picture& picture)
{
    auto copy = std::make_unique<Picture>(picture.Width(), picture.Height(), picture.Kind());
    if (!copy->IsValid())
        return nullptr;
    const size_t rowBytes = picture.RowBytes();
    for (int32 y = 0; y < picture.Height(); ++y)
        std::memcpy(copy->Row(y), picture.Row(y), rowBytes);
    copy->icc = picture.icc;
    copy->hasIcc = picture.hasIcc;
    return copy;
}
