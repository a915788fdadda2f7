/*
 * Runs a batch of pictures in forked worker processes, at most jobs at a time, and turns their
 * exit codes into one summary and one exit status. Run blocks the cancel signals and hands over to
 * a Pool, whose loop of StartWorkers and Wait forks workers, passes on their messages, collects
 * those that ended and watches for a signal. Up to two pipes link a worker to the parent: one for
 * its messages, used while the status line is drawn, and one for the names of its temporary files.
 * Results are kept by item index, so the summary follows the order of the input, not the order in
 * which workers finish.
 */
#include "BatchRunner.h"

#include "CancelSignals.h"
#include "Messages.h"
#include "Result.h"
#include "StatusLine.h"

#include <kernel/OS.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* ExitMeaning(int code)
{
    switch (code) {
    case EX_USAGE: return "usage";
    case EX_DATAERR: return "bad data";
    case EX_NOINPUT: return "cannot open";
    case EX_UNAVAILABLE: return "add-on unusable";
    case EX_CANTCREAT: return "cannot create output";
    case EX_IOERR: return "I/O error";
    case EX_CONFIG: return "settings";
    case EX_TEMPFAIL: return "settings store busy";
    case 128 + SIGKILL: return "killed";
    default: return "failed";
    }
}

// Rounds to whole seconds first and never shows less than one: 0.2 gives "1 s", 59.6 gives "1 min
// 0 s", and 3725 gives "1 h 2 min".
std::string Duration(double seconds)
{
    const long s = std::max(1L, long(seconds + 0.5));
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

// Lines from one worker's pipe, handed on whole.
struct ErrPipe {
    int fd = -1;
    std::string partial;

    // Reads what is there (all of it when the worker has ended).
    void Drain(StatusLine& line, bool toEnd)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // A read may end in the middle of a line, so the tail waits in partial until its
            // newline arrives. Otherwise pieces of different workers' messages could mix on the
            // terminal.
            partial.append(buffer, size_t(n));
            size_t newline;
            while ((newline = partial.find('\n')) != std::string::npos) {
                line.PrintAbove(partial.substr(0, newline + 1));
                partial.erase(0, newline + 1);
            }
            // The pipe is blocking, and one read is all that poll has promised; a second could
            // hold up the whole batch until this worker writes again.
            if (!toEnd)
                break;
        }
        // A last line without a newline is still shown once the worker has ended, with the newline
        // added.
        if (toEnd && !partial.empty()) {
            line.PrintAbove(partial + "\n");
            partial.clear();
        }
    }
};

std::string Pictures(size_t count)
{
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

// The worker's temporary files as it reports them, one line each: the last
// line is the one it holds (empty: none).
struct TemporaryPipe {
    int fd = -1;
    std::string lines;

    // Reads until the pipe is empty or closed. Its end is non-blocking, so with nothing left the
    // read fails instead of waiting.
    void Drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            lines.append(buffer, size_t(n));
        }
    }
    std::string Held() const
    {
        // A report without its final newline was cut short, and a partial path must not be
        // unlinked, so it counts as none.
        if (lines.empty() || lines.back() != '\n')
            return "";
        // The search starts before the final newline to find where the last line begins: "a\nb\n"
        // gives "b", and "a\n\n" gives an empty text, meaning that no file is held.
        const size_t start = lines.find_last_of('\n', lines.size() - 2);
        return lines.substr(start == std::string::npos ? 0 : start + 1,
                            lines.size() - 1 - (start == std::string::npos ? 0 : start + 1));
    }
};

}  // namespace

struct BatchRunner::Worker {
    size_t index = 0;
    ErrPipe err;
    TemporaryPipe temporary;
};

// A negative secondsLeft means that no estimate exists yet, and that part is left out.
std::string BatchRunner::OverallText(size_t done, size_t total, size_t running, size_t failed, double secondsLeft)
{
    std::string text = std::to_string(done) + " of " + std::to_string(total) + " pictures, " +
                       std::to_string(running) + " running";
    if (failed > 0)
        text += ", " + std::to_string(failed) + " failed";
    if (secondsLeft >= 0)
        text += ", about " + Duration(secondsLeft) + " left";
    return text;
}

// Never more workers than pictures, and at least one even if jobs is zero or negative.
int BatchRunner::Workers() const
{
    return int(std::max<size_t>(1, std::min(size_t(std::max(1, fOptions.jobs)), fOptions.items.size())));
}

