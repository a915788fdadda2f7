#pragma once
// Helpers for tests under a private X server: whether a tool is installed,
// a command's output, an Xvfb of the test's own on a free display, stopped
// at the end, and leak checking kept off the main thread's SDL allocations.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL loads the X libraries itself and unloads them when it stops; what they
// keep until then cannot be told apart from leaks afterwards. The main
// thread's allocations (SDL's) are left out of leak checking; the windows'
// threads are still checked.
#define KIT_IGNORE_MAIN_THREAD_LEAKS __lsan::ScopedDisabler lsanDisabler
#else
#define KIT_IGNORE_MAIN_THREAD_LEAKS
#endif

inline bool OnPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command, without its trailing line break.
inline std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        // The server writes its display number once it accepts clients.
        while (poll(&pfd, 1, 20000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return false;
        display = ":" + number;
        return true;
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
