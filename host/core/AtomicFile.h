#pragma once
// AtomicFile: makes an output file appear only complete. Bytes go to a
// temporary file beside the target (same folder, so the rename cannot cross
// file systems); Commit flushes it to disk, gives it the target's mode and
// renames it over the target. Until then an existing target is untouched, and
// a temporary file that is not committed is removed by the destructor.
//
// The temporary's path is also registered with CancelSignals, which removes
// it when a signal ends the process before the destructor can run.
//
// Owns the temporary file and its descriptor. One thread at a time.

#include "Result.h"

#include <string>

class AtomicFile {
public:
    // Fails with EX_CANTCREAT, naming the target, when the folder is missing
    // or not writable, or the target is a folder.
    static Result<AtomicFile> Create(const std::string& target);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    ~AtomicFile();

    int Fd() const { return fFd; }
    const std::string& Target() const { return fTarget; }
    const std::string& TemporaryPath() const { return fTemp; }

    // fsync, chmod, rename over the target, fsync the folder.
    Result<void> Commit();
    // Removes the temporary file now.
    void Discard();

private:
    AtomicFile(std::string target, std::string temp, int fd);

    std::string fTarget;
    std::string fTemp;
    int fFd = -1;
    bool fDone = false;
};
