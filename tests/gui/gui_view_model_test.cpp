// The window's models on their own: the undo history and its bounds, zoom
// and pan geometry, the selection rectangle, the renderer, and the status
// line's cutting of a long text.

#include "PictureRenderer.h"
#include "ProgressBar.h"
#include "ScreenScaler.h"
#include "SelectionTool.h"
#include "UndoHistory.h"
#include "WindowSlot.h"
#include "ZoomGeometry.h"

#include <gtest/gtest.h>

#include <interface/Bitmap.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::shared_ptr<const Picture> Solid(int32 w, int32 h, uint8 value)
{
    auto p = std::make_shared<Picture>(w, h, PixelKind::RGB);
    for (int32 y = 0; y < h; ++y)
        std::fill(p->Row(y), p->Row(y) + p->RowBytes(), value);
    return p;
}

TEST(UndoHistoryTest, UndoRedoWalkThePicturesAndANewApplyDropsTheRedoSteps)
{
    UndoHistory history;
    auto a = Solid(4, 4, 1), b = Solid(4, 4, 2), c = Solid(4, 4, 3), d = Solid(4, 4, 4);
    history.Reset(a);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.Undo(), nullptr);
    history.Push(b);
    history.Push(c);
    EXPECT_EQ(history.Undo(), b);
    EXPECT_EQ(history.Undo(), a);
    EXPECT_EQ(history.Undo(), nullptr);
    EXPECT_EQ(history.Present(), a);
    EXPECT_EQ(history.Redo(), b);
    EXPECT_EQ(history.RedoSteps(), 1u);
    history.Push(d);
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Undo(), b);
    EXPECT_EQ(history.Undo(), a);
}

TEST(UndoHistoryTest, TheOldestStepsGoWhenTheStepOrByteBoundIsPassed)
{
    // 100 x 100 RGB: 30,000 bytes a picture.
    struct Case {
        size_t maxSteps, maxBytes, pushes, undoSteps;
    } cases[] = {
        {3, size_t(1) << 30, 10, 3},  // the step bound
        {100, 65000, 10, 2},          // two pictures fit in the bytes
        {100, 10, 10, 0},             // none fits: only the present one stays
    };
    for (const Case& c : cases) {
        UndoHistory history(c.maxSteps, c.maxBytes);
        std::vector<std::shared_ptr<const Picture>> pictures;
        for (size_t i = 0; i <= c.pushes; ++i) {
            pictures.push_back(Solid(100, 100, uint8(i)));
            if (i == 0)
                history.Reset(pictures.back());
            else
                history.Push(pictures.back());
            EXPECT_LE(history.BytesKept(), c.maxBytes);
        }
        EXPECT_EQ(history.UndoSteps(), c.undoSteps) << c.maxSteps << " " << c.maxBytes;
        EXPECT_EQ(history.Present(), pictures.back());
        // What is left is the newest steps, in order.
        for (size_t i = 1; i <= c.undoSteps; ++i)
            EXPECT_EQ(history.Undo(), pictures[c.pushes - i]);
    }
}

TEST(ZoomGeometryTest, FitCentresAndEnlargesUpToEightTimesAndZoomStepsRunFromAQuarterToEightTimes)
{
    ZoomGeometry g;
    g.SetViewSize(400, 300);
    g.SetPictureSize(4000, 3000);
    EXPECT_TRUE(g.IsFit());
    EXPECT_FLOAT_EQ(g.Scale(), 0.1f);
    EXPECT_EQ(g.Origin().x, 0);
    EXPECT_EQ(g.Origin().y, 0);
    g.SetPictureSize(100, 50);
    EXPECT_FLOAT_EQ(g.Scale(), 4.0f);
    EXPECT_EQ(g.Origin().x, 0);
    EXPECT_EQ(g.Origin().y, 50);
    g.SetPictureSize(1, 1);  // seen, at eight times
    EXPECT_FLOAT_EQ(g.Scale(), 8.0f);
    EXPECT_EQ(g.Origin().x, 196);
    g.SetPictureSize(100, 50);
    g.SetScale(1);

    for (int i = 0; i < 20; ++i)
        g.ZoomIn(g.Centre());
    EXPECT_FLOAT_EQ(g.Scale(), 8.0f);
    for (int i = 0; i < 20; ++i)
        g.ZoomOut(g.Centre());
    EXPECT_FLOAT_EQ(g.Scale(), 0.25f);
    // A huge picture goes below a quarter down to its fit, and no further.
    g.SetPictureSize(40000, 30000);
    g.SetScale(1.0f / 3);
    g.ZoomOut(g.Centre());
    EXPECT_FLOAT_EQ(g.Scale(), 0.25f);
    g.ZoomOut(g.Centre());
    EXPECT_FLOAT_EQ(g.Scale(), 0.01f);
    g.ZoomOut(g.Centre());
    EXPECT_FLOAT_EQ(g.Scale(), 0.01f);
    g.ZoomIn(g.Centre());
    EXPECT_FLOAT_EQ(g.Scale(), 0.25f);
}