// The workers of one batch as they run: starting them, passing their
// messages on, noting how each ended, and keeping the overall line.
class BatchRunner::Pool {
public:
    Pool(const BatchOptions& options, const BatchJob& job, std::vector<int>* results)
        : fOptions(options), fJob(job), fResults(results), fLine(options.statusLine, StatusLine::Cut::End), fStart(system_time())
    {
        // -1 marks a picture whose worker has not ended or was never started. It differs from
        // every exit code, so after a cancel such pictures count as not written.
        results->assign(options.items.size(), -1);
    }

    // After a cancel the pictures still waiting are dropped, but the loop goes on until the
    // workers already running have been collected.
    bool Busy() const { return !fRunning.empty() || (fNext < fOptions.items.size() && !fCancelled); }
    bool Cancelled() const { return fCancelled; }

    void StartWorkers()
    {
        const size_t limit = size_t(std::max(1, fOptions.jobs));
        // A failed fork adds nothing to fRunning, so the loop moves straight on to the next
        // picture.
        while (!fCancelled && fNext < fOptions.items.size() && fRunning.size() < limit)
            StartOne(fNext++);
        Draw(false);
    }

    // Waits a little for messages, an ended worker or a signal.
    void Wait()
    {
        std::vector<pollfd> watched;
        // These pointers lead into the map's nodes and stay valid because nothing is erased before
        // they are used.
        std::vector<Worker*> owners;
        for (auto& [pid, worker] : fRunning)
            if (worker.err.fd >= 0) {
                watched.push_back(pollfd{worker.err.fd, POLLIN, 0});
                owners.push_back(&worker);
            }
        if (!watched.empty() && ::poll(watched.data(), watched.size(), 20) > 0)
            for (size_t i = 0; i < watched.size(); ++i)
                if (watched[i].revents & POLLIN)
                    owners[i]->err.Drain(fLine, false);
        // Collects one ended worker per call without waiting. The early return lets the main loop
        // fill the free place at once; a pending signal is looked at in a later call.
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            if (auto it = fRunning.find(ended); it != fRunning.end()) {
                Ended(it->second, status);
                fRunning.erase(it);
                Draw(true);
            }
            return;
        }
        // poll has already waited when there were pipes to watch; without them this call does the
        // waiting, which keeps the loop from spinning.
        if (int sig = CancelSignals::WaitForSignal(watched.empty() ? 20 : 0)) {
            // The first signal is passed on; a second one ends the workers.
            if (!fCancelled)
                CancelSignals::Request(sig);
            for (auto& [pid, worker] : fRunning)
                ::kill(pid, fCancelled ? SIGKILL : sig);
            fCancelled = true;
        }
    }

    void Close() { fLine.Erase(); }

