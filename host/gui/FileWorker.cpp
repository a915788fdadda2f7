#include "FileWorker.h"

#include "Orientation.h"
#include "PictureFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

namespace {

std::mutex gGateLock;
std::function<void()> gGate;

void PassGate()
{
    std::function<void()> gate;
    {
        std::lock_guard<std::mutex> hold(gGateLock);
        gate = gGate;
    }
    if (gate)
        gate();
}

// Opens path for reading without ever waiting on it: O_NONBLOCK makes the
// open of a FIFO return at once, and only regular files are kept.
Result<FilePtr> OpenRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            return Fail(EX_NOINPUT, path + ": is a folder, not a picture");
        return Fail(EX_NOINPUT, path + ": is not a regular file (a pipe or a device); the window opens picture files only");
    }
    // Reads of a regular file never wait; clear the flag all the same, so the
    // decoders see an ordinary stream.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(error));
    }
    return file;
}

// The decoders name the command's option for the size limit, which the
// window does not take: say it as the window's own limit.
Failure ForTheWindow(Failure failure, const DecodeLimits& limits)
{
    const std::string option = "more than --max-pixels " + std::to_string(limits.maxPixels) + " allows";
    if (const size_t at = failure.message.find(option); at != std::string::npos)
        failure.message.replace(at, option.size(),
                                "more than the window opens (" + std::to_string(limits.maxPixels) +
                                    " pixels at most; nubrel apply --max-pixels takes larger pictures)");
    return failure;
}

}  // namespace

FileStamp FileStamp::Of(const std::string& path)
{
    FileStamp stamp;
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.device = uint64(st.st_dev);
    stamp.inode = uint64(st.st_ino);
    stamp.size = int64(st.st_size);
    stamp.modifiedNs = int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

FileExtras FileExtras::FromNotes(const std::vector<std::string>& notes)
{
    // The decoders say what they left out in their notes ("the file holds 3
    // images; only the first is read", "16-bit channels reduced to 8 bits").
    FileExtras extras;
    for (const std::string& note : notes) {
        int count = 0;
        if (std::sscanf(note.c_str(), "the file holds %d images", &count) == 1 ||
            std::sscanf(note.c_str(), "the animation has %d frames", &count) == 1)
            extras.images = std::max(extras.images, count);
        if (note.find("16-bit channels reduced") != std::string::npos)
            extras.deepChannels = true;
    }
    return extras;
}

FileWorker::FileWorker(BLooper* target) : fJobs(target, kFileDoneMessage, "job", JobWorker::OnQuit::kFinish) {}

FileWorker::~FileWorker() = default;

int64 FileWorker::Start(FileJob job)
{
    return fJobs.StartIfIdle([job = std::move(job)](int64, BMessageQueue*) {
        PassGate();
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

void FileWorker::SetJobGateForTesting(std::function<void()> gate)
{
    std::lock_guard<std::mutex> hold(gGateLock);
    gGate = std::move(gate);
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
        done = Save(*job.picture, job, *result);
    if (!done)
        result->failure = done.failure();
    return result;
}

Result<void> FileWorker::Open(const std::string& path, FileJobResult& result)
{
    // A file by its name only: "-" is no standard input here.
    Result<FilePtr> file = OpenRegularFile(path);
    if (!file)
        return file.failure();
    result.stamp = FileStamp::Of(path);
    // Read with its metadata and shown upright, as viewers show it (the
    // result then equals 'nubrel apply --auto-orient').
    const DecodeLimits limits;
    PictureInput input{std::move(*file), {}, path};
    Result<DecodedPicture> decoded = DecodeInput(input, limits);
    if (!decoded)
        return ForTheWindow(decoded.failure(), limits);
    if (Result<void> upright = AutoOrient(*decoded, path); !upright)
        return upright.failure();
    result.extras = FileExtras::FromNotes(decoded->notes);
    result.picture = std::move(decoded->picture);
    result.metadata = std::move(decoded->metadata);
    result.notes = std::move(decoded->notes);
    return Ok();
}

Result<void> FileWorker::Save(const Picture& picture, const FileJob& job, FileJobResult& result)
{
    const std::string& path = job.path;
    const std::optional<PictureFormat> format = FormatFromName(path);
    if (!format)
        return Fail(EX_USAGE, path + ": cannot tell the format from the name (use " + ExtensionList() + ")");
    WriteOptions options;
    options.format = *format;
    options.quality = job.quality;
    Result<void> written = WritePicture(picture, path, options, &result.notes, job.metadata.get());
    if (written)
        result.stamp = FileStamp::Of(path);
    return written;
}