TEST(ZoomGeometryTest, HundredPercentKeepsThePictureAtTheViewsCentre)
{
    ZoomGeometry g;
    g.SetViewSize(400, 300);
    g.SetPictureSize(4000, 3000);
    g.SetScale(0.5f);
    g.PanBy(-300, -200);
    const BPoint before = g.ToPicture(g.Centre());
    g.SetScale(1);
    const BPoint after = g.ToPicture(g.Centre());
    EXPECT_NEAR(after.x, before.x, 1);
    EXPECT_NEAR(after.y, before.y, 1);
    g.Fit();
    g.SetScale(1);
    EXPECT_NEAR(g.ToPicture(g.Centre()).x, 2000, 1);
    EXPECT_NEAR(g.ToPicture(g.Centre()).y, 1500, 1);
}

TEST(ZoomGeometryTest, ZoomingAtAPointKeepsThePixelUnderItAndPanningStopsHalfAViewPastTheEdges)
{
    ZoomGeometry g;
    g.SetViewSize(400, 300);
    g.SetPictureSize(4000, 3000);
    g.SetScale(1, BPoint(0, 0));
    const BPoint at(123, 77);
    const BPoint before = g.ToPicture(at);
    g.ZoomIn(at);
    EXPECT_FLOAT_EQ(g.Scale(), 1.5f);
    const BPoint after = g.ToPicture(at);
    EXPECT_NEAR(after.x, before.x, 1.0);
    EXPECT_NEAR(after.y, before.y, 1.0);

    g.SetScale(1, BPoint(0, 0));
    g.PanBy(1e6f, 1e6f);  // past the left-top edge: its edge at the view's middle
    EXPECT_EQ(g.Origin().x, 200);
    EXPECT_EQ(g.Origin().y, 150);
    EXPECT_EQ(g.MinScrollX(), -200);
    EXPECT_EQ(g.MinScrollY(), -150);
    g.PanBy(-1e6f, -1e6f);  // past the right-bottom edge
    EXPECT_EQ(g.Origin().x, 400 - 4000 - 200);
    EXPECT_EQ(g.Origin().y, 300 - 3000 - 150);
    EXPECT_EQ(g.MaxScrollX(), 3800);
    EXPECT_EQ(g.ScrollX(), 3800);
    g.ScrollTo(100, 200);
    EXPECT_EQ(g.ScrollX(), 100);
    EXPECT_EQ(g.ScrollY(), 200);
    // A resize keeps the middle of the view on the same picture point.
    const BPoint middle = g.ToPicture(g.Centre());
    g.SetViewSize(200, 100);
    EXPECT_NEAR(g.ToPicture(g.Centre()).x, middle.x, 1.0);
    EXPECT_NEAR(g.ToPicture(g.Centre()).y, middle.y, 1.0);
}

