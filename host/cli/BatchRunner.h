#pragma once
// BatchRunner: runs a job for each of several (input, output) pairs, in up
// to `jobs` worker processes at a time. Each pair gets a process of its own
// (the effect add-on's state is process-wide, so runs must not overlap). A
// failure does not stop the others; the closing line says how many failed
// and names them, and the exit status is 0 only when all succeeded (else
// the first failure's). A batch that succeeded ends with a closing line
// ("7 pictures written to out in 3.2 s") on a terminal, with verbose, or
// when pictures were skipped.
//
// On a terminal, unless told not to, one overall line stands at the foot:
//   "12 of 20 pictures, 3 running, 2 failed, about 8 s left"
// The workers' messages then come through a pipe each and are printed
// whole above it; off a terminal the workers write straight to standard
// error and there is no overall line.
//
// The runner knows nothing of what a job does: the job is a function called
// in the worker process with the input and output paths, whose result is the
// worker's exit status.
//
// Ctrl-C is passed on to the workers, which remove their temporary files;
// then the runner says how many pictures were written and ends by the same
// signal. Each worker reports its temporary file through a pipe, so that
// the runner removes it when the worker was killed outright (SIGKILL, the
// OOM killer). Runs on the main thread, before any other thread exists (it
// forks).

#include <functional>
#include <string>
#include <vector>

struct BatchItem {
    std::string in;
    std::string out;
};

struct BatchOptions {
    std::vector<BatchItem> items;
    int jobs = 1;             // worker processes at a time
    bool verbose = false;     // a closing line when all succeeded
    bool statusLine = true;   // the overall line, when standard error is a terminal
    std::string where;        // where the outputs went, for the closing line ("to out")
    size_t skipped = 0;       // outputs left out before the run (they exist), for the closing line
};

using BatchJob = std::function<int(const std::string& in, const std::string& out)>;

class BatchRunner {
public:
    BatchRunner(BatchOptions options, BatchJob job) : fOptions(std::move(options)), fJob(std::move(job)) {}

    // How many workers run at once: jobs, or fewer when there are fewer
    // items; at least 1.
    int Workers() const;
    int Run();

    // The overall line for these counts (for tests); secondsLeft < 0: unknown.
    static std::string OverallText(size_t done, size_t total, size_t running, size_t failed, double secondsLeft);

private:
    struct Worker;
    class Pool;
    // Runs them all; results[i] is the exit status of item i. False when cancelled.
    bool RunWorkers(std::vector<int>* results) const;
    int Summarize(const std::vector<int>& results, double seconds) const;

    BatchOptions fOptions;
    BatchJob fJob;
};
