// The fast deflate encoder alone, on the bytes a PNG encoder hands it (one
// filter byte and the Sub-filtered row, RGB): a grainy picture, where almost
// every byte is a literal, and a flat one, mostly runs. The "bytes" counter
// is the deflate stream's size; it must not change when the encoder is only
// made faster.

#include "FastDeflate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

// Rows of value(x, y, channel), Sub-filtered as PNG rows.
template <typename Value>
std::vector<uint8_t> FilteredRows(Value value)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(kHeight) * (kWidth * 3 + 1));
    std::vector<uint8_t> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x * 3 + c)] = value(x, y, c);
        bytes.push_back(1);  // Sub
        for (size_t i = 0; i < row.size(); ++i)
            bytes.push_back(uint8_t(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    return bytes;
}

const std::vector<uint8_t>& Grainy()
{
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 random(1);
        std::normal_distribution<double> grain(0, 10);
        return FilteredRows([&](int x, int y, int c) {
            double v = 128 + 90 * std::sin(x / (120.0 + 40 * c)) * std::cos(y / 150.0) + grain(random);
            return uint8_t(std::clamp(v, 0.0, 255.0));
        });
    }();
    return bytes;
}

const std::vector<uint8_t>& Flat()
{
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 random(2);
        return FilteredRows([&](int x, int y, int c) {
            const int speck = random() % 64 == 0 ? int(random() % 9) - 4 : 0;
            return uint8_t(40 * c + 20 * (x / 250 + y / 300) + speck);
        });
    }();
    return bytes;
}

void Deflate(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        FastDeflate(bytes.data(), bytes.size(), true, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_FastDeflate_Grainy(benchmark::State& s) { Deflate(s, Grainy()); }
void BM_FastDeflate_Flat(benchmark::State& s) { Deflate(s, Flat()); }

}  // namespace

BENCHMARK(BM_FastDeflate_Grainy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastDeflate_Flat)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
