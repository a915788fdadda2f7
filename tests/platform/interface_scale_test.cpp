// Drawing at a scale: the painter's figures cover the blocks of the pixels
// they cover at scale 1, text is rendered at the larger size (the same
// pixels as the font at twice its size), bitmaps are enlarged unless drawn
// pixel for pixel; a window at scale 2 has a frame twice its size, routes
// the pointer by kit pixels, and the slider draws its text sharp; the
// desktop's scale rule.

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/Painter.h>
#include <interface/Slider.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/InterfaceTestSupport.h"

namespace {

const rgb_color kWhite = make_color(255, 255, 255);
const rgb_color kRed = make_color(255, 0, 0);

// The bitmap stands before the painter because the painter's initialiser takes its address, and
// members are built in declaration order. The white background is filled before the scale is set,
// so Bounds() is read as plain bitmap pixels.
struct Canvas {
    BBitmap bitmap;
    Painter painter{&bitmap};
    Canvas(int32 width, int32 height, int32 scale) : bitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGBA32)
    {
        painter.SetHighColor(kWhite);
        painter.FillRect(bitmap.Bounds());
        painter.SetScale(scale);
        painter.SetHighColor(kRed);
    }
};

bool SamePixels(const BBitmap& a, const BBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    // Comparing width times 4 bytes per row leaves out any padding, so the two bitmaps may have
    // different row lengths.
    for (int32 y = 0; y < a.Height(); y++)
        if (std::memcmp(static_cast<const uint8*>(a.Bits()) + y * a.BytesPerRow(),
                        static_cast<const uint8*>(b.Bits()) + y * b.BytesPerRow(), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

// Whether every pixel of big is the pixel of small its 2 x 2 block enlarges.
bool IsEnlargement(const BBitmap& small, const BBitmap& big)
{
    // Integer halving sends all four pixels of a block to one source pixel, for example (4, 2) and
    // (5, 3) to (2, 1). The small bitmap must have at least half the big one's width and height.
    for (int32 y = 0; y < big.Height(); y++)
        for (int32 x = 0; x < big.Width(); x++)
            if (PixelOf(&big, x, y) != PixelOf(&small, x / 2, y / 2))
                return false;
    return true;
}

TEST(ScaledPainter, FiguresAtScaleTwoCoverTheBlocksOfTheirPixels)
{
    // Each figure sets its own pen or origin because it runs on two fresh canvases. A pen of 2
    // cannot lie evenly around its line, so its side must be chosen before scaling, and the mixed
    // pattern must grow into blocks.
    const std::function<void(Painter&)> figures[] = {
        [](Painter& p) { p.FillRect(BRect(2, 3, 9, 5)); },
        [](Painter& p) { p.StrokeRect(BRect(1, 1, 12, 10)); },
        [](Painter& p) { p.SetPenSize(3); p.StrokeRect(BRect(1, 1, 12, 10)); },
        [](Painter& p) { p.StrokeLine(BPoint(1, 4), BPoint(13, 4)); },
        [](Painter& p) { p.StrokeLine(BPoint(6, 1), BPoint(6, 12)); },
        [](Painter& p) { p.SetPenSize(2); p.StrokeLine(BPoint(6, 1), BPoint(6, 12)); },
        [](Painter& p) { p.SetOrigin(BPoint(3, 2)); p.FillRect(BRect(0, 0, 4, 4), B_MIXED_COLORS); },
    };
    for (size_t i = 0; i < std::size(figures); ++i) {
        SCOPED_TRACE(i);
        Canvas one(16, 14, 1), two(32, 28, 2);
        figures[i](one.painter);
        figures[i](two.painter);
        EXPECT_TRUE(IsEnlargement(one.bitmap, two.bitmap));
    }
    // The clip is in the bitmap's pixels and the scale does not move it.
    Canvas clipped(32, 28, 2);
    // The fill reaches far past the clip, yet just pixels 3 and 4 in each direction may turn red.
    // A clip multiplied by the scale would begin at 6 and leave (3, 3) white.
    clipped.painter.SetClip(BRect(3, 3, 4, 4));
    clipped.painter.FillRect(BRect(0, 0, 20, 20));
    EXPECT_EQ(PixelOf(&clipped.bitmap, 3, 3), kRed);
    EXPECT_EQ(PixelOf(&clipped.bitmap, 5, 3), kWhite);
    // A right edge of 3 becomes 7, the last pixel of its block: (3 + 1) * 2 - 1.
    EXPECT_EQ(Painter::ToPixels(BRect(1, 2, 3, 4), 2), BRect(2, 4, 7, 9));
    // The way back rounds outward to whole kit pixels: a left edge of 3 is the second half of kit
    // pixel 1, so the result starts at 1.
    EXPECT_EQ(Painter::FromPixels(BRect(3, 4, 7, 9), 2), BRect(1, 2, 3, 4));
}

TEST(ScaledPainter, TextIsRenderedAtTheLargerSizeAndBitmapsEnlargedUnlessDrawnPixelForPixel)
{
    BFont font;
    font.SetSize(10);
    BFont twice(font);
    twice.SetSize(20);
    Canvas two(120, 40, 2), big(120, 40, 1), small(60, 20, 1);
    const float end = two.painter.DrawString(font, "Hgx", 3, BPoint(3, 12));
    EXPECT_FLOAT_EQ(end, 3 + font.StringWidth("Hgx")) << "the text keeps the width its font measures";
    big.painter.DrawString(twice, "Hgx", 3, BPoint(6, 25));  // the baseline row's lower pixel row
    small.painter.DrawString(font, "Hgx", 3, BPoint(3, 12));
    EXPECT_TRUE(SamePixels(two.bitmap, big.bitmap));
    EXPECT_FALSE(IsEnlargement(small.bitmap, two.bitmap)) << "sharp, not an enlarged small text";

    BBitmap source(BRect(0, 0, 2, 1), B_RGBA32);
    Painter(&source).FillRect(source.Bounds());  // opaque black
    static_cast<uint8*>(source.Bits())[2] = 255;  // pixel (0, 0) red
    Canvas blocks(16, 16, 2), pixels(16, 16, 2);
    // The 3 x 2 source covers x 2 to 7 and y 2 to 5, so (3, 3) still belongs to the red block and
    // (8, 6) lies just past the corner.
    blocks.painter.DrawBitmap(&source, source.Bounds(), BPoint(1, 1));
    // Here the position is scaled but the bitmap is not: it covers x 2 to 4 and y 2 to 3.
    pixels.painter.DrawPixels(&source, source.Bounds(), BPoint(1, 1));
    EXPECT_EQ(PixelOf(&blocks.bitmap, 3, 3), kRed);
    EXPECT_EQ(PixelOf(&blocks.bitmap, 7, 5), make_color(0, 0, 0));
    EXPECT_EQ(PixelOf(&blocks.bitmap, 8, 6), kWhite);
    EXPECT_EQ(PixelOf(&pixels.bitmap, 2, 2), kRed);
    EXPECT_EQ(PixelOf(&pixels.bitmap, 3, 2), make_color(0, 0, 0));
    EXPECT_EQ(PixelOf(&pixels.bitmap, 4, 3), make_color(0, 0, 0));
    EXPECT_EQ(PixelOf(&pixels.bitmap, 5, 2), kWhite);
    EXPECT_EQ(PixelOf(&pixels.bitmap, 2, 4), kWhite);
}

// A view that fills itself and keeps where the mouse went down.
class Patch : public BView {
public:
    explicit Patch(BRect frame) : BView(frame, "patch", B_FOLLOW_NONE, B_WILL_DRAW) { SetViewColor(kRed); }
    void MouseDown(BPoint where) override { downs.push_back(where); }
    void Draw(BRect) override
    {
        SetHighColor(make_color(0, 0, 255));
        // While this is on, the rectangle is one pixel of the frame instead of a 2 x 2 block.
        SetDrawInScreenPixels(true);
        FillRect(BRect(0, 0, 0, 0));  // one screen pixel
        SetDrawInScreenPixels(false);
    }
    std::vector<BPoint> downs;
};

TEST(ScaledWindow, AWindowAtScaleTwoDrawsEveryKitPixelAsABlockAndRoutesThePointerByKitPixels)
{
    TestWindow window(99, 59);
    auto* patch = new Patch(BRect(10, 10, 29, 19));
    window->AddChild(patch);
    window->SetScreenScale(2);
    window.Show();
    auto frame = window.Frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Width(), 200);
    EXPECT_EQ(frame->Height(), 120);
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 99, 59)) << "the kit's pixels stay";
    // The patch's kit rectangle, 10 to 29 by 10 to 19, becomes 20 to 59 by 20 to 39 in the frame,
    // so x 60 and x 19 are the first columns outside it.
    EXPECT_EQ(PixelOf(frame.get(), 20, 20), make_color(0, 0, 255));
    EXPECT_EQ(PixelOf(frame.get(), 21, 20), kRed);
    EXPECT_EQ(PixelOf(frame.get(), 59, 39), kRed);
    EXPECT_NE(PixelOf(frame.get(), 60, 39), kRed);
    EXPECT_NE(PixelOf(frame.get(), 19, 20), kRed);
    // Clicks are given in kit pixels: (29, 19) is the patch's last pixel and (30, 19) is beside
    // it, so one press arrives.
    window->InjectClick(BPoint(29, 19));
    window->InjectClick(BPoint(30, 19));
    window.Frame();
    EXPECT_EQ(WhileLocked(window.window.get(), [&] { return patch->downs.size(); }), 1u);
    EXPECT_EQ(WhileLocked(window.window.get(), [&] { return patch->ScreenScale(); }), 2);
}

