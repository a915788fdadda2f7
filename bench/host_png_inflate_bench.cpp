// The PNG reading of a 4000 x 3000 photo-like RGB picture from a file on
// disk, against libdeflate inflating the same zlib stream (the file's IDAT
// data joined) into fresh memory, as a whole-buffer inflater's caller does:
// the floor of any reading that checks the stream. Two files: written by
// our encoder (its default: the fast encoder, bands of rows, one IDAT
// each) and by zlib's level 6 through it (as other programs write them).
// The reading's rows say which reading it had. Run with the sides
// alternating, pinned, and compare the medians of one run:
//   taskset -c 2 build/bin/host_png_inflate_bench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one line).

#include "BenchPictures.h"
#include "ByteSink.h"
#include "PictureFiles.h"
#include "PngBytes.h"
#include "PngCodec.h"

#include <benchmark/benchmark.h>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

const Picture& Photo()
{
    static std::unique_ptr<Picture> picture = GrainyPhoto(4000, 3000, 6, 2);
    return *picture;
}

// A PNG of the photo in a file of its own, and its image data's zlib stream.
struct PngFile {
    std::string path;
    std::string stream;
    size_t rows = 0;  // bytes of filtered rows

    explicit PngFile(int level)
    {
        char name[] = "/tmp/nubrel-inflate-bench-XXXXXX";
        const int fd = ::mkstemp(name);
        path = name;
        {
            ByteSink sink(fd, path);
            PngEncodeOptions options;
            options.level = level;
            if (!EncodePng(Photo(), sink, options).ok() || !sink.Finish().ok())
                std::abort();
        }
        ::close(fd);
        FILE* f = std::fopen(path.c_str(), "rb");
        std::string bytes;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t at = 8; at + 12 <= bytes.size();) {
            const uint32_t length = BigEndian32(b + at);
            if (std::memcmp(b + at + 4, "IDAT", 4) == 0)
                stream.append(bytes, at + 8, length);
            at += size_t(length) + 12;
        }
        rows = size_t(Photo().Height()) * (1 + Photo().RowBytes());
    }
    ~PngFile() { ::unlink(path.c_str()); }
};

const PngFile& File(int level)
{
    static const PngFile fast(1), zlib6(6);
    return level == 1 ? fast : zlib6;
}

void Inflate(benchmark::State& state, int level)
{
    const PngFile& file = File(level);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> rows(new uint8_t[file.rows]);
        size_t produced = 0;
        if (libdeflate_zlib_decompress(inflater, file.stream.data(), file.stream.size(), rows.get(), file.rows,
                                       &produced) != LIBDEFLATE_SUCCESS ||
            produced != file.rows)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(rows.get());
    }
    libdeflate_free_decompressor(inflater);
    state.counters["bytes"] = double(file.stream.size());
}

void Read(benchmark::State& state, int level)
{
    const PngFile& file = File(level);
    PngFallback fallback = PngFallback::None;
    for (auto _ : state) {
        FILE* f = std::fopen(file.path.c_str(), "rb");
        Result<DecodedPicture> r = DecodePng(f, "bench", DecodeLimits{}, &fallback);
        std::fclose(f);
        if (!r.ok())
            state.SkipWithError(r.failure().message.c_str());
    }
    state.SetLabel(fallback == PngFallback::None ? "read whole"
                                                 : std::string("sequential: ") + PngFallbackText(fallback));
    state.counters["bytes"] = double(file.stream.size());
}

void BM_Baseline_LibdeflateInflate_OurFile(benchmark::State& s) { Inflate(s, 1); }
void BM_ReadPng_OurFile(benchmark::State& s) { Read(s, 1); }
void BM_Baseline_LibdeflateInflate_Zlib6File(benchmark::State& s) { Inflate(s, 6); }
void BM_ReadPng_Zlib6File(benchmark::State& s) { Read(s, 6); }

}  // namespace

// The fastest and the slowest repetition beside the mean and median.
void Extremes(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(BM_Baseline_LibdeflateInflate_OurFile)->Apply(Extremes);
BENCHMARK(BM_ReadPng_OurFile)->Apply(Extremes);
BENCHMARK(BM_Baseline_LibdeflateInflate_Zlib6File)->Apply(Extremes);
BENCHMARK(BM_ReadPng_Zlib6File)->Apply(Extremes);
BENCHMARK_MAIN();
