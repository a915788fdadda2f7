#pragma once
// AtomicFile: makes an output file appear only complete. Bytes go to a
// temporary file beside the target (same folder, so the rename cannot cross
// file systems); Commit flushes it to disk, gives it the target's mode and
// renames it over the target. Until then an existing target is untouched, and
// a temporary file that is not committed is removed by the destructor.
//
// A target that is a symbolic link is followed: the file it leads to is
// replaced in its own folder and the link stays. An existing target that is
// not a regular file is never replaced; a character device or FIFO may
// instead be written straight into (Devices::WriteInto), as a shell's
// redirection would: then there is no temporary file, Commit only closes and
// a failure leaves whatever was written.
//
// The temporary's path is also registered with CancelSignals, which removes
// it when a signal ends the process before the destructor can run.
//
// Owns the temporary file and its descriptor. One thread at a time.

#include "Result.h"

#include <string>

class AtomicFile {
public:
    enum class Devices { Refuse, WriteInto };

    // Fails with EX_CANTCREAT, naming the target, when the folder is missing
    // or not writable, the name is longer than its file system takes, the
    // target is a folder, a link that cannot be followed, or not a regular
    // file (except a character device or FIFO with Devices::WriteInto). Opening a FIFO waits for its reader; a
    // cancel meanwhile ends the process (CancelSignals::DieOfSignal).
    static Result<AtomicFile> Create(const std::string& target, Devices devices = Devices::Refuse);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    ~AtomicFile();

    int Fd() const { return fFd; }
    // The name as given, which messages use.
    const std::string& Target() const { return fTarget; }
    // Empty when writing straight into a device or FIFO.
    const std::string& TemporaryPath() const { return fTemp; }

    // fsync, chmod, rename over the target, fsync the folder.
    Result<void> Commit();
    // Removes the temporary file now.
    void Discard();

private:
    AtomicFile(std::string target, std::string place, std::string temp, int fd);

    std::string fTarget;
    std::string fPlace;  // fTarget with its links followed: what is replaced
    std::string fTemp;
    int fFd = -1;
    bool fDone = false;
};
