// Time from a preview message (a slider's value changing) to the window's
// frame showing the new preview, against the bare effect run on the same
// picture (copy plus RunEffect) followed by one screen copy (the visible
// frame's pixels copied once into a window-sized frame, as drawing the
// view's frame does) as the baseline, at 1 MP and 4000 x 3000. The ratio
// shows what the window adds to the run: the hand-over between threads,
// scaling the result to the view and redrawing. For figures, alternate the
// sides and repeat (bench/gui_preview_ratio.py does, and gives the ratios).

#include "GuiWindow.h"
#include "PictureView.h"
#include "PreviewWorker.h"
#include "ScreenScaler.h"

#include "EffectHost.h"
#include "EffectRun.h"
#include "PictureFiles.h"

#include <benchmark/benchmark.h>

#include <app/MessageQueue.h>
#include <interface/Control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <vector>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<EffectHost> gHost;
char gDir[] = "/tmp/nubrel-gui-bench-XXXXXX";

void RemoveDir()
{
    std::system(("rm -rf '" + std::string(gDir) + "'").c_str());
}

const EffectHost& TheHost()
{
    if (!gHost) {
        // An empty store of our own: the built-in settings apply.
        if (!::mkdtemp(gDir))
            std::exit(1);
        std::atexit(RemoveDir);
        ::setenv("LIBPREFS_DB", (std::string(gDir) + "/prefs.sqlite").c_str(), 1);
        auto found = EffectHost::Open(AddOnSearch());
        if (!found) {
            std::fprintf(stderr, "%s\n", found.failure().message.c_str());
            std::exit(1);
        }
        gHost = std::move(*found);
    }
    return *gHost;
}

std::shared_ptr<Picture> MakePicture(int32 width, int32 height)
{
    auto picture = std::make_shared<Picture>(width, height, PixelKind::RGB);
    for (int32 y = 0; y < height; ++y)
        for (size_t i = 0; i < picture->RowBytes(); ++i)
            picture->Row(y)[i] = uint8_t((i * 7 + size_t(y) * 3 + (i ^ size_t(y))) & 0xff);
    return picture;
}

// One picture file per size, written once.
const std::string& PictureFile(int32 width, int32 height)
{
    static std::map<std::pair<int32, int32>, std::string> files;
    auto& path = files[{width, height}];
    if (path.empty()) {
        TheHost();  // makes the folder
        path = std::string(gDir) + "/" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        if (!WritePicture(*MakePicture(width, height), path, WriteOptions{}, nullptr).ok())
            std::exit(1);
    }
    return path;
}

constexpr BRect kWindowFrame(0, 0, 1099, 739);

// Where the picture view's frame lies in a window of kWindowFrame.
BRect VisibleFrame()
{
    GuiWindow window(kWindowFrame, TheHost(), 7, B_OFFSCREEN_WINDOW);
    window.Lock();
    const auto* view = dynamic_cast<const PictureView*>(window.FindView("picture"));
    const BRect area = view ? view->ConvertToWindow(view->PictureArea()) : BRect(0, 0, 859, 595);
    window.Unlock();
    return area;
}

// The visible frame's pixels copied once into the window's frame.
class ScreenCopy {
public:
    ScreenCopy()
        : fArea(VisibleFrame()),
          fView(BRect(0, 0, fArea.Width(), fArea.Height()), B_RGBA32),
          fWindow(kWindowFrame, B_RGBA32)
    {
        std::memset(fView.Bits(), 0x5a, size_t(fView.BitsLength64()));
    }
    void Copy()
    {
        const auto* from = static_cast<const uint8*>(fView.Bits());
        auto* to = static_cast<uint8*>(fWindow.Bits()) + size_t(fArea.top) * size_t(fWindow.BytesPerRow()) +
                   size_t(fArea.left) * 4;
        for (int32 y = 0; y < fView.Height(); ++y)
            std::memcpy(to + size_t(y) * size_t(fWindow.BytesPerRow()), from + size_t(y) * size_t(fView.BytesPerRow()),
                        size_t(fView.Width()) * 4);
        benchmark::ClobberMemory();
    }

private:
    BRect fArea;
    BBitmap fView, fWindow;
};

