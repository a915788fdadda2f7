#include "CancelSignals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

std::atomic<bool> gRequested{false};
std::atomic<int> gSignal{0};
std::mutex gLock;
std::function<void()> gOnCancel;
char gTemporary[PATH_MAX + 1];
bool gHasTemporary = false;
int gReportFd = -1;

// The signals that cancel, less those the process was started with set to
// be ignored (nohup, a shell's trap '' INT, a background job's SIGINT):
// those stay ignored. Blocked, an ignored signal would still be queued for
// sigwait, so they must not be in the set at all. Decided on the first call
// (Install or Block, before other threads), while the dispositions are
// still the ones inherited; a forked worker inherits the decision.
sigset_t CancelSet()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old{};
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
                continue;
            sigaddset(&s, sig);
        }
        return s;
    }();
    return set;
}

void RemoveTemporary()
{
    std::lock_guard<std::mutex> guard(gLock);
    if (gHasTemporary)
        ::unlink(gTemporary);
    gHasTemporary = false;
}

[[noreturn]] void Die(int sig)
{
    RemoveTemporary();
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // Unblocking delivers the pending signal; the default action ends us.
    ::_exit(128 + sig);
}

void Watch()
{
    sigset_t set = CancelSet();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (gRequested.exchange(true))
            Die(sig);
        gSignal.store(sig);
        std::function<void()> onCancel;
        {
            std::lock_guard<std::mutex> guard(gLock);
            onCancel = gOnCancel;
        }
        if (onCancel)
            onCancel();
    }
}

}  // namespace

void CancelSignals::Block()
{
    sigset_t set = CancelSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void CancelSignals::Install()
{
    Block();
    std::thread(Watch).detach();
}

int CancelSignals::WaitForSignal(int timeoutMs)
{
    sigset_t set = CancelSet();
    timespec ts{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    int sig = sigtimedwait(&set, nullptr, &ts);
    return sig > 0 ? sig : 0;
}

void CancelSignals::SetOnCancel(std::function<void()> onCancel)
{
    std::lock_guard<std::mutex> guard(gLock);
    gOnCancel = std::move(onCancel);
}

bool CancelSignals::Requested()
{
    return gRequested.load();
}

const std::atomic<bool>& CancelSignals::Flag()
{
    return gRequested;
}

void CancelSignals::Request(int signal)
{
    gSignal.store(signal);
    gRequested.store(true);
}

void CancelSignals::SetTemporaryFile(const char* path)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (path && std::strlen(path) <= PATH_MAX) {
        std::strcpy(gTemporary, path);
        gHasTemporary = true;
    } else {
        gHasTemporary = false;
    }
    if (gReportFd >= 0) {
        // One write: a pipe takes a line of up to PIPE_BUF bytes whole.
        char line[PATH_MAX + 2];
        const size_t n = gHasTemporary ? std::strlen(gTemporary) : 0;
        std::memcpy(line, gTemporary, n);
        line[n] = '\n';
        while (::write(gReportFd, line, n + 1) < 0 && errno == EINTR) {
        }
    }
}

void CancelSignals::ReportTemporaryTo(int fd)
{
    std::lock_guard<std::mutex> guard(gLock);
    gReportFd = fd;
}

void CancelSignals::DieOfSignal()
{
    int sig = gSignal.load();
    Die(sig ? sig : SIGINT);
}
