// BMessage's dump and byte form over nested messages, against a message of
// the same size that holds none as the baseline. Both report bytes per
// second (of the dump's output for ToString, of the input for Unflatten):
// a rate that holds as the nesting deepens is the linear cost.
//
//   kit_message_bench [--benchmark_repetitions=N]

#include <app/Message.h>
#include <testing/MessageBytes.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// levels messages inside one another, each holding a few plain fields and
// the next; levels 0 gives the flat baseline, whose fields make up the
// same number of values.
std::vector<uint8> Nested(int32 levels, int32 plainPerLevel)
{
    BMessage inner(B_FOURCC('l', 'e', 'a', 'f'));
    for (int32 i = 0; i < plainPerLevel * (levels == 0 ? 100 : 1); ++i)
        inner.AddInt32("value", i);
    for (int32 level = 0; level < levels; ++level) {
        BMessage outer(B_FOURCC('n', 'e', 's', 't'));
        for (int32 i = 0; i < plainPerLevel; ++i)
            outer.AddInt32("value", i);
        outer.AddMessage("m", &inner);
        inner = outer;
    }
    return inner.Flatten();
}

void ToStringOf(benchmark::State& state)
{
    const std::vector<uint8> bytes = Nested(int32(state.range(0)), 8);
    BMessage m;
    m.Unflatten(bytes.data(), bytes.size());
    size_t out = 0;
    for (auto _ : state) {
        BString dump = m.ToString();
        out = size_t(dump.Length());
        benchmark::DoNotOptimize(dump);
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(out));
    state.counters["output_bytes"] = double(out);
}
BENCHMARK(ToStringOf)->ArgName("levels")->Arg(0)->Arg(10)->Arg(50)->Arg(100);

void UnflattenOf(benchmark::State& state)
{
    const std::vector<uint8> bytes =
        state.range(0) == 0 ? Nested(0, 2000)
                            : nested_message_bytes(size_t(state.range(0)), BMessage(B_FOURCC('l', 'e', 'a', 'f')).Flatten());
    for (auto _ : state) {
        BMessage m;
        benchmark::DoNotOptimize(m.Unflatten(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(bytes.size()));
    state.counters["input_bytes"] = double(bytes.size());
}
// 0: flat baseline; 100: the deepest accepted; 20000: refused.
BENCHMARK(UnflattenOf)->ArgName("levels")->Arg(0)->Arg(100)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
