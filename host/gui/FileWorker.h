#pragma once
// FileWorker: opens and saves pictures for the window on a JobWorker's
// thread, so that decoding or encoding a large picture never holds up the
// window's thread. It reads and writes through PictureFiles, as the apply
// command does: PNG, JPEG, TIFF or WebP by content when reading, by the
// name's extension when writing (an existing file replaced only once the new
// one is complete), the picture's own kind of pixels kept. Every failure comes back
// as one message that names the file.
//
// Only regular files are read: the file is opened without waiting (a FIFO
// with no writer would otherwise hold the open forever) and anything else (a
// pipe, a device) is refused with a message that says so.
//
// One job at a time: Start() refuses (returns 0) while a job is under way,
// and the window tells the user so. The end of each job is posted to the
// target looper as kFileDoneMessage with "job" (int64, the id Start gave);
// the result waits in the worker until TakeResult() collects it.
//
// Ownership: the worker borrows the target looper, which must outlive it;
// a save shares the picture it writes (never writing to it). The destructor
// lets the job under way finish, so that a save is never cut short, then
// joins the thread.
//
// Threads: Start, TakeResult and BusyId from any thread (in practice the
// window's); the files are read and written only on the worker's thread.

#include "JobWorker.h"
#include "Picture.h"
#include "PictureMetadata.h"
#include "Result.h"

#include <support/SupportDefs.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BLooper;

struct FileJob {
    enum Kind { kOpen, kSave };
    Kind kind = kOpen;
    std::string path;
    std::shared_ptr<const Picture> picture;  // what a save writes
    int quality = 90;                        // a JPEG save's quality, 1..100
    std::shared_ptr<const PictureMetadata> metadata;  // what a save carries over from the open
};

// Which file a path named when it was last read or written, and as it was
// then: a file changed since (by another window or program) differs.
struct FileStamp {
    uint64 device = 0;
    uint64 inode = 0;
    int64 size = -1;
    int64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
    // The file at path as it is now; size -1 when there is none.
    static FileStamp Of(const std::string& path);
};

// What a file held that the picture read from it does not: a save over the
// file loses it. Told by the decoder's notes.
struct FileExtras {
    int images = 1;             // pages or frames; only the first is read
    bool deepChannels = false;  // more than 8 bits a channel, read as 8
    bool metadata = false;      // data besides the pixels that a save does not carry
    bool Any() const { return images > 1 || deepChannels || metadata; }
    static FileExtras FromNotes(const std::vector<std::string>& notes);
};

struct FileJobResult : JobResult {
    FileJob job;
    std::optional<Failure> failure;    // empty when the job succeeded
    std::unique_ptr<Picture> picture;  // an open's picture, on success
    PictureMetadata metadata;          // an open's metadata (its orientation already applied)
    std::vector<std::string> notes;    // worth a line in the status bar
    FileStamp stamp;                   // the file as read or as written
    FileExtras extras;                 // an open's: what the picture leaves out
};

class FileWorker {
public:
    static constexpr uint32 kFileDoneMessage = B_FOURCC('g', 'f', 'd', 'n');

    explicit FileWorker(BLooper* target);
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    // The new job's id (ids grow from 1), or 0 while a job is under way.
    int64 Start(FileJob job);
    // The result of job id, if it has ended and nobody took it.
    std::unique_ptr<FileJobResult> TakeResult(int64 id);
    // The job under way or waiting to start (0: none).
    int64 BusyId() const;

    // Tests: called on the worker's thread before each job (null: none), so
    // that a test can hold a job under way for as long as it needs.
    static void SetJobGateForTesting(std::function<void()> gate);

private:
    static std::unique_ptr<FileJobResult> Execute(const FileJob& job);
    static Result<void> Open(const std::string& path, FileJobResult& result);
    static Result<void> Save(const Picture& picture, const FileJob& job, FileJobResult& result);

    JobWorker fJobs;
};