// copy: the baseline, with one screen copy after the run.
void BM_EffectRun(benchmark::State& state)
{
    const int32 width = int32(state.range(0)), height = int32(state.range(1));
    const bool screenCopy = state.range(2) != 0;
    ScreenCopy screen;
    const AddOn& addOn = TheHost().GetAddOn();
    std::shared_ptr<Picture> source = MakePicture(width, height);
    RunSpec spec;
    spec.seed = 7;
    spec.threads = AvailableCpus();  // as the window's runs
    for (auto [name, value] : {std::pair<const char*, int32>{"depth", 20}, {"noise", 10}, {"max_shift", 1},
                               {"repeats", 2}})
        spec.settings.push_back({name, std::string("nubrel/") + name, B_INT32_TYPE, value});
    for (auto _ : state) {
        std::unique_ptr<Picture> copy = CopyPicture(*source);
        spec.settings[0].value = 41 - spec.settings[0].value;
        BMessageQueue queue;
        benchmark::DoNotOptimize(RunEffect(addOn, *copy, spec, nullptr, &queue).status);
        if (screenCopy)
            screen.Copy();
    }
    state.counters["MP"] = double(width) * height / 1e6;
}

void BM_ScreenCopy(benchmark::State& state)
{
    ScreenCopy screen;
    for (auto _ : state)
        screen.Copy();
}

void BM_PreviewToFrame(benchmark::State& state)
{
    const int32 width = int32(state.range(0)), height = int32(state.range(1));
    GuiWindow window(kWindowFrame, TheHost(), 7, B_OFFSCREEN_WINDOW);
    window.Show();
    window.OpenFile(PictureFile(width, height));
    window.WaitUntilIdle(600000000);
    window.Lock();
    auto* preview = dynamic_cast<BControl*>(window.FindView("nubrel/preview"));
    auto* depth = dynamic_cast<BControl*>(window.FindView("depth"));
    if (!preview || !depth) {
        window.Unlock();
        state.SkipWithError("no panel");
        return;
    }
    preview->SetValue(1);
    window.Unlock();
    window.WaitUntilIdle(600000000);  // the first preview, before the timing
    window.Sync();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.Lock();
        depth->SetValue(41 - depth->Value());  // sends the preview message
        window.Unlock();
        window.WaitUntilIdle(600000000);
        window.Sync();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    GuiWindow::State shown = window.CurrentState();
    if (!shown.showingPreview)
        state.SkipWithError("no preview shown");
    state.counters["MP"] = double(width) * height / 1e6;
}

// The screen's downscale alone: the picture fitted into 900 x 675 on
// THREADS threads (0: as many as the process may use).
void BM_ScreenScale(benchmark::State& state)
{
    const int32 width = int32(state.range(0)), height = int32(state.range(1));
    const int threads = int(state.range(2));
    std::shared_ptr<Picture> source = MakePicture(width, height);
    const float s = std::min(900.0f / float(width), 675.0f / float(height));
    BBitmap target(BRect(0, 0, std::floor(float(width) * s) - 1, std::floor(float(height) * s) - 1), B_RGBA32);
    for (auto _ : state) {
        if (threads == 0)
            ScaleForScreen(*source, 0, 0, width, height, &target);
        else
            ScaleForScreen(*source, 0, 0, width, height, &target, threads);
        benchmark::ClobberMemory();
    }
    state.counters["MP"] = double(width) * height / 1e6;
}

double Least(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

double Most(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

}  // namespace

// With repetitions: the fastest and the slowest beside the median.
#define MINMAX ComputeStatistics("min", Least)->ComputeStatistics("max", Most)

BENCHMARK(BM_ScreenScale)->ArgNames({"w", "h", "threads"})
    ->Args({1155, 866, 1})->Args({1155, 866, 0})->Args({4000, 3000, 1})->Args({4000, 3000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MINMAX;
BENCHMARK(BM_EffectRun)->ArgNames({"w", "h", "copy"})
    ->Args({1155, 866, 0})->Args({1155, 866, 1})->Args({4000, 3000, 0})->Args({4000, 3000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MINMAX;
BENCHMARK(BM_PreviewToFrame)->ArgNames({"w", "h"})->Args({1155, 866})->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->MINMAX;

BENCHMARK_MAIN();
