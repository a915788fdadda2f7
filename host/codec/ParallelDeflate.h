#pragma once
// ParallelDeflate: compresses a sequence of bands into one standard zlib
// stream, several bands at a time on worker threads.
//
// Each band is deflated as a raw stream of its own, primed with the last
// 32 KiB that precede it (so matches still reach back across the join; the
// fast encoder needs none), and ended with a sync flush, which leaves the output on a byte boundary without
// a final block; only the last band is finished. Laid end to end after a
// zlib header, the pieces form one valid deflate stream, and the adler32 of
// the whole is combined from the bands' own checksums. Readers see an
// ordinary zlib stream.
//
// Threads: Run is called on one thread, which also gets every Emit call, in
// band order; Produce is called on the worker threads, for different bands
// at once, so it must only read shared data. At most a few bands per worker
// are held in memory at any time.

#include "Result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ParallelDeflate {
public:
    struct Options {
        int level = 6;
        int strategy = 0;  // Z_DEFAULT_STRATEGY
        int threads = 1;
        // FastDeflate in place of zlib: no string search, so no dictionary
        // (Produce may leave it empty); level and strategy are not used.
        bool fast = false;
    };

    // Fills data with the band's uncompressed bytes and dictionary with (up
    // to 32 KiB of) the bytes just before the band; both come in empty.
    using Produce = std::function<void(size_t band, std::vector<uint8_t>& data,
                                       std::vector<uint8_t>& dictionary)>;
    // Takes the next piece of the zlib stream; the last call has last set.
    using Emit = std::function<void(const uint8_t* data, size_t size, bool last)>;

    explicit ParallelDeflate(Options options) : fOptions(options) {}

    // Fails with EX_SOFTWARE when zlib refuses (out of memory), and stops
    // early with a cancel (Failure::IsCancelled) when cancel becomes true.
    Result<void> Run(size_t bandCount, const Produce& produce, const Emit& emit,
                     const std::atomic<bool>* cancel = nullptr) const;

private:
    Options fOptions;
};
