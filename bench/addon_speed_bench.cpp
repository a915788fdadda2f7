// The effect's speed against two baselines taken in the same run, on a
// 4000 x 3000 picture with the default settings, 24- and 32-bit, over the
// module's own accessor:
//
//   Speed/BITS/THREADS   the run with the exact fast draws on THREADS threads
//                        ("nubrel/threads"), and in turns with it, on one
//                        thread: the plain path (rand() itself, every line
//                        through the accessor's per-line calls, as through
//                        any accessor that is not the module's own), rand()
//                        itself over the module's own accessor (the floor of
//                        the draws alone), and a memcpy of the picture 5
//                        times; the fastest of each is kept. Counters:
//                        plain_ratio (run / plain), rand_ratio (run / rand()
//                        over the own accessor), memcpy_ratio (run / 5
//                        memcpys), and the times.
//   Shift/BITS/M/R       one thread, repeats R: the run at max_shift M and
//                        the run at max_shift 1 in turns; min, median and
//                        max of each, and ratio (median M / median 1).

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

// The module's own accessor behind a class of another type, so the run takes
// the per-line calls that any other accessor gets.
class Forwarding : public BitmapAccessor {
public:
    explicit Forwarding(BitmapAccessor* inner) : fInner(inner) {}
    bool IsValid() override { return fInner->IsValid(); }
    bool CreateBitmap(BRect bounds, color_space space) override { return fInner->CreateBitmap(bounds, space); }
    BRect Bounds() override { return fInner->Bounds(); }
    color_space ColorSpace() override { return fInner->ColorSpace(); }
    float BytesPerPixel() override { return fInner->BytesPerPixel(); }
    void* AccessBits(BRect area, int32* stride) override { return fInner->AccessBits(area, stride); }
    void BitsNotChanged() override { fInner->BitsNotChanged(); }

private:
    BitmapAccessor* fInner;
};

double RunOnce(BBitmap* bitmap, int32 threads, DrawPath path, bool perLine = false, int32 maxShift = 1,
               int32 repeats = 2)
{
    BBitmapAccessor own(bitmap, nullptr);
    own.SetDispose(false);
    Forwarding forwarding(&own);
    BitmapAccessor& accessor = perLine ? static_cast<BitmapAccessor&>(forwarding) : own;
    BMessage message;
    message.AddInt32("nubrel/depth", 20);
    message.AddInt32("nubrel/noise", 10);
    message.AddInt32("nubrel/max_shift", maxShift);
    message.AddInt32("nubrel/repeats", repeats);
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
    double best[4] = {1e300, 1e300, 1e300, 1e300};
    for (auto _ : state) {
        const double times[4] = {RunOnce(bitmap.get(), threads, DrawPath::Automatic),
                                 RunOnce(bitmap.get(), 1, DrawPath::PlainRand, true),
                                 RunOnce(bitmap.get(), 1, DrawPath::PlainRand),
                                 MemcpyFiveTimes(bitmap.get(), copy)};
        if (times[0] < 0 || times[1] < 0 || times[2] < 0) {
            state.SkipWithError("run failed");
            return;
        }
        for (int i = 0; i < 4; ++i)
            best[i] = std::min(best[i], times[i]);
    }
    state.counters["run_ms"] = best[0];
    state.counters["plain_ms"] = best[1];
    state.counters["rand_ms"] = best[2];
    state.counters["memcpy5_ms"] = best[3];
    state.counters["plain_ratio"] = best[0] / best[1];
    state.counters["rand_ratio"] = best[0] / best[2];
    state.counters["memcpy_ratio"] = best[0] / best[3];
    state.counters["fast_draws"] = RandModelVerified() ? 1 : 0;
}

BENCHMARK(BM_Speed)->ArgNames({"bits", "threads"})
    ->Args({24, 1})->Args({32, 1})->Args({24, 8})->Args({32, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(5);

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The run at a max_shift against the run at max_shift 1, taken in turns on
// one thread: the cost a wider shift adds.
void BM_Shift(benchmark::State& state)
{
    const color_space space = state.range(0) == 24 ? B_RGB24 : B_RGB32;
    const int32 shift = int32(state.range(1));
    const int32 repeats = int32(state.range(2));
    auto bitmap = MakePicture(space);
    std::vector<double> times[2];
    for (auto _ : state) {
        const double one = RunOnce(bitmap.get(), 1, DrawPath::Automatic, false, 1, repeats);
        const double wide = RunOnce(bitmap.get(), 1, DrawPath::Automatic, false, shift, repeats);
        if (one < 0 || wide < 0) {
            state.SkipWithError("run failed");
            return;
        }
        times[0].push_back(one);
        times[1].push_back(wide);
    }
    const char* names[2] = {"one", "shift"};
    for (int i = 0; i < 2; ++i) {
        state.counters[std::string(names[i]) + "_min_ms"] = *std::min_element(times[i].begin(), times[i].end());
        state.counters[std::string(names[i]) + "_med_ms"] = Median(times[i]);
        state.counters[std::string(names[i]) + "_max_ms"] = *std::max_element(times[i].begin(), times[i].end());
    }
    state.counters["ratio"] = Median(times[1]) / Median(times[0]);
}

BENCHMARK(BM_Shift)->ArgNames({"bits", "max_shift", "repeats"})
    ->ArgsProduct({{24}, {5, 100, 1000}, {2}})->Args({24, 1000, 20})->Args({24, 1000, 100})->Args({32, 1000, 2})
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
