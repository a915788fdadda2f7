// Column access over a large 32-bit bitmap, with and without the huge-page
// advice, against row access as the baseline.
//
// The column loop gathers every column into a buffer and scatters it back,
// as the effect's column phase does: each step down a column is a new row,
// so with 4 KiB pages nearly every pixel is a TLB miss. The summary at the
// end gives the ratios of the medians of one run.
//
//   kit_bitmap_bench [--benchmark_repetitions=N]   (5 by default)

#include <interface/Bitmap.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A picture of 4000 x 3000 pixels at 4 bytes each is 48,000,000 bytes, or 46,875 KiB. One row is
// at least 16,000 bytes, so each step down a column skips nearly four 4 KiB pages.
constexpr int32 kWidth = 4000;
constexpr int32 kHeight = 3000;

BBitmap* Advised()
{
    // Built on the first call and kept for the whole run, so the repetitions and the final summary
    // all look at the same memory. BRect's edges are inclusive, hence the - 1.
    static BBitmap bitmap(BRect(0, 0, kWidth - 1, kHeight - 1), 0, B_RGBA32);
    return &bitmap;
}

BBitmap* NotAdvised()
{
    // Size and colour space match the other bitmap; only the flag differs, so the two column rows
    // can be compared directly.
    static BBitmap bitmap(BRect(0, 0, kWidth - 1, kHeight - 1), B_BITMAP_NO_HUGE_PAGES, B_RGBA32);
    return &bitmap;
}

// Kilobytes of transparent huge pages backing [begin, end), from
// /proc/self/smaps; -1 when the file cannot be read.
long AnonHugeKiB(const void* begin, size_t length)
{
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps)
        return -1;
    const auto lo = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t hi = lo + length;
    long total = 0;
    // Carries over from a mapping's header line to the field lines below it, which don't repeat
    // the addresses.
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long start = 0, end = 0;
        // Tells a header from a field line: in "7f00-7f80 rw-p 00000000 00:00 0" the first colon
        // comes after the first space, while in "AnonHugePages:   2048 kB" it comes before.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' ')) {
            // Any overlap counts, and the mapping's figure is then added whole, so the total can
            // include pages beside the bitmap if they share its mapping.
            inside = start < hi && end > lo;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1)
            total += kb;
    }
    return total;
}

void Report(benchmark::State& state, BBitmap* bitmap)
{
    const double pixels = double(bitmap->Width()) * bitmap->Height();
    // The inverted rate is time per pixel: an iteration of 24 ms over 12,000,000 pixels shows as 2
    // ns.
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Read after the timed loop, when the pixels have been touched and their pages exist.
    state.counters["huge_kB"] = double(AnonHugeKiB(bitmap->Bits(), size_t(bitmap->BitsLength())));
    state.counters["advised"] = bitmap->HugePages() ? 1 : 0;
}

void ColumnLoop(benchmark::State& state, BBitmap* bitmap)
{
    if (!bitmap->IsValid()) {
        state.SkipWithError("bitmap not valid");
        return;
    }
    const int32 width = bitmap->Width();
    const int32 height = bitmap->Height();
    // Rows are stepped by the bitmap's own stride, since a row may be longer than width * 4.
    const int32 stride = bitmap->BytesPerRow();
    auto* base = static_cast<uint8*>(bitmap->Bits());
    std::vector<uint32> column(static_cast<size_t>(height));
    for (auto _ : state) {
        for (int32 x = 0; x < width; ++x) {
            uint8* top = base + size_t(x) * 4;
            for (int32 y = 0; y < height; ++y)
                std::memcpy(&column[size_t(y)], top + size_t(y) * size_t(stride), 4);
            // Makes the compiler assume the buffer is read and changed here; otherwise it could
            // drop the copy back as storing what is already there.
            benchmark::DoNotOptimize(column.data());
            for (int32 y = 0; y < height; ++y)
                std::memcpy(top + size_t(y) * size_t(stride), &column[size_t(y)], 4);
        }
        benchmark::ClobberMemory();
    }
    Report(state, bitmap);
}

