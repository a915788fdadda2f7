// What the settings store costs a run. Compare within one run:
//   LoadCycle / LoadFromOpenHandle   cost of opening and checking the file
//   SaveCycle / LoadCycle            cost of a durable save over a load
//   SaveOneKey/1000 / SaveOneKey/10  how a save grows with the set it reads back
//   FirstSaveOfAFile/N / SaveCycle   the structure check that a process's first
//                                    save to a file (of N extra keys) adds
// The store lives in a scratch folder made for the run.

#include <libprefs.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kSignature = "x-vnd.bench.prefs";
const char* const kKeys[] = {"depth", "noise", "max_shift", "repeats", "preview"};

void FillSet(const char* name, int keys)
{
    PrefHandle handle;
    PrefSet set;
    if (PREFInit(kSignature, &handle) != B_OK)
        std::abort();
    if (PREFLoadSet(handle, name, true, &set) != B_OK)
        std::abort();
    int32 value = 7;
    for (const char* key : kKeys)
        PREFSetData(set, key, &value, 4, B_INT32_TYPE);
    for (int i = 0; i < keys; i++)
        PREFSetData(set, ("extra" + std::to_string(i)).c_str(), &value, 4, B_INT32_TYPE);
    if (PREFSaveSet(set) != B_OK)
        std::abort();
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}

int32 ReadKeys(PrefSet set)
{
    int32 sum = 0;
    for (const char* key : kKeys) {
        const void* data;
        int32 size;
        type_code type;
        if (PREFGetData(set, key, &data, &size, &type) == B_OK)
            sum += *static_cast<const int32*>(data);
    }
    return sum;
}

// What the add-on does once per run: open, load, read five keys, close.
void LoadCycle(benchmark::State& state)
{
    FillSet("nubrel", 0);
    for (auto _ : state) {
        PrefHandle handle;
        PrefSet set;
        if (PREFInit(kSignature, &handle) != B_OK)
            state.SkipWithError(PREFLastError());
        if (PREFLoadSet(handle, "nubrel", true, &set) == B_OK) {
            benchmark::DoNotOptimize(ReadKeys(set));
            PREFDisposeSet(&set);
        }
        PREFShutdown(handle);
    }
}
BENCHMARK(LoadCycle);

void LoadFromOpenHandle(benchmark::State& state)
{
    FillSet("nubrel", 0);
    PrefHandle handle;
    if (PREFInit(kSignature, &handle) != B_OK)
        std::abort();
    for (auto _ : state) {
        PrefSet set;
        if (PREFLoadSet(handle, "nubrel", true, &set) == B_OK) {
            benchmark::DoNotOptimize(ReadKeys(set));
            PREFDisposeSet(&set);
        }
    }
    PREFShutdown(handle);
}
BENCHMARK(LoadFromOpenHandle);

// What saving the settings does: open, load, set four keys, save, close.
void SaveCycle(benchmark::State& state)
{
    int32 value = 0;
    for (auto _ : state) {
        PrefHandle handle;
        PrefSet set;
        if (PREFInit(kSignature, &handle) != B_OK)
            std::abort();
        if (PREFLoadSet(handle, "nubrel", true, &set) == B_OK) {
            value++;
            for (int k = 0; k < 4; k++)
                PREFSetData(set, kKeys[k], &value, 4, B_INT32_TYPE);
            if (PREFSaveSet(set) != B_OK)
                state.SkipWithError(PREFLastError());
            PREFDisposeSet(&set);
        }
        PREFShutdown(handle);
    }
}
BENCHMARK(SaveCycle)->Unit(benchmark::kMillisecond);

// SaveCycle on a file this process has not written to yet, as every run of a
// command that saves a setting meets it. The file is copied into a new one
// and written out (not timed) before each save.
void FirstSaveOfAFile(benchmark::State& state)
{
    std::string name = "first" + std::to_string(state.range(0));
    FillSet(name.c_str(), int(state.range(0)));
    const char* path = nullptr;
    if (PREFGetDatabasePath(nullptr, &path) != B_OK)
        std::abort();
    std::string file = path;
    int32 value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(file, file + ".new",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(file + ".new", file);
        // Written out first, so that the save does not pay for the copy.
        int fd = open(file.c_str(), O_RDONLY);
        fsync(fd);
        close(fd);
        state.ResumeTiming();
        PrefHandle handle;
        PrefSet set;
        if (PREFInit(kSignature, &handle) != B_OK)
            std::abort();
        if (PREFLoadSet(handle, "nubrel", true, &set) == B_OK) {
            value++;
            for (int k = 0; k < 4; k++)
                PREFSetData(set, kKeys[k], &value, 4, B_INT32_TYPE);
            if (PREFSaveSet(set) != B_OK)
                state.SkipWithError(PREFLastError());
            PREFDisposeSet(&set);
        }
        PREFShutdown(handle);
    }
}
BENCHMARK(FirstSaveOfAFile)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// One changed key saved into a set of state.range(0) keys.
void SaveOneKey(benchmark::State& state)
{
    std::string name = "sized" + std::to_string(state.range(0));
    FillSet(name.c_str(), int(state.range(0)));
    PrefHandle handle;
    PrefSet set;
    if (PREFInit(kSignature, &handle) != B_OK || PREFLoadSet(handle, name.c_str(), true, &set) != B_OK)
        std::abort();
    int32 value = 0;
    for (auto _ : state) {
        value++;
        PREFSetData(set, "depth", &value, 4, B_INT32_TYPE);
        if (PREFSaveSet(set) != B_OK)
            state.SkipWithError(PREFLastError());
    }
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}
BENCHMARK(SaveOneKey)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = (std::filesystem::temp_directory_path() / "prefs-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    setenv("LIBPREFS_DB", (folder + "/prefs.sqlite").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
