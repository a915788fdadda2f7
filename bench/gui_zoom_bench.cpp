// Redrawing the window's picture view of a 4000 x 3000 picture while the
// user zooms and pans, against filling the same view-sized frame with one
// colour (the cheapest redraw there is), as kit_render_bench does. A redraw
// fits in one frame at 60 Hz when it stays under 16.7 ms; compare the times
// within one run, the machine is shared.

#include "PictureRenderer.h"
#include "PictureView.h"
#include "ZoomGeometry.h"

#include <interface/Bitmap.h>
#include <interface/Painter.h>
#include <interface/Window.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int32 kViewWidth = 860, kViewHeight = 600;

std::shared_ptr<const Picture> Large()
{
    static std::shared_ptr<const Picture> picture = [] {
        auto p = std::make_shared<Picture>(4000, 3000, PixelKind::RGB);
        for (int32 y = 0; y < 3000; ++y) {
            uint8* row = p->Row(y);
            for (int32 x = 0; x < 4000; ++x) {
                row[3 * x] = uint8(x * 7 + y);
                row[3 * x + 1] = uint8(y * 3);
                row[3 * x + 2] = uint8(x ^ y);
            }
        }
        return p;
    }();
    return picture;
}

void BM_FillFrame_Baseline(benchmark::State& state)
{
    const BRect frame(0, 0, kViewWidth - 1, kViewHeight - 1);
    BBitmap bitmap(frame, B_RGBA32);
    Painter painter(&bitmap);
    uint8 shade = 0;
    for (auto _ : state) {
        painter.SetHighColor(make_color(shade, shade, shade));
        painter.FillRect(frame);
        shade++;
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK(BM_FillFrame_Baseline)->Unit(benchmark::kMillisecond);

// One wheel notch in or out at a point, and the view rendered at the new
// zoom; arg: the zoom steps the notches go between (0: fit and 25 %,
// 1: 100 % and 150 %, 2: 400 % and 600 %).
void BM_ZoomRedraw(benchmark::State& state)
{
    PictureRenderer renderer;
    renderer.SetPicture(Large());
    ZoomGeometry g;
    g.SetViewSize(kViewWidth, kViewHeight);
    g.SetPictureSize(4000, 3000);
    const float scales[] = {g.FitScale(), 1.0f, 4.0f};
    g.SetScale(scales[state.range(0)]);
    BBitmap frame(BRect(0, 0, kViewWidth - 1, kViewHeight - 1), B_RGBA32);
    renderer.Render(g, &frame, 0, kViewWidth, make_color(96, 96, 96));  // the halved copies, once
    bool in = true;
    const BPoint at(300, 200);
    for (auto _ : state) {
        if (in)
            g.ZoomIn(at);
        else
            g.ZoomOut(at);
        in = !in;
        renderer.Render(g, &frame, 0, kViewWidth, make_color(96, 96, 96));
        benchmark::DoNotOptimize(frame.Bits());
    }
}
BENCHMARK(BM_ZoomRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One drag step (17 pixels) and the view rendered; arg as BM_ZoomRedraw.
void BM_PanRedraw(benchmark::State& state)
{
    PictureRenderer renderer;
    renderer.SetPicture(Large());
    ZoomGeometry g;
    g.SetViewSize(kViewWidth, kViewHeight);
    g.SetPictureSize(4000, 3000);
    const float scales[] = {0.25f, 1.0f, 4.0f};
    g.SetScale(scales[state.range(0)]);
    BBitmap frame(BRect(0, 0, kViewWidth - 1, kViewHeight - 1), B_RGBA32);
    renderer.Render(g, &frame, 0, kViewWidth, make_color(96, 96, 96));
    float step = 17;
    for (auto _ : state) {
        g.PanBy(step, step);
        if (g.ScrollX() <= 0 || g.ScrollX() >= g.MaxScrollX())
            step = -step;
        renderer.Render(g, &frame, 0, kViewWidth, make_color(96, 96, 96));
        benchmark::DoNotOptimize(frame.Bits());
    }
}
BENCHMARK(BM_PanRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the window's thread does for a wheel notch: the view zooms, draws
// into the window's frame, with the split view on (two pictures).
void BM_WindowZoomUpdate(benchmark::State& state)
{
    BWindow window(BRect(0, 0, kViewWidth + PictureView::kBarSize - 1, kViewHeight + PictureView::kBarSize - 1),
                   "bench", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
    auto* view = new PictureView(window.Bounds(), "picture", B_FOLLOW_ALL);
    window.AddChild(view);
    window.Lock();
    view->SetPicture(Large());
    view->SetSplit(state.range(0) != 0);
    window.UpdateIfNeeded();
    bool in = true;
    for (auto _ : state) {
        view->ZoomAt(BPoint(300, 200), in);
        in = !in;
        window.UpdateIfNeeded();
    }
    window.Unlock();
}
BENCHMARK(BM_WindowZoomUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new picture (a preview ends) shown at fit: the halved copies are made
// again, once.
void BM_NewPictureAtFit(benchmark::State& state)
{
    ZoomGeometry g;
    g.SetViewSize(kViewWidth, kViewHeight);
    g.SetPictureSize(4000, 3000);
    BBitmap frame(BRect(0, 0, kViewWidth - 1, kViewHeight - 1), B_RGBA32);
    for (auto _ : state) {
        PictureRenderer renderer;
        renderer.SetPicture(Large());
        renderer.Render(g, &frame, 0, kViewWidth, make_color(96, 96, 96));
        benchmark::DoNotOptimize(frame.Bits());
    }
}
BENCHMARK(BM_NewPictureAtFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
