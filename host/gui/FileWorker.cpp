#include "FileWorker.h"

#include <app/Looper.h>

FileWorker::FileWorker(BLooper* target) : fTarget(target)
{
    fThread = std::thread([this] { Loop(); });
}

FileWorker::~FileWorker()
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        fQuit = true;
    }
    fWake.notify_all();
    fThread.join();
}

int64 FileWorker::Start(FileJob job)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (fBusyId != 0)
        return 0;
    fBusyId = fNextId++;
    fPending = std::move(job);
    fWake.notify_all();
    return fBusyId;
}

std::unique_ptr<FileJobResult> FileWorker::TakeResult(int64 id)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (!fResult || fResult->id != id)
        return nullptr;
    return std::move(fResult);
}

int64 FileWorker::BusyId() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fBusyId;
}

void FileWorker::Loop()
{
    for (;;) {
        FileJob job;
        int64 id = 0;
        {
            std::unique_lock<std::mutex> lock(fLock);
            // A job asked for before the destructor still runs: the user
            // saw "Saving …" and expects the file.
            fWake.wait(lock, [this] { return fQuit || fPending; });
            if (!fPending)
                return;
            job = std::move(*fPending);
            fPending.reset();
            id = fBusyId;
        }
        std::unique_ptr<FileJobResult> result = Execute(id, std::move(job));
        {
            std::lock_guard<std::mutex> guard(fLock);
            fBusyId = 0;
            fResult = std::move(result);
        }
        BMessage done(kFileDoneMessage);
        done.AddInt64("job", id);
        fTarget->PostMessage(&done);
    }
}

std::unique_ptr<FileJobResult> FileWorker::Execute(int64 id, FileJob job)
{
    auto result = std::make_unique<FileJobResult>();
    result->id = id;
    if (job.kind == FileJob::kOpen) {
        Result<OpenedPicture> opened = LoadPicture(job.path);
        if (opened) {
            result->picture = std::move(opened->picture);
            result->notes = std::move(opened->notes);
        } else {
            result->failure = opened.failure();
        }
    } else if (!job.picture) {
        result->failure = Fail(EX_SOFTWARE, "nothing to save: open a picture first");
    } else {
        Result<void> saved = SavePicture(*job.picture, job.path, &result->notes);
        if (!saved)
            result->failure = saved.failure();
    }
    result->job = std::move(job);
    return result;
}
