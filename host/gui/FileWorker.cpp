#include "FileWorker.h"

#include "PictureFiles.h"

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
    Result<void> done = Ok();
    if (job.path.empty())
        done = Fail(EX_USAGE, "no file named: type a path first");
    else if (job.kind == FileJob::kOpen)
        done = Open(job.path, *result);
    else if (!job.picture)
        done = Fail(EX_SOFTWARE, "nothing to save: open a picture first");
    else
        done = Save(*job.picture, job.path, *result);
    if (!done)
        result->failure = done.failure();
    return result;
}

Result<void> FileWorker::Open(const std::string& path, FileJobResult& result)
{
    // A file by its name only: "-" is no standard input here.
    Result<FilePtr> file = OpenPictureFile(path);
    if (!file)
        return file.failure();
    Result<DecodedPicture> decoded = DecodeSniffed(file->get(), path, DecodeLimits{});
    if (!decoded)
        return decoded.failure();
    result.picture = std::move(decoded->picture);
    result.notes = std::move(decoded->notes);
    return Ok();
}

Result<void> FileWorker::Save(const Picture& picture, const std::string& path, FileJobResult& result)
{
    const std::optional<PictureFormat> format = FormatFromName(path);
    if (!format)
        return Fail(EX_USAGE, path + ": cannot tell the format from the name (use .png, .jpg or .jpeg)");
    WriteOptions options;
    options.format = *format;
    return WritePicture(picture, path, options, &result.notes);
}
