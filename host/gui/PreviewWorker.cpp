#include "PreviewWorker.h"

#include "AddOn.h"
#include "ImageFiles.h"

#include "BitmapAccessor.h"

#include <app/Invoker.h>
#include <app/Looper.h>
#include <interface/GraphicsDefs.h>

#include <algorithm>
#include <cstdlib>

PreviewWorker::PreviewWorker(const AddOn& addOn, BLooper* target) : fAddOn(addOn), fTarget(target)
{
    fThread = std::thread([this] { Loop(); });
}

PreviewWorker::~PreviewWorker()
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        fQuit = true;
        fPending.reset();
        if (fRunningQueue && !fCancelPosted) {
            fRunningQueue->AddMessage(new BMessage(B_CANCEL));
            fCancelPosted = true;
        }
    }
    fWake.notify_all();
    fThread.join();
}

int64 PreviewWorker::Start(RunRequest request)
{
    std::lock_guard<std::mutex> guard(fLock);
    const int64 id = fNextId++;
    fPending = std::make_unique<Pending>(Pending{id, std::move(request), system_time()});
    if (fRunningQueue && !fCancelPosted) {
        fRunningQueue->AddMessage(new BMessage(B_CANCEL));
        fCancelPosted = true;
    }
    fWake.notify_all();
    return id;
}

void PreviewWorker::Cancel()
{
    std::lock_guard<std::mutex> guard(fLock);
    fPending.reset();
    if (fRunningQueue && !fCancelPosted) {
        fRunningQueue->AddMessage(new BMessage(B_CANCEL));
        fCancelPosted = true;
    }
}

std::unique_ptr<RunResult> PreviewWorker::TakeResult(int64 id)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (!fResult || fResult->id != id)
        return nullptr;
    return std::move(fResult);
}

int64 PreviewWorker::RunningId() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fRunningId;
}

bool PreviewWorker::HasPending() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fPending != nullptr;
}

int64 PreviewWorker::RunsFinished() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fFinished;
}

void PreviewWorker::Loop()
{
    for (;;) {
        std::unique_ptr<Pending> job;
        BMessageQueue cancelQueue;
        {
            std::unique_lock<std::mutex> lock(fLock);
            fWake.wait(lock, [this] { return fQuit || fPending; });
            if (fQuit)
                return;
            job = std::move(fPending);
            fRunningId = job->id;
            fRunningQueue = &cancelQueue;
            fCancelPosted = false;
        }
        std::unique_ptr<RunResult> result = Execute(*job, &cancelQueue);
        {
            std::lock_guard<std::mutex> guard(fLock);
            fRunningId = 0;
            fRunningQueue = nullptr;
            fCancelPosted = false;
            ++fFinished;
            fResult = std::move(result);
        }
        BMessage done(kRunDoneMessage);
        done.AddInt64("run", job->id);
        fTarget->PostMessage(&done);
    }
}

std::unique_ptr<RunResult> PreviewWorker::Execute(Pending& job, BMessageQueue* cancelQueue)
{
    auto result = std::make_unique<RunResult>();
    result->id = job.id;
    result->purpose = job.request.purpose;
    result->source = job.request.source;
    result->seed = job.request.seed;
    result->settings = job.request.settings;
    result->requested = job.requested;
    if (!job.request.source) {
        result->status = B_BAD_VALUE;
        result->error = "no picture to work on";
        result->finished = system_time();
        return result;
    }
    // A cancel that came while the copy was made spares the run.
    std::unique_ptr<Picture> copy = CopyPicture(*job.request.source);
    if (!copy) {
        result->status = B_NO_MEMORY;
        result->error = "not enough memory for a copy of the " + std::to_string(job.request.source->Width()) +
                        " x " + std::to_string(job.request.source->Height()) + " picture";
        result->finished = system_time();
        return result;
    }
    if (cancelQueue->FindMessage(B_CANCEL)) {
        result->status = B_CANCELED;
        result->finished = system_time();
        return result;
    }

    BMessage extension;
    // The shifts wrap around the picture and assume they fit in it, as the
    // apply command also makes sure.
    const int32 smallest = std::min(copy->Width(), copy->Height());
    for (auto [key, value] : job.request.settings) {
        if (key.size() >= 10 && key.compare(key.size() - 10, 10, "/max_shift") == 0)
            value = std::min(value, smallest);
        extension.AddInt32(key.c_str(), value);
    }
    for (const auto& [key, value] : job.request.flags)
        extension.AddBool(key.c_str(), value);

    BMessage* progressModel = new BMessage(kProgressMessage);
    progressModel->AddInt64("run", job.id);
    BInvoker progress(progressModel, fTarget);
    extension.AddPointer("progress_invoker", &progress);
    extension.AddPointer("cancel_queue", cancelQueue);
    const rgb_color black = make_color(0, 0, 0, 255), white = make_color(255, 255, 255, 255);
    extension.AddData("foreground_color", B_RGB_COLOR_TYPE, &black, sizeof black);
    extension.AddData("background_color", B_RGB_COLOR_TYPE, &white, sizeof white);

    std::unique_ptr<BitmapAccessor> accessor = fAddOn.MakeAccessor(copy->Bitmap(), nullptr);
    if (!accessor || !accessor->IsValid()) {
        result->status = B_ERROR;
        result->error = fAddOn.Path() + ": the add-on made no usable accessor";
    } else if (fAddOn.Manipulate(accessor.get(), nullptr, true) != B_OK) {
        result->status = B_NOT_ALLOWED;
        result->error = fAddOn.Path() + ": the add-on does not take " + PixelKindName(copy->Kind()) + " pictures";
    } else {
        std::srand(job.request.seed);
        result->status = fAddOn.Manipulate(accessor.get(), &extension, false);
    }
    accessor.reset();
    result->finished = system_time();
    if (result->status == B_OK)
        result->picture = std::move(copy);
    return result;
}
