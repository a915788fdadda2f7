// The effect's speed against two baselines taken in the same run, on a
// 4000 x 3000 picture with the default settings, 24- and 32-bit, over the
// module's own accessor:
//
//   Speed/BITS/THREADS   the run with the exact fast draws on THREADS threads
//                        ("nubrel/threads"), and in turns with it the run
//                        with rand() itself on one thread (the plain path)
//                        and a memcpy of the picture 5 times; the fastest of
//                        each is kept. Counters: plain_ratio (run / plain),
//                        memcpy_ratio (run / 5 memcpys), and the three times.

#include "BBitmapAccessor.h"
#include "RandStream.h"
#include "nubrel.h"

#include <app/Message.h>
#include <interface/Bitmap.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32 kWidth = 4000;
constexpr int32 kHeight = 3000;

std::unique_ptr<BBitmap> MakePicture(color_space space)
{
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, kWidth - 1, kHeight - 1), space);
    uint8* bits = static_cast<uint8*>(bitmap->Bits());
    for (int64 i = 0; i < bitmap->BitsLength64(); ++i)
        bits[i] = uint8(i * 131 >> 3);
    return bitmap;
}

double RunOnce(BBitmap* bitmap, int32 threads, DrawPath path)
{
    BBitmapAccessor accessor(bitmap, nullptr);
    accessor.SetDispose(false);
    BMessage message;
    message.AddInt32("nubrel/depth", 20);
    message.AddInt32("nubrel/noise", 10);
    message.AddInt32("nubrel/max_shift", 1);
    message.AddInt32("nubrel/repeats", 2);
    if (threads > 1)
        message.AddInt32("nubrel/threads", threads);
    SetDrawPath(path);
    std::srand(1);
    const auto start = std::chrono::steady_clock::now();
    const status_t status = Manipulate(&accessor, &message, false);
    const auto end = std::chrono::steady_clock::now();
    SetDrawPath(DrawPath::Automatic);
    if (status != B_OK)
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double MemcpyFiveTimes(BBitmap* bitmap, std::vector<uint8>& copy)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        std::memcpy(copy.data(), bitmap->Bits(), copy.size());
        benchmark::ClobberMemory();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_Speed(benchmark::State& state)
{
    const color_space space = state.range(0) == 24 ? B_RGB24 : B_RGB32;
    const int32 threads = int32(state.range(1));
    auto bitmap = MakePicture(space);
    std::vector<uint8> copy(size_t(bitmap->BitsLength64()));
    double best[3] = {1e300, 1e300, 1e300};
    for (auto _ : state) {
        const double times[3] = {RunOnce(bitmap.get(), threads, DrawPath::Automatic),
                                 RunOnce(bitmap.get(), 1, DrawPath::PlainRand),
                                 MemcpyFiveTimes(bitmap.get(), copy)};
        if (times[0] < 0 || times[1] < 0) {
            state.SkipWithError("run failed");
            return;
        }
        for (int i = 0; i < 3; ++i)
            best[i] = std::min(best[i], times[i]);
    }
    state.counters["run_ms"] = best[0];
    state.counters["plain_ms"] = best[1];
    state.counters["memcpy5_ms"] = best[2];
    state.counters["plain_ratio"] = best[0] / best[1];
    state.counters["memcpy_ratio"] = best[0] / best[2];
    state.counters["fast_draws"] = RandModelVerified() ? 1 : 0;
}

BENCHMARK(BM_Speed)->ArgNames({"bits", "threads"})
    ->Args({24, 1})->Args({32, 1})->Args({24, 8})->Args({32, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // A private, empty settings store, so the runs use the given settings.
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
