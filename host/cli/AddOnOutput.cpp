/*
 * Points standard output at a pipe while the object lives, and a reader thread turns each whole
 * line into a note. The destructor restores the descriptor before it joins, because the thread
 * ends only when the pipe does.
 */
#include "AddOnOutput.h"

#include "Messages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

AddOnOutput::AddOnOutput()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Text buffered before the switch would otherwise come out marked as the add-on's.
    std::fflush(stdout);
    fSaved = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    const int readEnd = fds[0];
    fReader = std::thread([readEnd] {
        std::string pending;
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                PrintNote("add-on: " + pending.substr(0, end));
        }
        // A last line without a newline is still shown.
        if (!pending.empty())
            PrintNote("add-on: " + pending);
        ::close(readEnd);
    });
}

AddOnOutput::~AddOnOutput()
{
    if (fSaved < 0)
        return;
    std::fflush(stdout);
    // The pipe's last writer goes, so the reader sees its end.
    ::dup2(fSaved, STDOUT_FILENO);
    ::close(fSaved);
    fReader.join();
}