// Near the view's edges and corners, with the picture scrolled to its own
// edge there, zooming in and out at the pointer keeps the picture's pixel
// under it (the picture may go half a view past its edges), down to where
// the whole picture fits and it is centred.
TEST(ZoomGeometryTest, ZoomingAtThePointerNearTheEdgesDoesNotDrift)
{
    struct Case {
        BPoint anchor;
        float scrollX, scrollY;  // the picture's edge at the view's
    };
    const Case cases[] = {
        {BPoint(4, 4), 0, 0},          // left-top corner
        {BPoint(396, 296), 3600, 2700},  // right-bottom corner
        {BPoint(396, 150), 3600, 1000},  // right edge
        {BPoint(200, 3), 1000, 0},       // top edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchor.x << "," << c.anchor.y);
        ZoomGeometry g;
        g.SetViewSize(400, 300);
        g.SetPictureSize(4000, 3000);
        g.SetScale(1, BPoint(0, 0));
        g.ScrollTo(c.scrollX, c.scrollY);
        ASSERT_EQ(g.ScrollX(), c.scrollX);
        // Each step keeps the pixel under the anchor within the rounding of
        // the origin to whole view pixels.
        auto zoom = [&](bool in) {
            const BPoint under = g.ToPicture(c.anchor);
            in ? g.ZoomIn(c.anchor) : g.ZoomOut(c.anchor);
            EXPECT_NEAR(g.ToPicture(c.anchor).x, under.x, 0.51 / g.Scale()) << g.Scale();
            EXPECT_NEAR(g.ToPicture(c.anchor).y, under.y, 0.51 / g.Scale()) << g.Scale();
        };
        for (int step = 0; step < 4; ++step)
            zoom(false);  // down to 25 %: still wider than the view
        EXPECT_FLOAT_EQ(g.Scale(), 0.25f);
        for (int step = 0; step < 10; ++step)
            zoom(true);
        EXPECT_FLOAT_EQ(g.Scale(), 8.0f);
    }
    // Where the whole picture fits, it is centred again.
    ZoomGeometry g;
    g.SetViewSize(400, 300);
    g.SetPictureSize(800, 600);
    g.SetScale(1, BPoint(0, 0));
    g.ZoomOut(BPoint(396, 296));
    g.ZoomOut(BPoint(396, 296));
    EXPECT_FLOAT_EQ(g.Scale(), 0.5f);
    EXPECT_EQ(g.Origin(), BPoint(0, 0));
    EXPECT_EQ(g.MinScrollX(), 0);
    EXPECT_EQ(g.MaxScrollX(), 0);
}

