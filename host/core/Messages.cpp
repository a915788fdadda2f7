/*
 * Sends each message line to the installed writer or, without one, to standard error, with one
 * mutex guarding both the choice and the write.
 */
#include "Messages.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex gWriterLock;
MessageWriter gWriter;

void WriteLine(const std::string& message)
{
    const std::string line = "nubrel: " + message + "\n";
    // Held while the writer runs, so a writer must use WriteStderr, which takes no lock;
    // PrintError would lock this mutex again.
    std::lock_guard<std::mutex> guard(gWriterLock);
    if (gWriter)
        gWriter(line);
    else
        WriteStderr(line);
}

}  // namespace

void WriteStderr(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
}

void PrintError(const std::string& message)
{
    WriteLine(message);
}

void PrintNote(const std::string& message)
{
    WriteLine(message);
}

void SetMessageWriter(MessageWriter writer)
{
    std::lock_guard<std::mutex> guard(gWriterLock);
    gWriter = std::move(writer);
}
