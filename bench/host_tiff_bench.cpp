// TIFF LZW encoding of a grainy 4000 x 3000 picture: the baseline (libtiff's
// own codec, row by row, as the encoder wrote before) against our strips on
// one thread and on four. Run pinned (taskset) and compare the rows of one
// run; the "bytes" counter is the file size, the same in every row.

#include "BenchPictures.h"
#include "ByteSink.h"
#include "TiffCodec.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

const Picture& TestPicture()
{
    static std::unique_ptr<Picture> picture = GrainyPhoto(4000, 3000, 12);
    return *picture;
}

void Encode(benchmark::State& state, bool libtiff, int threads)
{
    const Picture& picture = TestPicture();
    int fd = ::open("/dev/null", O_WRONLY);
    uint64_t bytes = 0;
    for (auto _ : state) {
        ByteSink sink(fd, "/dev/null");
        TiffEncodeOptions options;
        options.libtiffLzw = libtiff;
        options.threads = threads;
        if (!EncodeTiff(picture, sink, options).ok() || !sink.Finish().ok())
            state.SkipWithError("encode failed");
        bytes = sink.BytesWritten();
    }
    ::close(fd);
    state.counters["bytes"] = double(bytes);
}

void BM_Baseline_LibtiffLzw(benchmark::State& s) { Encode(s, true, 1); }
void BM_OwnLzw_1thread(benchmark::State& s) { Encode(s, false, 1); }
void BM_OwnLzw_4threads(benchmark::State& s) { Encode(s, false, 4); }

}  // namespace

BENCHMARK(BM_Baseline_LibtiffLzw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnLzw_1thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnLzw_4threads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