TEST(SelectionToolTest, DraggingDrawsMovesAndResizesAnInclusiveRectangleInsideThePicture)
{
    SelectionTool tool;
    tool.SetPictureSize(100, 80);
    auto rect = [&] { return tool.Rect().value_or(Selection{-1, -1, -1, -1}); };
    auto same = [](const Selection& a, const Selection& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // Drawn from right-bottom to left-top, and past the picture's edge.
    tool.Begin(BPoint(30.5f, 20.5f), SelectionTool::kNone);
    tool.Update(BPoint(-50, 10.2f));
    tool.End();
    EXPECT_TRUE(same(rect(), Selection{0, 10, 30, 20}));
    // The right edge's handle; then the inside moves it, stopping at the edge.
    EXPECT_EQ(tool.PartAt(BPoint(31, 15), 1), uint32(SelectionTool::kRight));
    EXPECT_EQ(tool.PartAt(BPoint(31, 21), 1), uint32(SelectionTool::kRight | SelectionTool::kBottom));
    EXPECT_EQ(tool.PartAt(BPoint(15, 15), 1), uint32(SelectionTool::kInside));
    EXPECT_EQ(tool.PartAt(BPoint(60, 60), 1), uint32(SelectionTool::kNone));
    tool.Begin(BPoint(31, 15), SelectionTool::kRight);
    tool.Update(BPoint(41, 15));
    tool.End();
    EXPECT_TRUE(same(rect(), Selection{0, 10, 40, 20}));
    tool.Begin(BPoint(10, 15), SelectionTool::kInside);
    tool.Update(BPoint(1000, 1000));
    tool.End();
    EXPECT_TRUE(same(rect(), Selection{59, 69, 99, 79}));
    // A click without a drag leaves no selection.
    tool.Begin(BPoint(5, 5), SelectionTool::kNone);
    tool.End();
    EXPECT_FALSE(tool.Rect());
    tool.Set(Selection{200, 200, 300, 300});
    EXPECT_FALSE(tool.Rect());
}

TEST(PictureRendererTest, AtOneHundredPercentEveryPixelLandsOnceAndReducedViewsAverage)
{
    auto picture = std::make_shared<Picture>(64, 48, PixelKind::RGB);
    for (int32 y = 0; y < 48; ++y)
        for (int32 x = 0; x < 64; ++x) {
            uint8* p = picture->Row(y) + x * 3;
            p[0] = uint8(x * 4);
            p[1] = uint8(y * 5);
            p[2] = uint8((x + y) & 1 ? 255 : 0);
        }
    PictureRenderer renderer;
    renderer.SetPicture(picture);
    ZoomGeometry g;
    g.SetViewSize(40, 30);
    g.SetPictureSize(64, 48);
    g.SetScale(1, BPoint(0, 0));
    g.ScrollTo(10, 7);
    BBitmap frame(BRect(0, 0, 39, 29), B_RGBA32);
    renderer.Render(g, &frame, 0, 40, make_color(1, 2, 3));
    int mismatches = 0;
    for (int32 y = 0; y < 30; ++y)
        for (int32 x = 0; x < 40; ++x) {
            const uint8* shown = static_cast<const uint8*>(frame.Bits()) + y * frame.BytesPerRow() + x * 4;
            const uint8* want = picture->Row(y + 7) + (x + 10) * 3;
            mismatches += shown[0] != want[0] || shown[1] != want[1] || shown[2] != want[2];
        }
    EXPECT_EQ(mismatches, 0);

    // At 25 % the checkerboard of red averages to half.
    g.SetScale(0.25f, BPoint(0, 0));
    renderer.Render(g, &frame, 0, 40, make_color(1, 2, 3));
    const BPoint o = g.Origin();
    const uint8* px = static_cast<const uint8*>(frame.Bits()) + int32(o.y + 2) * frame.BytesPerRow() + int32(o.x + 2) * 4;
    EXPECT_NEAR(px[2], 128, 1);
    // Around the picture: the background.
    const uint8* corner = static_cast<const uint8*>(frame.Bits());
    EXPECT_EQ(corner[0], 3);
    EXPECT_EQ(corner[2], 1);
}

// At whole ratios the view shows exactly what the screen scaler makes of the
// part of the picture from a point 8 view pixels up and left of the view's
// corner: halved copies round as a 2 x 2 average does, blocks repeat their
// pixel, and the checkerboard keeps to the picture, not to the view (the
// part's corner lies on the picture's squares, the view's does not). The
// picture is large enough to be halved and scaled on several threads.
TEST(PictureRendererTest, WholeRatiosShowTheScreenScaleOfTheVisiblePart)
{
    auto picture = std::make_shared<Picture>(1200, 900, PixelKind::RGBA);
    std::mt19937 random(5);
    for (int32 y = 0; y < 900; ++y)
        for (size_t i = 0; i < picture->RowBytes(); ++i)
            picture->Row(y)[i] = uint8(random());
    PictureRenderer renderer;
    renderer.SetPicture(picture);
    for (const float scale : {0.5f, 1.0f, 2.0f, 4.0f}) {
        SCOPED_TRACE(scale);
        ZoomGeometry g;
        g.SetViewSize(320, 200);
        g.SetPictureSize(1200, 900);
        g.SetScale(scale, BPoint(0, 0));
        g.ScrollTo(104, 72);
        ASSERT_EQ(g.Origin(), BPoint(-104, -72));
        BBitmap view(BRect(0, 0, 319, 199), B_RGBA32), part(BRect(0, 0, 327, 207), B_RGBA32);
        renderer.Render(g, &view, 0, 320, make_color(1, 2, 3));
        ScaleForScreen(*picture, int32(96 / scale), int32(64 / scale), int32(328 / scale), int32(208 / scale), &part, 1);
        int mismatches = 0;
        for (int32 y = 0; y < 200; ++y)
            mismatches += std::memcmp(static_cast<const uint8*>(view.Bits()) + y * view.BytesPerRow(),
                                      static_cast<const uint8*>(part.Bits()) + (y + 8) * part.BytesPerRow() + 8 * 4,
                                      320 * 4) != 0;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(ProgressBarTest, AStatusTooLongForTheLineEndsInAnEllipsisAndIsWholeInTheTooltip)
{
    ProgressBar bar(BRect(0, 0, 199, 19), "progress", B_FOLLOW_NONE);
    bar.SetStatus("Saved a.png");
    EXPECT_STREQ(bar.ShownStatus().String(), "Saved a.png");
    EXPECT_STREQ(bar.ToolTipText(), "");

    const std::string longer = "Stored settings past the sliders' ends: depth 100 (the slider shows 50), "
                               "max_shift 20 (the slider shows 5); runs use the stored values";
    bar.SetStatus(longer.c_str());
    const BString shown = bar.ShownStatus();
    ASSERT_GT(shown.Length(), 3);
    EXPECT_STREQ(shown.String() + shown.Length() - 3, "\xe2\x80\xa6");
    EXPECT_EQ(longer.compare(0, shown.Length() - 3, shown.String(), shown.Length() - 3), 0);
    EXPECT_LE(bar.StringWidth(shown.String()), bar.Bounds().Width() - 4);
    EXPECT_EQ(bar.ToolTipText(), longer);

    bar.ResizeTo(2000, 19);
    bar.SetStatus(longer.c_str());
    EXPECT_EQ(std::string(bar.ShownStatus().String()), longer);
    EXPECT_STREQ(bar.ToolTipText(), "") << "no tooltip while the line shows it whole";
}

TEST(ProgressBarTest, OnABarTwoLinesHighAStatusTooLongForOneIsWrappedAtASpace)
{
    ProgressBar bar(BRect(0, 0, 399, 29), "progress", B_FOLLOW_NONE);
    const std::string text = "Opened /home/someone/pictures/a-rather-long-name.tif: 4000 x 3000 RGB; the file holds "
                             "3 images; only the first is read";
    bar.SetStatus(text.c_str());
    const std::vector<BString> lines = bar.ShownLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(bar.StringWidth(lines[0].String()), 396);
    EXPECT_LE(bar.StringWidth(lines[1].String()), 396);
    EXPECT_EQ(std::string(lines[0].String()) + " " + lines[1].String(), text);
    EXPECT_STREQ(bar.ToolTipText(), "") << "shown whole on two lines";
    // Longer than two lines: the second ends in an ellipsis, the tooltip has it all.
    const std::string longer = text + "; " + text;
    bar.SetStatus(longer.c_str());
    const std::vector<BString> cut = bar.ShownLines();
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(std::string(cut[1].String()).ends_with("\xe2\x80\xa6"));
    EXPECT_EQ(bar.ToolTipText(), longer);
}

TEST(WindowSlotTest, ARememberedFrameIsFittedToTheScreenItOpensOn)
{
    const BRect screen(0, 0, 1279, 799);
    const struct {
        BRect wanted;
        BRect fitted;
    } cases[] = {
        {BRect(80, 60, 1179, 799), BRect(80, 52, 1179, 791)},      // a little low: moved up
        {BRect(80, 60, 1079, 659), BRect(80, 60, 1079, 659)},      // fits: as it was
        {BRect(400, 300, 1899, 1299), BRect(8, 32, 1271, 791)},    // larger than the screen
        {BRect(600, 40, 1199, 1039), BRect(600, 32, 1199, 791)},   // too tall: shorter, under its title
    };
    for (const auto& c : cases) {
        const BRect fitted = WindowSlot::FitToScreen(c.wanted, screen);
        EXPECT_EQ(fitted, c.fitted) << c.wanted.left << "," << c.wanted.top;
    }
    EXPECT_EQ(WindowSlot::FitToScreen(BRect(80, 60, 5000, 5000), BRect()), BRect(80, 60, 5000, 5000));
}

TEST(WindowSlotTest, EachOpenWindowTakesTheLowestFreeSlotAndGivesItBackWhenItCloses)
{
    char name[] = "/tmp/nubrel-slot-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    ::setenv("XDG_RUNTIME_DIR", name, 1);
    {
        auto first = std::make_unique<WindowSlot>();
        WindowSlot second;
        EXPECT_EQ(first->Index(), 0);
        EXPECT_EQ(second.Index(), 1);
        EXPECT_EQ(second.Place(BPoint(80, 60)).x, 80 + WindowSlot::kStep);
        first.reset();
        WindowSlot third;
        EXPECT_EQ(third.Index(), 0);
    }
    // A folder others may write to is not used: no cascading, no lock file.
    const std::string shared = std::string(name) + "/nubrel-gui";
    ASSERT_EQ(std::system(("rm -rf '" + shared + "'").c_str()), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    {
        WindowSlot a, b;
        EXPECT_EQ(b.Index(), 0);
        EXPECT_NE(::access((shared + "/slot-0").c_str(), F_OK), 0);
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + std::string(name) + "'").c_str());
}

}  // namespace
