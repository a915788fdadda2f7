// Listing a folder of 10,000 pictures for the file panel. The listing itself
// runs in a background thread (BM_ListFolder, against a bare readdir of the
// same folder); what the window's own thread does with the result (adopting
// it and drawing the rows in sight) is BM_AdoptAndDraw, against a plain fill
// of the same frame: that is the time the window stops answering. Compare the
// times within one run: the machine is shared.

#include <interface/Bitmap.h>
#include <interface/FileListView.h>
#include <interface/FolderListing.h>
#include <interface/Painter.h>
#include <interface/Window.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <kernel/OS.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

namespace {

const BRect kFrame(0, 0, 519, 399);

// A folder of 10,000 files (and a few folders), made once, removed at exit.
const std::string& BigFolder()
{
    static std::string folder = [] {
        char pattern[] = "/tmp/kit-folder-bench-XXXXXX";
        std::string path = mkdtemp(pattern);
        for (int i = 0; i < 10000; i++) {
            std::string name = path + "/picture " + std::to_string(i) + (i % 10 == 9 ? ".txt" : ".png");
            if (FILE* f = std::fopen(name.c_str(), "w"))
                std::fclose(f);
        }
        for (int i = 0; i < 20; i++)
            std::filesystem::create_directory(path + "/folder " + std::to_string(i));
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(BigFolder(), error);
        });
        return path;
    }();
    return folder;
}

bool IsPicture(const char* name, const char*)
{
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot, ".png") == 0;
}

void BM_ReadDir_Baseline(benchmark::State& state)
{
    const std::string& folder = BigFolder();
    for (auto _ : state) {
        DIR* dir = opendir(folder.c_str());
        size_t count = 0;
        while (dirent* d = readdir(dir))
            count += d->d_name[0] != '.';
        closedir(dir);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ReadDir_Baseline)->Unit(benchmark::kMillisecond);

void BM_ListFolder(benchmark::State& state)
{
    const std::string& folder = BigFolder();
    std::vector<folder_entry> entries;
    for (auto _ : state) {
        BFolderListing::Read(folder.c_str(), IsPicture, false, &entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond);

void BM_FillFrame_Baseline(benchmark::State& state)
{
    BBitmap bitmap(kFrame, B_RGBA32);
    Painter painter(&bitmap);
    uint8 shade = 0;
    for (auto _ : state) {
        painter.SetHighColor(make_color(shade, shade, shade));
        painter.FillRect(kFrame);
        shade++;
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK(BM_FillFrame_Baseline)->Unit(benchmark::kMillisecond);

// The window thread's share: the background result adopted, the rows reset
// and the whole list redrawn (the listing itself is not timed).
class Waiter : public BHandler {
public:
    void MessageReceived(BMessage* message) override
    {
        int64 g = 0;
        message->FindInt64("generation", &g);
        generation.store(g);
    }
    std::atomic<int64> generation{0};
};

void BM_AdoptAndDraw(benchmark::State& state)
{
    const std::string& folder = BigFolder();
    BLooper looper("bench listing");
    Waiter waiter;
    looper.AddHandler(&waiter);
    looper.Run();
    BFolderListing listing;
    listing.SetFilter(IsPicture);
    BWindow window(kFrame, "bench", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
    auto* list = new BFileListView(window.Bounds(), "files");
    window.AddChild(list);
    window.Lock();
    list->SetListing(&listing);
    for (auto _ : state) {
        state.PauseTiming();
        waiter.generation.store(0);
        listing.ListInBackground(folder.c_str(), &waiter, B_FOURCC('L', 'S', 'T', 'D'));
        while (waiter.generation.load() == 0)
            snooze(200);
        int64 generation = waiter.generation.load();
        state.ResumeTiming();
        listing.Adopt(generation);
        list->Reload("picture 5000.png");
        window.UpdateIfNeeded();
    }
    state.counters["entries"] = double(listing.CountEntries());
    window.Unlock();
    looper.Lock();
    looper.RemoveHandler(&waiter);
    looper.Quit();
}
BENCHMARK(BM_AdoptAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
