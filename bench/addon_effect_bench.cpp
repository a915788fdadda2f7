// The effect's cost against the work its contract cannot avoid, in one run:
//
//   Manipulate/W/H/R   the whole run on a W x H 32-bit bitmap, repeats R,
//                      default depth, noise and max_shift
//   Floor/W/H/R        4 * W * H + 2 * R * (W + H) rand() calls, plus plain
//                      loops that copy every row out and back once for the
//                      texture and, R times, every row out and back and every
//                      column gathered and scattered, as the passes do
//   Ratio/W/H/R        the two above taken in turns, fastest of each kept:
//                      counters ratio (run / floor), and the shares of the
//                      texture and repetition phases in the run
//
// Line-buffer bytes a run asks for are shown as a counter of Manipulate.

#include "BBitmapAccessor.h"
#include "GIMPGlue.h"
#include "nubrel.h"

#include <app/Message.h>
#include <interface/Bitmap.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

size_t gAllocated = 0;

void* CountingAllocator(size_t bytes)
{
    gAllocated += bytes;
    return std::malloc(bytes);
}

struct Picture {
    Picture(int32 width, int32 height)
        : bitmap(new BBitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGB32)),
          accessor(bitmap.get(), nullptr)
    {
        accessor.SetDispose(false);
        uint8* bits = static_cast<uint8*>(bitmap->Bits());
        for (int64 i = 0; i < bitmap->BitsLength64(); ++i)
            bits[i] = uint8(i * 131 >> 3);
    }

    std::unique_ptr<BBitmap> bitmap;
    BBitmapAccessor accessor;
};

BMessage Settings(int32 repeats)
{
    BMessage message;
    message.AddInt32("nubrel/depth", 20);
    message.AddInt32("nubrel/noise", 10);
    message.AddInt32("nubrel/max_shift", 1);
    message.AddInt32("nubrel/repeats", repeats);
    return message;
}

void BM_Manipulate(benchmark::State& state)
{
    const int32 width = int32(state.range(0));
    const int32 height = int32(state.range(1));
    Picture picture(width, height);
    BMessage message = Settings(int32(state.range(2)));
    SetLineBufferAllocator(CountingAllocator);
    for (auto _ : state) {
        std::srand(1);
        gAllocated = 0;
        if (Manipulate(&picture.accessor, &message, false) != B_OK)
            state.SkipWithError("run failed");
    }
    SetLineBufferAllocator(nullptr);
    state.counters["line_buffer_bytes"] = double(gAllocated);
    state.counters["pixels"] = double(width) * height;
}

// The floor: the draws, and each row and column moved as the passes move
// them, in plain loops straight on the bitmap's memory.
class Floor {
public:
    Floor(Picture& picture, int32 repeats)
        : fBits(static_cast<uint8*>(picture.bitmap->Bits())),
          fStride(size_t(picture.bitmap->BytesPerRow())),
          fWidth(picture.bitmap->Width()),
          fHeight(picture.bitmap->Height()),
          fRepeats(repeats),
          fLine(std::max(size_t(fWidth), size_t(fHeight)) * 4)
    {
    }

    void Run()
    {
        const int64 draws = 4 * int64(fWidth) * fHeight + 2 * int64(fRepeats) * (fWidth + fHeight);
        int sum = 0;
        for (int64 i = 0; i < draws; ++i)
            sum += std::rand();
        benchmark::DoNotOptimize(sum);
        CopyRows();
        for (int32 r = 0; r < fRepeats; ++r) {
            CopyRows();
            CopyColumns();
        }
    }

private:
    void CopyRows()
    {
        const size_t rowBytes = size_t(fWidth) * 4;
        for (int32 y = 0; y < fHeight; ++y) {
            std::memcpy(fLine.data(), fBits + y * fStride, rowBytes);
            benchmark::ClobberMemory();
            std::memcpy(fBits + y * fStride, fLine.data(), rowBytes);
        }
    }

    void CopyColumns()
    {
        for (int32 x = 0; x < fWidth; ++x) {
            uint8* p = fBits + size_t(x) * 4;
            for (int32 y = 0; y < fHeight; ++y)
                std::memcpy(&fLine[size_t(y) * 4], p + y * fStride, 4);
            benchmark::ClobberMemory();
            for (int32 y = 0; y < fHeight; ++y)
                std::memcpy(p + y * fStride, &fLine[size_t(y) * 4], 4);
        }
    }

    uint8* fBits;
    size_t fStride;
    int32 fWidth;
    int32 fHeight;
    int32 fRepeats;
    std::vector<uint8> fLine;
};

void BM_Floor(benchmark::State& state)
{
    Picture picture(int32(state.range(0)), int32(state.range(1)));
    Floor floor(picture, int32(state.range(2)));
    for (auto _ : state) {
        std::srand(1);
        floor.Run();
    }
}

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The run and its floor taken in turns, so that both see the same load on a
// shared machine; the fastest of each is kept and their ratio reported.
// With repeats 2 the two phases are timed too.
void BM_Ratio(benchmark::State& state)
{
    const int32 repeats = int32(state.range(2));
    Picture picture(int32(state.range(0)), int32(state.range(1)));
    Floor floor(picture, repeats);
    BMessage message = Settings(repeats);
    RunGeometry geometry;
    DeriveRunGeometry(picture.accessor.Bounds(), picture.accessor.Bounds(),
                      picture.accessor.BytesPerPixel(), &geometry);
    std::vector<uint8> source(size_t(geometry.width + 4) * 4);
    std::vector<uint8> result(source.size());
    double best[4] = {1e300, 1e300, 1e300, 1e300};
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        std::srand(1);
        const auto t0 = Clock::now();
        floor.Run();
        const auto t1 = Clock::now();
        std::srand(1);
        Manipulate(&picture.accessor, &message, false);
        const auto t2 = Clock::now();
        std::srand(1);
        for (int32 k = 0; k < 4; ++k)
            ApplyTexturePass(&picture.accessor, geometry, k, 20, 10, source.data(), result.data());
        const auto t3 = Clock::now();
        ApplyRepetitions(&picture.accessor, geometry, 1, repeats, nullptr);
        const auto t4 = Clock::now();
        const double times[4] = {Milliseconds(t0, t1), Milliseconds(t1, t2), Milliseconds(t2, t3),
                                 Milliseconds(t3, t4)};
        for (int32 i = 0; i < 4; ++i)
            best[i] = std::min(best[i], times[i]);
    }
    state.counters["floor_ms"] = best[0];
    state.counters["run_ms"] = best[1];
    state.counters["ratio"] = best[1] / best[0];
    state.counters["texture_share"] = best[2] / best[1];
    state.counters["repetitions_share"] = best[3] / best[1];
}

void Shapes(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 1000, 2})->Args({2000, 2000, 2})->Args({4000, 3000, 2});
    b->Args({4000, 3000, 0})->Args({4000, 3000, 5})->Args({16, 16, 2});
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Manipulate)->Apply(Shapes);
BENCHMARK(BM_Floor)->Apply(Shapes);
BENCHMARK(BM_Ratio)->Args({1000, 1000, 2})->Args({4000, 3000, 2})->Args({4000, 3000, 5})
    ->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    // A private, empty settings store, so the runs use the given settings
    // and nothing a user stored.
    char folder[] = "/tmp/nubrel-bench-XXXXXX";
    if (mkdtemp(folder))
        setenv("LIBPREFS_DB", (std::string(folder) + "/prefs.sqlite").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
