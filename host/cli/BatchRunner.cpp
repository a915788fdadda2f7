#include "BatchRunner.h"

#include "CancelSignals.h"
#include "Messages.h"
#include "PictureFiles.h"
#include "Result.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Stem(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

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
    default: return "failed";
    }
}

}  // namespace

int BatchRunner::Workers() const
{
    return int(std::max<size_t>(1, std::min(size_t(std::max(1, fOptions.jobs)), fOptions.inputs.size())));
}

int BatchRunner::PlanJobs(std::vector<Job>* jobs) const
{
    struct stat st{};
    if (::stat(fOptions.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        PrintError(fOptions.outDir + ": not a folder (-o needs an existing folder)");
        return EX_CANTCREAT;
    }
    if (fOptions.inputs.empty()) {
        PrintError("-o DIR needs at least one input");
        return EX_USAGE;
    }
    std::map<std::string, std::string> taken;
    for (const std::string& in : fOptions.inputs) {
        if (in == "-") {
            PrintError("standard input cannot be one of several inputs");
            return EX_USAGE;
        }
        const std::string name = BaseName(in);
        const std::string ext = fOptions.extension.empty() ? ExtensionOf(name) : fOptions.extension;
        std::string out = fOptions.outDir + "/" + Stem(name) + "." + ext;
        auto [it, fresh] = taken.emplace(out, in);
        if (!fresh) {
            PrintError(in + " and " + it->second + " would both be written to " + out);
            return EX_USAGE;
        }
        jobs->push_back(Job{in, out});
    }
    return EX_OK;
}

bool BatchRunner::RunWorkers(const std::vector<Job>& jobs, std::vector<int>* results) const
{
    const size_t limit = size_t(std::max(1, fOptions.jobs));
    std::map<pid_t, size_t> running;
    results->assign(jobs.size(), -1);
    size_t next = 0;
    bool cancelled = false;
    while (running.size() > 0 || (next < jobs.size() && !cancelled)) {
        while (!cancelled && next < jobs.size() && running.size() < limit) {
            std::fflush(nullptr);
            pid_t pid = ::fork();
            if (pid < 0) {
                PrintError(jobs[next].in + ": cannot start a worker process");
                (*results)[next++] = EX_OSERR;
                continue;
            }
            if (pid == 0) {
                CancelSignals::Install();
                int code = fJob(jobs[next].in, jobs[next].out);
                std::fflush(nullptr);
                ::_exit(code);
            }
            running.emplace(pid, next++);
        }
        int status = 0;
        pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            auto it = running.find(done);
            if (it != running.end()) {
                (*results)[it->second] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                running.erase(it);
            }
            continue;
        }
        if (int sig = CancelSignals::WaitForSignal(20)) {
            // The first signal is passed on; a second one ends the workers.
            if (!cancelled)
                CancelSignals::Request(sig);
            for (auto& [workerPid, index] : running)
                ::kill(workerPid, cancelled ? SIGKILL : sig);
            cancelled = true;
        }
    }
    return !cancelled;
}

int BatchRunner::Summarize(const std::vector<Job>& jobs, const std::vector<int>& results) const
{
    size_t failed = 0;
    int firstCode = EX_OK;
    std::string names;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (results[i] == EX_OK)
            continue;
        if (failed++ == 0)
            firstCode = results[i];
        names += (names.empty() ? "" : ", ") + jobs[i].in + " (" + ExitMeaning(results[i]) + ")";
    }
    if (failed == 0) {
        if (fOptions.verbose)
            PrintNote(std::to_string(jobs.size()) + " pictures written to " + fOptions.outDir);
        return EX_OK;
    }
    PrintError(std::to_string(jobs.size() - failed) + " of " + std::to_string(jobs.size()) +
               " pictures done; failed: " + names);
    return firstCode;
}

int BatchRunner::Run()
{
    std::vector<Job> jobs;
    if (int code = PlanJobs(&jobs); code != EX_OK)
        return code;
    // Workers inherit the blocked mask; each installs its own watcher.
    CancelSignals::Block();
    std::vector<int> results;
    if (!RunWorkers(jobs, &results)) {
        PrintError("cancelled");
        CancelSignals::DieOfSignal();
    }
    return Summarize(jobs, results);
}
