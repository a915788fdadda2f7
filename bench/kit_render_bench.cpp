// Drawing costs of the interface kit, against filling the same frame with one
// colour (the cheapest thing a redraw can do). Compare the times within one
// run: the machine is shared.

#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/Painter.h>
#include <interface/Slider.h>
#include <interface/Window.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const BRect kFrame(0, 0, 239, 159);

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
BENCHMARK(BM_FillFrame_Baseline);

void BM_DrawString(benchmark::State& state)
{
    BBitmap bitmap(kFrame, B_RGBA32);
    Painter painter(&bitmap);
    BFont font;
    for (auto _ : state) {
        painter.DrawString(font, "Maximum Shift 37", 16, BPoint(2, 20));
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK(BM_DrawString);

void BM_StringWidth(benchmark::State& state)
{
    BFont font;
    for (auto _ : state)
        benchmark::DoNotOptimize(font.StringWidth("Maximum Shift 37"));
}
BENCHMARK(BM_StringWidth);

// One full redraw of a slider: offscreen drawing plus the copy into the frame.
void BM_DrawSlider(benchmark::State& state)
{
    BWindow window(kFrame, "bench", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
    auto* slider = new BSlider(BRect(10, 10, 210, 60), "s", "Depth", nullptr, 0, 50, B_TRIANGLE_THUMB);
    slider->SetHashMarks(B_HASH_MARKS_BOTTOM);
    slider->SetHashMarkCount(6);
    slider->SetLimitLabels("0", "50");
    slider->ResizeToPreferred();
    window.AddChild(slider);
    window.Lock();
    int32 value = 0;
    for (auto _ : state) {
        slider->SetValue(value++ % 51);
        slider->DrawSlider();
    }
    window.Unlock();
}
BENCHMARK(BM_DrawSlider);

// Everything a window does for a whole-frame update of a panel of sliders.
void BM_WindowUpdate(benchmark::State& state)
{
    BWindow window(kFrame, "bench", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
    for (int i = 0; i < 3; i++) {
        auto* slider = new BSlider(BRect(0, 50 * i, 200, 50 * i + 49), "s", "Noise", nullptr, 0, 50, B_TRIANGLE_THUMB);
        slider->SetLimitLabels("0", "50");
        window.AddChild(slider);
    }
    window.Lock();
    for (auto _ : state) {
        window.TopView()->Invalidate();
        window.UpdateIfNeeded();
    }
    window.Unlock();
}
BENCHMARK(BM_WindowUpdate);

}  // namespace

BENCHMARK_MAIN();
