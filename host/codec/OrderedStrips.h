#pragma once
// OrderedStrips: runs a job per strip of a picture on worker threads and
// hands the results to the calling thread one by one, in strip order, so
// that a file format whose strips are independent can compress them at
// once and still write them in sequence.
//
// Threads: Run is called on one thread, which also gets every Take call;
// Make is called on the worker threads (threads of them, none when threads
// is 1: then everything runs on the caller's), for different strips at
// once, so it must only read shared data. At most two finished strips per
// worker wait in memory.

#include "Result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class OrderedStrips {
public:
    // Fills out (empty on entry) with strip's bytes.
    using Make = std::function<void(size_t strip, std::vector<uint8_t>& out)>;
    // Takes strip's bytes; a failure stops the run with that failure.
    using Take = std::function<Result<void>(size_t strip, const std::vector<uint8_t>& bytes)>;

    // A cancel (Failure::IsCancelled) when cancel became true first.
    static Result<void> Run(size_t count, int threads, const Make& make, const Take& take,
                            const std::atomic<bool>* cancel);
};
