/*
 * Draws into small in-memory bitmaps and verifies the result by reading pixels back. Canvas
 * supplies a white 20 by 20 bitmap with red as the drawing colour, so most tests only count red
 * pixels in an area. Text, alpha blending and unsupported formats are checked on single pixels or
 * on the extent of what was drawn.
 */
#include <interface/Bitmap.h>
#include <interface/Painter.h>

#include <gtest/gtest.h>

#include "support/InterfaceTestSupport.h"

namespace {

const rgb_color kWhite = make_color(255, 255, 255);
const rgb_color kRed = make_color(255, 0, 0);

struct Canvas {
    // Must be declared before painter, which is constructed with its address.
    BBitmap bitmap{BRect(0, 0, 19, 19), B_RGBA32};
    Painter painter{&bitmap};
    Canvas()
    {
        // Paints the background white and leaves red as the high colour, so whatever a test draws
        // next can be counted.
        painter.SetHighColor(kWhite);
        painter.FillRect(bitmap.Bounds());
        painter.SetHighColor(kRed);
    }
    int32 CountRed(BRect area)
    {
        int32 n = 0;
        for (int32 y = int32(area.top); y <= int32(area.bottom); y++)
            for (int32 x = int32(area.left); x <= int32(area.right); x++)
                n += PixelOf(&bitmap, x, y) == kRed;
        return n;
    }
    int32 CountRed() { return CountRed(bitmap.Bounds()); }
};

TEST(Painter, RectanglesIncludeBothEdgesAndStayInsideTheClip)
{
    Canvas c;
    c.painter.FillRect(BRect(2, 3, 5, 4));
    // Columns 2 to 5 and rows 3 to 4 make 4 * 2 pixels. The second count finds all 8 inside the
    // rectangle, so none are misplaced.
    EXPECT_EQ(c.CountRed(), 4 * 2);
    EXPECT_EQ(c.CountRed(BRect(2, 3, 5, 4)), 8);

    Canvas clipped;
    clipped.painter.SetClip(BRect(10, 10, 12, 11));
    clipped.painter.FillRect(BRect(-100, -100, 100, 100));
    // Of the huge rectangle, only columns 10 to 12 and rows 10 to 11 survive the clip.
    EXPECT_EQ(clipped.CountRed(), 3 * 2);
    EXPECT_EQ(clipped.CountRed(BRect(10, 10, 12, 11)), 6);
}

TEST(Painter, OriginMovesDrawingAndMemoryOrderIsBlueGreenRedAlpha)
{
    Canvas c;
    c.painter.SetOrigin(BPoint(5, 6));
    c.painter.FillRect(BRect(0, 0, 0, 0));
    // With the origin at (5, 6), the rectangle's single pixel lands in row 6, column 5. Rows are
    // stepped by BytesPerRow and pixels by 4 bytes.
    const auto* p = static_cast<const uint8*>(c.bitmap.Bits()) + 6 * c.bitmap.BytesPerRow() + 5 * 4;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(c.CountRed(), 1);
}

TEST(Painter, LinesDrawBothEndsAndTrianglesTheirCorners)
{
    Canvas c;
    c.painter.StrokeLine(BPoint(1, 1), BPoint(8, 5));
    EXPECT_EQ(PixelOf(&c.bitmap, 1, 1), kRed);
    EXPECT_EQ(PixelOf(&c.bitmap, 8, 5), kRed);
    EXPECT_EQ(c.CountRed(), 8);  // one pixel per column of the longer axis

    Canvas t;
    t.painter.FillTriangle(BPoint(10, 2), BPoint(4, 8), BPoint(16, 8));
    for (BPoint corner : {BPoint(10, 2), BPoint(4, 8), BPoint(16, 8)})
        EXPECT_EQ(PixelOf(&t.bitmap, int32(corner.x), int32(corner.y)), kRed);
    // The base runs from 4 to 16 with both corners included, which is 13 pixels; the rows above
    // and below the triangle stay white.
    EXPECT_EQ(t.CountRed(BRect(4, 8, 16, 8)), 13);
    EXPECT_EQ(t.CountRed(BRect(0, 0, 19, 1)), 0);
    EXPECT_EQ(t.CountRed(BRect(0, 9, 19, 19)), 0);
}

TEST(Painter, PatternsAndAlphaBlending)
{
    Canvas c;
    c.painter.SetLowColor(kWhite);
    c.painter.FillRect(BRect(0, 0, 7, 0), B_MIXED_COLORS);
    EXPECT_EQ(c.CountRed(BRect(0, 0, 7, 0)), 4);
    EXPECT_EQ(PixelOf(&c.bitmap, 0, 0), kRed);  // bit 7 is the leftmost pixel
    EXPECT_EQ(PixelOf(&c.bitmap, 1, 0), kWhite);

    Canvas a;
    a.painter.SetDrawingMode(B_OP_ALPHA);
    a.painter.SetHighColor(make_color(0, 0, 0, 128));
    a.painter.FillRect(BRect(0, 0, 0, 0));
    rgb_color half = PixelOf(&a.bitmap, 0, 0);
    // Black at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127, and the result stays
    // opaque.
    EXPECT_NEAR(half.red, 127, 1);
    EXPECT_NEAR(half.green, 127, 1);
    EXPECT_EQ(half.alpha, 255);
}

TEST(Painter, TextIsAntiAliasedAndSitsOnTheBaseline)
{
    BBitmap bitmap(BRect(0, 0, 59, 29), B_RGBA32);
    Painter painter(&bitmap);
    painter.SetHighColor(kWhite);
    painter.FillRect(bitmap.Bounds());
    painter.SetHighColor(make_color(0, 0, 0));
    BFont font;
    font.SetSize(16);
    float end = painter.DrawString(font, "Hx", 2, BPoint(3, 20));
    // The return value is the pen position after the text: the start, 3, plus the string's width.
    EXPECT_FLOAT_EQ(end, 3 + font.StringWidth("Hx"));

    // The starting values lie outside the 60 by 30 bitmap, so the first inked pixel replaces them.
    int32 top = 30, bottom = -1, left = 60, partial = 0;
    for (int32 y = 0; y < 30; y++)
        for (int32 x = 0; x < 60; x++) {
            rgb_color p = PixelOf(&bitmap, x, y);
            if (p.red == 255)
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            // Black text on white has a red value of 0 where fully covered; anything between 0 and
            // 255 is a partly covered edge.
            partial += p.red > 0;
        }
    EXPECT_EQ(bottom, 20) << "letters without descender end on the baseline row";
    font_height fh;
    font.GetHeight(&fh);
    // The ascent bounds the height of the letters, with one row of slack for rounding.
    EXPECT_GE(top, 20 - int32(fh.ascent) - 1);
    EXPECT_GE(left, 3);
    EXPECT_GT(partial, 0) << "anti-aliased edges";
}

TEST(Painter, WrongFormatsDrawNothing)
{
    BBitmap grey(BRect(0, 0, 3, 3), B_GRAY8);
    Painter painter(&grey);
    // An unsupported format is reported through IsValid, and drawing afterwards has to be
    // harmless.
    EXPECT_FALSE(painter.IsValid());
    painter.FillRect(BRect(0, 0, 3, 3));  // must not touch the 1-byte pixels
    EXPECT_EQ(static_cast<const uint8*>(grey.Bits())[0], 0);
}

}  // namespace
