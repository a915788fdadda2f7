#include "FileWorker.h"

FileWorker::FileWorker(BLooper* target) : fJobs(target, kFileDoneMessage, "job", JobWorker::OnQuit::kFinish) {}

FileWorker::~FileWorker() = default;

int64 FileWorker::Start(FileJob job)
{
    return fJobs.StartIfIdle([job = std::move(job)](int64, BMessageQueue*) {
        return std::unique_ptr<JobResult>(Execute(job));
    });
}

std::unique_ptr<FileJobResult> FileWorker::TakeResult(int64 id)
{
    return std::unique_ptr<FileJobResult>(static_cast<FileJobResult*>(fJobs.TakeResult(id).release()));
}

int64 FileWorker::BusyId() const
{
    return fJobs.BusyId();
}

std::unique_ptr<FileJobResult> FileWorker::Execute(const FileJob& job)
{
    auto result = std::make_unique<FileJobResult>();
    result->job = job;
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
    return result;
}