void RowLoop(benchmark::State& state, BBitmap* bitmap)
{
    if (!bitmap->IsValid()) {
        state.SkipWithError("bitmap not valid");
        return;
    }
    const int32 width = bitmap->Width();
    const int32 height = bitmap->Height();
    const int32 stride = bitmap->BytesPerRow();
    auto* base = static_cast<uint8*>(bitmap->Bits());
    // Same work as the column loop with the two directions swapped: every pixel is read once and
    // written back once, unchanged.
    std::vector<uint32> row(static_cast<size_t>(width));
    for (auto _ : state) {
        for (int32 y = 0; y < height; ++y) {
            uint8* left = base + size_t(y) * size_t(stride);
            for (int32 x = 0; x < width; ++x)
                std::memcpy(&row[size_t(x)], left + size_t(x) * 4, 4);
            benchmark::DoNotOptimize(row.data());
            for (int32 x = 0; x < width; ++x)
                std::memcpy(left + size_t(x) * 4, &row[size_t(x)], 4);
        }
        benchmark::ClobberMemory();
    }
    Report(state, bitmap);
}

void BM_Rows_NoAdvice(benchmark::State& state) { RowLoop(state, NotAdvised()); }
void BM_Columns_NoAdvice(benchmark::State& state) { ColumnLoop(state, NotAdvised()); }
void BM_Columns_HugePages(benchmark::State& state) { ColumnLoop(state, Advised()); }
void BM_Rows_HugePages(benchmark::State& state) { RowLoop(state, Advised()); }

// All four share one time unit, which the ratios rely on: they divide the adjusted times as they
// are.
BENCHMARK(BM_Rows_NoAdvice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Columns_NoAdvice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Columns_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_HugePages)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the ratios of the medians (or of the single
// runs, without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With repetitions only the median is kept; a single run has no aggregates, so its own
            // time stands in. The key is the bare function name, which the lookups in Finalize
            // use.
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                fTime[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* num, const char* den) {
            // A benchmark left out by a filter has no entry, and its ratios are simply not
            // printed.
            if (fTime.count(num) && fTime.count(den) && fTime[den] > 0)
                std::printf("  %-22s / %-22s = %6.2f\n", num, den, fTime[num] / fTime[den]);
        };
        std::printf("\nRatios (median real time):\n");
        ratio("BM_Columns_NoAdvice", "BM_Rows_NoAdvice");
        ratio("BM_Columns_HugePages", "BM_Rows_NoAdvice");
        ratio("BM_Columns_NoAdvice", "BM_Columns_HugePages");
        ratio("BM_Rows_NoAdvice", "BM_Rows_HugePages");
        std::printf("Huge pages behind the advised bitmap: %ld kB of %d kB; behind the other: %ld kB\n",
                    AnonHugeKiB(Advised()->Bits(), size_t(Advised()->BitsLength())),
                    Advised()->BitsLength() / 1024,
                    AnonHugeKiB(NotAdvised()->Bits(), size_t(NotAdvised()->BitsLength())));
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> fTime;
};

} // namespace

int main(int argc, char** argv)
{
    // A copy that can grow. It holds pointers into the two strings below, which therefore have to
    // outlive it.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    std::string only = "--benchmark_report_aggregates_only=true";
    bool haveReps = false;
    // 23 characters cover the flag's name without its value, so "--benchmark_repetitions=9"
    // matches. Giving the flag also leaves out the aggregates-only default.
    for (int i = 1; i < argc; ++i)
        haveReps = haveReps || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!haveReps) {
        args.push_back(reps.data());
        args.push_back(only.data());
    }
    int count = int(args.size());
    // Removes the flags it knows and lowers count, so what remains is what the next check reports.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