TEST(ScaledWindow, TheSliderDrawsItsTextAtTheScreensResolution)
{
    auto frameOf = [](int32 scale) {
        TestWindow window(159, 59);
        auto* slider = new BSlider(BRect(5, 5, 150, 50), "slider", "Depth", nullptr, 0, 50);
        window->AddChild(slider);
        window->SetScreenScale(scale);
        window.Show();
        return window.Frame();
    };
    auto one = frameOf(1), two = frameOf(2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->Width(), 2 * one->Width());
    EXPECT_FALSE(IsEnlargement(*one, *two)) << "the label is rendered at the larger size";
    // The bar sits where the enlargement puts it.
    BSlider probe(BRect(5, 5, 150, 50), "slider", "Depth", nullptr, 0, 50);
    // Both windows are gone by now, so a twin slider supplies the geometry. BarFrame() is in the
    // slider's own coordinates, and adding its corner (5, 5) gives the window's.
    const BRect bar = probe.BarFrame().OffsetByCopy(5, 5);
    const int32 x = int32(bar.right) - 2, y = int32((bar.top + bar.bottom) / 2);
    EXPECT_EQ(PixelOf(two.get(), 2 * x, 2 * y), PixelOf(one.get(), x, y));
}

TEST(DesktopScale, GdkScaleFirstThenXftDpiRoundedAndKeptWithinOneToFour)
{
    struct Case {
        const char* gdk;
        const char* dpi;
        int32 scale;
    };
    // The dpi is divided by 96 and rounded: 143.9 gives 1.499 and so 1, 144 gives 1.5 and so 2,
    // and 1000 gives about 10.4, held at 4. A usable gdk value wins, as 3 does over 96, while 0
    // and abc leave the choice to the dpi.
    const Case cases[] = {
        {nullptr, nullptr, 1}, {"", "", 1},      {"2", nullptr, 2},  {"2", "96", 2},   {nullptr, "192", 2},
        {"", "96", 1},         {"", "120", 1},   {"", "143.9", 1},   {"", "144", 2},   {"", "288", 3},
        {"1.5", "", 2},        {"1.49", "", 1},  {"9", "", 4},       {"0", "192", 2},  {"abc", "192", 2},
        {"-2", "", 1},         {"", "lots", 1},  {"3", "96", 3},     {"", "1000", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BApplication::DesktopScaleFrom(c.gdk, c.dpi), c.scale)
            << (c.gdk ? c.gdk : "(null)") << " / " << (c.dpi ? c.dpi : "(null)");
}

}  // namespace