private:
    void StartOne(size_t index)
    {
        int fds[2] = {-1, -1};
        // Without a drawn status line there is nothing to protect, so the worker writes straight
        // to the inherited standard error. The same happens if the pipe cannot be made.
        if (fLine.Drawing() && ::pipe2(fds, O_CLOEXEC) != 0)
            fds[0] = fds[1] = -1;
        int temps[2] = {-1, -1};
        // Non-blocking at both ends: this pipe is read only after the worker has ended, so a full
        // one must not stall the worker.
        if (::pipe2(temps, O_CLOEXEC | O_NONBLOCK) != 0)
            temps[0] = temps[1] = -1;
        // Buffered output would be copied into the child by fork and could then be written twice.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The worker's messages go straight to its standard error (the
            // pipe), not through the parent's overall line.
            SetMessageWriter(nullptr);
            if (fds[1] >= 0)
                ::dup2(fds[1], STDERR_FILENO);
            // Both calls belong to the child: the parent's signals were blocked before the fork,
            // and the worker needs a watcher of its own to react to the signal that Wait passes
            // on.
            CancelSignals::ReportTemporaryTo(temps[1]);
            CancelSignals::Install();
            const int code = fJob(fOptions.items[index].in, fOptions.items[index].out);
            // _exit skips the stdio flush and the destructors and exit handlers copied from the
            // parent, so output still in buffers has to be written out first.
            std::fflush(nullptr);
            ::_exit(code);
        }
        // The parent must drop its copies of the write ends, or the final Drain of the messages
        // would never see the end of the pipe.
        if (fds[1] >= 0)
            ::close(fds[1]);
        if (temps[1] >= 0)
            ::close(temps[1]);
        if (pid < 0) {
            if (fds[0] >= 0)
                ::close(fds[0]);
            if (temps[0] >= 0)
                ::close(temps[0]);
            PrintError(fOptions.items[index].in + ": cannot start a worker process");
            // A picture whose worker could not start counts as done and failed, so the totals
            // still add up and the batch goes on.
            Record(index, EX_OSERR);
            return;
        }
        Worker worker;
        worker.index = index;
        worker.err.fd = fds[0];
        worker.temporary.fd = temps[0];
        fRunning.emplace(pid, std::move(worker));
    }

    void Ended(Worker& worker, int status)
    {
        if (worker.err.fd >= 0) {
            worker.err.Drain(fLine, true);
            ::close(worker.err.fd);
        }
        if (worker.temporary.fd >= 0) {
            worker.temporary.Drain();
            ::close(worker.temporary.fd);
            // A worker that ended on its own removed its file; one killed
            // outright could not.
            if (const std::string held = worker.temporary.Held(); !held.empty())
                ::unlink(held.c_str());
        }
        // Follows the shell's convention for a death by signal: SIGKILL is 9, which gives 137, and
        // ExitMeaning calls that "killed".
        Record(worker.index, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    void Record(size_t index, int code)
    {
        (*fResults)[index] = code;
        ++fDone;
        if (code != EX_OK)
            ++fFailed;
    }

    void Draw(bool force)
    {
        const bigtime_t now = system_time();
        // Redraws at most four times a second (system_time counts microseconds), unless force is
        // set because a worker has just ended.
        if (!fLine.Drawing() || (!force && now - fLastDraw < 250000))
            return;
        fLastDraw = now;
        const size_t total = fOptions.items.size();
        // Average time per finished picture times the pictures left, failed ones included: 10 s
        // for 4 of 10 gives 2.5 s each and about 15 s left. The average is over wall time, so it
        // already reflects the workers running side by side.
        const double left = fDone > 0 ? double(now - fStart) / 1e6 / double(fDone) * double(total - fDone) : -1;
        fLine.Set(OverallText(fDone, total, fRunning.size(), fFailed, left));
    }

    const BatchOptions& fOptions;
    const BatchJob& fJob;
    std::vector<int>* fResults;
    StatusLine fLine;
    const bigtime_t fStart;
    std::map<pid_t, Worker> fRunning;
    size_t fNext = 0, fDone = 0, fFailed = 0;
    bool fCancelled = false;
    bigtime_t fLastDraw = 0;
};

bool BatchRunner::RunWorkers(std::vector<int>* results) const
{
    Pool pool(fOptions, fJob, results);
    while (pool.Busy()) {
        pool.StartWorkers();
        pool.Wait();
    }
    pool.Close();
    return !pool.Cancelled();
}

int BatchRunner::Summarize(const std::vector<int>& results, double seconds) const
{
    const std::vector<BatchItem>& items = fOptions.items;
    size_t failed = 0;
    int firstCode = EX_OK;
    std::string names;
    for (size_t i = 0; i < items.size(); ++i) {
        if (results[i] == EX_OK)
            continue;
        // The batch exits with the code of the first failed picture in input order; the other
        // codes appear only as words in the message.
        if (failed++ == 0)
            firstCode = results[i];
        names += (names.empty() ? "" : ", ") + items[i].in + " (" + ExitMeaning(results[i]) + ")";
    }
    const std::string where = fOptions.where.empty() ? "" : " " + fOptions.where;
    const std::string skipped =
        fOptions.skipped == 0 ? "" : "; " + std::to_string(fOptions.skipped) + " skipped: their outputs exist (--no-clobber)";
    if (failed == 0) {
        char time[32];
        std::snprintf(time, sizeof time, " in %.1f s", seconds);
        // Complete success is silent unless the user asked for detail, pictures were skipped, or a
        // status line was wanted and standard error is a terminal.
        if (fOptions.verbose || fOptions.skipped > 0 || (fOptions.statusLine && ::isatty(STDERR_FILENO)))
            PrintNote(Pictures(items.size()) + " written" + where + time + skipped);
        return EX_OK;
    }
    PrintError(std::to_string(items.size() - failed) + " of " + std::to_string(items.size()) +
               " pictures written" + where + "; " + std::to_string(failed) + " failed: " + names + skipped);
    return firstCode;
}

int BatchRunner::Run()
{
    // Workers inherit the blocked mask; each installs its own watcher.
    CancelSignals::Block();
    const bigtime_t start = system_time();
    std::vector<int> results;
    // Pool's constructor sizes results to the number of items, so the difference below also counts
    // the pictures that never started.
    if (!RunWorkers(&results)) {
        const size_t written = size_t(std::count(results.begin(), results.end(), EX_OK));
        const size_t rest = results.size() - written;
        PrintError("cancelled: " + Pictures(written) + " written" +
                   (fOptions.where.empty() ? "" : " " + fOptions.where) + "; the other " + std::to_string(rest) +
                   (rest == 1 ? " was" : " were") + " not");
        CancelSignals::DieOfSignal();
    }
    return Summarize(results, double(system_time() - start) / 1e6);
}
