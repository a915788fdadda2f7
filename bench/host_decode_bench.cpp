// Decoding a 2000 x 1500 photo-like RGB picture. The baseline is libspng
// alone, row by row from the file (what a reader that trusts libspng's
// checks does); DecodePng adds the stream checker (every chunk's CRC to
// IEND, and a second inflate that verifies the zlib stream's end, checksum
// and length: on a thread of its own when the process may use several
// cores, whole with libdeflate after the rows when it has one, so run it
// under `taskset -c N` for that path) and the conversion to the bitmap.
// DecodePngFromFile reads the same bytes from a file on disk, which the
// reader takes whole: one inflate with libdeflate and its own unfiltering.
// The PNG rows' label says which reading a file had, and for the
// sequential one why the whole-file reading left it. TIFF and WebP lossless
// for comparison. Compare the rows of one run.

#include "BenchPictures.h"
#include "ByteSink.h"
#include "PictureFiles.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "WebpCodec.h"

#include <benchmark/benchmark.h>

#include <spng.h>

#include <cmath>
#include <unistd.h>

namespace {

std::string Encoded(PictureFormat format)
{
    static auto picture = GrainyPhoto(2000, 1500, 6);
    char path[] = "/tmp/nubrel-decode-bench-XXXXXX";
    int fd = ::mkstemp(path);
    ::close(fd);
    WriteOptions options;
    options.format = format;
    options.lossless = true;
    if (!WritePicture(*picture, path, options, nullptr).ok())
        std::abort();
    FILE* f = std::fopen(path, "rb");
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    ::unlink(path);
    return bytes;
}

const std::string& Png()
{
    static const std::string bytes = Encoded(PictureFormat::Png);
    return bytes;
}

void BM_Baseline_LibspngAlone(benchmark::State& state)
{
    const std::string& bytes = Png();
    std::vector<uint8_t> row(2000 * 3);
    for (auto _ : state) {
        FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_file(ctx, f);
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE);
        int rc = 0;
        do
            rc = spng_decode_row(ctx, row.data(), row.size());
        while (rc == 0);
        if (rc != SPNG_EOI)
            state.SkipWithError("decode failed");
        spng_ctx_free(ctx);
        std::fclose(f);
    }
}

// "read whole", or "sequential: not a regular file".
std::string Route(PngFallback fallback)
{
    return fallback == PngFallback::None ? "read whole" : std::string("sequential: ") + PngFallbackText(fallback);
}

// file through the PNG reader, as DecodeSniffed would, with the route taken.
void DecodePngOnce(benchmark::State& state, FILE* file)
{
    PngFallback fallback = PngFallback::None;
    Result<DecodedPicture> r = DecodePng(file, "bench", DecodeLimits{}, &fallback);
    if (!r.ok())
        state.SkipWithError(r.failure().message.c_str());
    state.SetLabel(Route(fallback));
}

void Decode(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        Result<DecodedPicture> r = DecodeSniffed(f, "bench", DecodeLimits{});
        std::fclose(f);
        if (!r.ok())
            state.SkipWithError(r.failure().message.c_str());
    }
    state.counters["bytes"] = double(bytes.size());
}

// The same bytes from a file on disk.
void BM_DecodePngFromFile(benchmark::State& state)
{
    char path[] = "/tmp/nubrel-decode-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    const std::string& bytes = Png();
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(fd);
    for (auto _ : state) {
        FILE* f = std::fopen(path, "rb");
        DecodePngOnce(state, f);
        std::fclose(f);
    }
    ::unlink(path);
    state.counters["bytes"] = double(bytes.size());
}

void BM_DecodePng(benchmark::State& state)
{
    const std::string& bytes = Png();
    for (auto _ : state) {
        FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        DecodePngOnce(state, f);
        std::fclose(f);
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_DecodeTiffLzw(benchmark::State& s) { Decode(s, Encoded(PictureFormat::Tiff)); }
void BM_DecodeWebpLossless(benchmark::State& s) { Decode(s, Encoded(PictureFormat::Webp)); }

}  // namespace

BENCHMARK(BM_Baseline_LibspngAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePngFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTiffLzw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeWebpLossless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
