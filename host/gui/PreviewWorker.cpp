#include "PreviewWorker.h"

#include "AddOn.h"
#include "ImageFiles.h"

#include "BitmapAccessor.h"

#include <app/Invoker.h>
#include <app/Looper.h>
#include <interface/GraphicsDefs.h>

#include <algorithm>
#include <cstdlib>

PreviewWorker::PreviewWorker(const AddOn& addOn, BLooper* target)
    : fAddOn(addOn), fTarget(target), fJobs(target, kRunDoneMessage, "run", JobWorker::OnQuit::kCancel)
{
}

PreviewWorker::~PreviewWorker() = default;

int64 PreviewWorker::Start(RunRequest request)
{
    const bigtime_t requested = system_time();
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
    result->seed = request.seed;
    result->settings = request.settings;
    result->requested = requested;
    if (!request.source) {
        result->status = B_BAD_VALUE;
        result->error = "no picture to work on";
        result->finished = system_time();
        return result;
    }
    // A cancel that came while the copy was made spares the run.
    std::unique_ptr<Picture> copy = CopyPicture(*request.source);
    if (!copy) {
        result->status = B_NO_MEMORY;
        result->error = "not enough memory for a copy of the " + std::to_string(request.source->Width()) +
                        " x " + std::to_string(request.source->Height()) + " picture";
        result->finished = system_time();
        return result;
    }
    if (cancelQueue->FindMessage(B_CANCEL)) {
        result->status = B_CANCELED;
        result->finished = system_time();
        return result;
    }

    BMessage* progressModel = new BMessage(kProgressMessage);
    progressModel->AddInt64("run", id);
    BInvoker progress(progressModel, fTarget);
    result->status = RunEffectOn(*copy, request, &progress, cancelQueue, &result->error);
    result->finished = system_time();
    if (result->status == B_OK)
        result->picture = std::move(copy);
    return result;
}

status_t PreviewWorker::RunEffectOn(Picture& picture, const RunRequest& request, BInvoker* progress,
                                    BMessageQueue* cancelQueue, std::string* error) const
{
    BMessage extension;
    // The shifts wrap around the picture and assume they fit in it, as the
    // apply command also makes sure.
    const int32 smallest = std::min(picture.Width(), picture.Height());
    for (auto [key, value] : request.settings) {
        if (key.size() >= 10 && key.compare(key.size() - 10, 10, "/max_shift") == 0)
            value = std::min(value, smallest);
        extension.AddInt32(key.c_str(), value);
    }
    for (const auto& [key, value] : request.flags)
        extension.AddBool(key.c_str(), value);
    extension.AddPointer("progress_invoker", progress);
    extension.AddPointer("cancel_queue", cancelQueue);
    const rgb_color black = make_color(0, 0, 0, 255), white = make_color(255, 255, 255, 255);
    extension.AddData("foreground_color", B_RGB_COLOR_TYPE, &black, sizeof black);
    extension.AddData("background_color", B_RGB_COLOR_TYPE, &white, sizeof white);

    std::unique_ptr<BitmapAccessor> accessor = fAddOn.MakeAccessor(picture.Bitmap(), nullptr);
    if (!accessor || !accessor->IsValid()) {
        *error = fAddOn.Path() + ": the add-on made no usable accessor";
        return B_ERROR;
    }
    if (fAddOn.Manipulate(accessor.get(), nullptr, true) != B_OK) {
        *error = fAddOn.Path() + ": the add-on does not take " + PixelKindName(picture.Kind()) + " pictures";
        return B_NOT_ALLOWED;
    }
    std::srand(request.seed);
    return fAddOn.Manipulate(accessor.get(), &extension, false);
}
