#pragma once
// BatchRunner: runs a job for each of several inputs, writing
// DIR/<name>.<ext>, in up to `jobs` worker processes at a time. Each input
// gets a process of its own (the effect add-on's state is process-wide, so
// runs must not overlap). A failure does not stop the others; the summary
// names the failures and the exit status is 0 only when all succeeded.
//
// The runner knows nothing of what a job does: the job is a function called
// in the worker process with the input and output paths, whose result is the
// worker's exit status.
//
// Ctrl-C is passed on to the workers, which remove their temporary files;
// then the runner ends by the same signal. Runs on the main thread, before
// any other thread exists (it forks).

#include <functional>
#include <string>
#include <vector>

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outDir;      // an existing folder
    std::string extension;   // the outputs' extension; empty: each input's own
    int jobs = 1;            // worker processes at a time
    bool verbose = false;    // a closing line when all succeeded
};

using BatchJob = std::function<int(const std::string& in, const std::string& out)>;

class BatchRunner {
public:
    BatchRunner(BatchOptions options, BatchJob job) : fOptions(std::move(options)), fJob(std::move(job)) {}

    // How many workers run at once: jobs, or fewer when there are fewer
    // inputs; at least 1.
    int Workers() const;
    int Run();

private:
    struct Job {
        std::string in;
        std::string out;
    };

    // The (input, output) pairs; a failure has been reported when empty.
    int PlanJobs(std::vector<Job>* jobs) const;
    // Runs them all; results[i] is the exit status of job i.
    bool RunWorkers(const std::vector<Job>& jobs, std::vector<int>* results) const;
    int Summarize(const std::vector<Job>& jobs, const std::vector<int>& results) const;

    BatchOptions fOptions;
    BatchJob fJob;
};
