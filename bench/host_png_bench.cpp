// PNG encoding of a noisy photo-like picture: the baseline (one thread,
// zlib level 6, as common encoders default to) against the command's
// default (level 1, the fast encoder), zlib's level 3 (the default before
// it), on one thread and in bands on all available CPUs, and the filter
// choices. Compare the rows of one run: the "bytes" counter is the file size.

#include "BenchPictures.h"
#include "ByteSink.h"
#include "PictureFiles.h"
#include "PngCodec.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

const Picture& TestPicture()
{
    static std::unique_ptr<Picture> picture = GrainyPhoto(2000, 1500, 10);
    return *picture;
}

void Encode(benchmark::State& state, int level, int threads, int filter)
{
    const Picture& picture = TestPicture();
    int fd = ::open("/dev/null", O_WRONLY);
    uint64_t bytes = 0;
    for (auto _ : state) {
        ByteSink sink(fd, "/dev/null");
        PngEncodeOptions options;
        options.level = level;
        options.threads = threads;
        options.filter = filter;
        if (!EncodePng(picture, sink, options).ok() || !sink.Finish().ok())
            state.SkipWithError("encode failed");
        bytes = sink.BytesWritten();
    }
    ::close(fd);
    state.counters["bytes"] = double(bytes);
}

void BM_Baseline_L6_1thread(benchmark::State& s) { Encode(s, 6, 1, -1); }
void BM_Fast_1thread(benchmark::State& s) { Encode(s, 1, 1, -1); }
void BM_Fast_allThreads(benchmark::State& s) { Encode(s, 1, AvailableCpus(), -1); }
void BM_L3_1thread(benchmark::State& s) { Encode(s, 3, 1, -1); }
void BM_L3_allThreads(benchmark::State& s) { Encode(s, 3, AvailableCpus(), -1); }
void BM_L3_allThreads_paethOnly(benchmark::State& s) { Encode(s, 3, AvailableCpus(), 4); }

}  // namespace

BENCHMARK(BM_Baseline_L6_1thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fast_1thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fast_allThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_L3_1thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_L3_allThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_L3_allThreads_paethOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
