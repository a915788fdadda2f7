#pragma once
// BatchRunner: applies the effect to several pictures, writing
// DIR/<name>.<ext>, in up to -j worker processes at a time. Each picture
// gets a process of its own, because the add-on's state is process-wide and
// runs must not overlap. A failure does not stop the others; the summary
// names the failures and the exit status is 0 only when all succeeded.
//
// Ctrl-C is passed on to the workers, which remove their temporary files;
// then the runner ends by the same signal. Runs on the main thread, before
// any other thread exists (it forks).

#include "ApplyCommand.h"

class BatchRunner {
public:
    explicit BatchRunner(ApplyOptions options) : fOptions(std::move(options)) {}
    int Run();

private:
    ApplyOptions fOptions;
};
