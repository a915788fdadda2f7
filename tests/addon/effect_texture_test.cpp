// The texture pass on its own: which rows a pass visits, the relief values
// and their clamping, the extra byte, the grain, and the accesses it makes.

#include "nubrel.h"
#include "support/RecordingAccessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

using testing::ElementsAre;

namespace {

// A pass over accessor's whole bitmap, or over `selection`.
struct Pass {
    // BRect edges are inclusive, so a bitmap 3 wide and 20 high has the bounds 0, 0, 2, 19. The
    // accessor is kept by reference and must outlive the Pass.
    explicit Pass(RecordingAccessor& accessor, std::optional<BRect> selection = std::nullopt)
        : accessor(accessor)
    {
        const BRect bounds(0, 0, float(accessor.Width() - 1), float(accessor.Height() - 1));
        EXPECT_TRUE(DeriveRunGeometry(bounds, selection.value_or(bounds),
                                      float(accessor.PixelBytes()), &geometry));
        // The buffers are sized from the bitmap's width, not the selection's, because the pass
        // reads the whole row. A row of 10 pixels of 4 bytes gives (10 + 4) * 4 = 56 bytes.
        source.assign(size_t(geometry.width + 4) * geometry.bytes_per_pixel, 0);
        result.assign(source.size(), 0);
    }

    // k picks the pass, 0 to 3. The buffers are reused from run to run and not cleared in between.
    status_t Run(int32 k, int32 depth, int32 noise)
    {
        return ApplyTexturePass(&accessor, geometry, k, depth, noise, source.data(), result.data());
    }

    // Rows the pass wrote, in order.
    std::vector<int32> WrittenRows() const
    {
        // A write is told from a read by what follows it in the log: an access followed by
        // BitsNotChanged is a read. "AccessBits 0 1 9 1", "BitsNotChanged", "AccessBits 2 1 5 1"
        // therefore gives row 1 once, from the second number of the last entry.
        std::vector<int32> rows;
        const CallLog& calls = accessor.Calls();
        // Writing the bound as i + 1 < size() keeps an empty log from wrapping around, which
        // size() - 1 would do.
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            if (calls[i].rfind("AccessBits", 0) == 0 && calls[i + 1] != "BitsNotChanged") {
                float l, t, r, b;
                std::sscanf(calls[i].c_str(), "AccessBits %f %f %f %f", &l, &t, &r, &b);
                rows.push_back(int32(t));
            }
        }
        // The last call has no successor for the loop to look at; if it is an access, nothing
        // declared it unchanged, so it counts as a write.
        if (!calls.empty() && calls.back().rfind("AccessBits", 0) == 0) {
            float l, t, r, b;
            std::sscanf(calls.back().c_str(), "AccessBits %f %f %f %f", &l, &t, &r, &b);
            rows.push_back(int32(t));
        }
        return rows;
    }

    RecordingAccessor& accessor;
    RunGeometry geometry;
    std::vector<uint8> source;
    std::vector<uint8> result;
};

// Pass k starts at row top + k and steps by 4 up to the bottom. With rows 10 to 15, pass 0 takes
// 10 and 14 and stops before 18, and pass 2 takes 12 alone. Together the four passes visit each
// row once.
TEST(TexturePass, VisitsEveryFourthRowFromTheSelectionsTop)
{
    const std::vector<int32> expected[4] = {{10, 14}, {11, 15}, {12}, {13}};
    for (int32 k = 0; k < 4; ++k) {
        RecordingAccessor accessor(3, 20, B_GRAY8);
        Pass pass(accessor, BRect(0, 10, 2, 15));
        EXPECT_EQ(pass.Run(k, 20, 10), B_OK);
        EXPECT_EQ(pass.WrittenRows(), expected[k]) << "pass " << k;
    }
}

TEST(TexturePass, TooFewRowsMeansNoCallAndNoDraw)
{
    RecordingAccessor accessor(3, 20, B_GRAY8);
    Pass pass(accessor, BRect(0, 4, 2, 6));  // three rows: pass 3 has none
    std::srand(3);
    // The sequence is peeked at and then restarted with the same seed. If the pass drew anything,
    // the next rand would no longer return this first value.
    const int first = std::rand();
    std::srand(3);
    EXPECT_EQ(pass.Run(3, 20, 10), B_OK);
    EXPECT_TRUE(accessor.Calls().empty());
    EXPECT_EQ(std::rand(), first);
}

// Each row: read of the whole accessible row declared unchanged, four draws a
// pixel of the selection, write of the selection's span.
TEST(TexturePass, AccessesAndChangesOfARow)
{
    RecordingAccessor accessor(10, 3, B_RGB32);
    Pass pass(accessor, BRect(2, 1, 5, 1));
    std::srand(9);
    for (int32 i = 0; i < 4 * 4; ++i)
        std::rand();
    // Columns 2 to 5 are 4 pixels with 4 draws each, so a pass that makes exactly 16 draws leaves
    // this seventeenth value next.
    const int next = std::rand();
    std::srand(9);
    EXPECT_EQ(pass.Run(0, 20, 10), B_OK);
    EXPECT_EQ(std::rand(), next);
    EXPECT_THAT(accessor.Calls(), ElementsAre("AccessBits 0 1 9 1", "BitsNotChanged", "AccessBits 2 1 5 1"));
    EXPECT_THAT(RectTexts(accessor.Changes()), ElementsAre("2 1 5 1"));
}

// Relief offsets and clamping with noise 0 on grey pixels: pattern row k,
// pattern column x mod 4 (absolute column), scaled by depth.
TEST(TexturePass, ReliefAndClamping)
{
    struct Case {
        int32 k;
        int32 x;
        uint8 value;
        uint8 expected;
    };
    // The columns 4 to 7 check the wrap of the pattern: x 6 uses pattern column 2 and x 4 uses
    // column 0.
    const Case cases[] = {
        {2, 6, 100, 60},   // -2 * 20
        {0, 4, 100, 140},  // +2 * 20
        {0, 0, 250, 255},  // 290 clamps
        {2, 2, 10, 0},     // -30 clamps
        {1, 5, 100, 100},  // 0
        {3, 3, 100, 100},  // 0
        {3, 0, 0, 20},     // +1 * 20
        {1, 7, 255, 255},  // 0 at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " x " << c.x);
        // With four rows and the whole bitmap selected, pass k touches row k and no other, so one
        // pixel per case is enough.
        RecordingAccessor accessor(8, 4, B_GRAY8);
        *accessor.Pixel(c.x, c.k) = c.value;
        Pass pass(accessor);
        // Noise 0 cancels the grain whatever is drawn, so the result is exact without setting a
        // seed.
        EXPECT_EQ(pass.Run(c.k, 20, 0), B_OK);
        EXPECT_EQ(*accessor.Pixel(c.x, c.k), c.expected);
    }
}

// The relief column is the bitmap's own column, not the selection's.
TEST(TexturePass, ReliefIsAnchoredToBitmapColumnZero)
{
    RecordingAccessor accessor(8, 1, B_GRAY8);
    accessor.SetRow(0, std::vector<uint8>(8, 100));
    Pass pass(accessor, BRect(3, 0, 6, 0));
    EXPECT_EQ(pass.Run(0, 10, 0), B_OK);
    // Columns 3 to 6 use pattern columns 3, 0, 1 and 2 of row 0, which are +1, +2, +1 and 0, times
    // a depth of 10. Counting from the selection's left edge would give 120, 110, 100, 110
    // instead.
    EXPECT_THAT(accessor.Row(0), ElementsAre(100, 100, 100, 110, 120, 110, 100, 100));
}

// Row 0 of the pattern adds 40, 20, 0 and 20 to the four pixels at depth 20. In the second pixel
// 250 clamps to 255 while 5 becomes 25, so each colour byte clamps by itself. The fourth bytes 77,
// 0, 255 and 9 must come out as they went in.
TEST(TexturePass, ExtraByteIsCarriedThrough)
{
    RecordingAccessor accessor(4, 1, B_RGBA32);
    accessor.SetRow(0, {10, 20, 30, 77, 250, 5, 128, 0, 1, 2, 3, 255, 200, 100, 50, 9});
    Pass pass(accessor);
    EXPECT_EQ(pass.Run(0, 20, 0), B_OK);
    EXPECT_THAT(accessor.Row(0), ElementsAre(50, 60, 70, 77, 255, 25, 148, 0, 1, 2, 3, 255,
                                             220, 120, 70, 9));
}

// One grain value per pixel serves all its colour bytes; its spread is about
// the noise setting and its mean about 0.
TEST(TexturePass, GrainIsGreyAndScaledByNoise)
{
    // The many pixels keep the statistics steady: with a deviation of 10 the mean of 4000 values
    // strays by about 10 / sqrt(4000) = 0.16, well inside the 0.6 allowed below.
    const int32 width = 4000;
    RecordingAccessor accessor(width, 1, B_RGB32);
    accessor.SetRow(0, std::vector<uint8>(size_t(width) * 4, 128));
    Pass pass(accessor);
    std::srand(1234);
    // Depth 0 removes the relief and leaves the grain alone. The start value of 128 is more than
    // twelve deviations from either end, so clamping does not distort the spread.
    EXPECT_EQ(pass.Run(0, 0, 10), B_OK);
    double sum = 0;
    double squares = 0;
    for (int32 x = 0; x < width; ++x) {
        const uint8* p = accessor.Pixel(x, 0);
        ASSERT_EQ(p[0], p[1]);
        ASSERT_EQ(p[1], p[2]);
        ASSERT_EQ(p[3], 128);
        const double n = double(p[0]) - 128;
        sum += n;
        squares += n * n;
    }
    const double mean = sum / width;
    // The variance is the mean of the squares less the square of the mean.
    const double deviation = std::sqrt(squares / width - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.6);
    EXPECT_NEAR(deviation, 10.0, 1.0);
}

// A pixel size of 0.125 is cut to 0 whole bytes, so no data moves and one byte can serve as both
// buffers. The pass still draws 5 * 4 = 20 times and makes the three calls for row 0; row 1
// belongs to pass 1.
TEST(TexturePass, ZeroBytesPerPixelStillMakesEveryCallAndDraw)
{
    RecordingAccessor accessor(5, 2, B_GRAY8);
    accessor.SetPixels(std::vector<uint8>(10, 9));
    RunGeometry geometry;
    ASSERT_TRUE(DeriveRunGeometry(BRect(0, 0, 4, 1), BRect(0, 0, 4, 1), 0.125f, &geometry));
    EXPECT_EQ(geometry.bytes_per_pixel, 0);
    unsigned char buffer[1] = {0};
    std::srand(4);
    for (int32 i = 0; i < 20; ++i)
        std::rand();
    const int next = std::rand();
    std::srand(4);
    EXPECT_EQ(ApplyTexturePass(&accessor, geometry, 0, 20, 10, buffer, buffer), B_OK);
    EXPECT_EQ(std::rand(), next);
    EXPECT_EQ(accessor.Calls().size(), 3u);
    EXPECT_EQ(accessor.Pixels(), std::vector<uint8>(10, 9));
}

TEST(RunGeometry, DerivesLayoutAndEdges)
{
    struct Case {
        float bytesPerPixel;
        int32 bytes;
        bool extra;
        int32 channels;
    };
    // In these cases an even, nonzero byte count has one extra byte, and channels is what remains:
    // 4 gives 3 and 2 gives 1. Sizes below one byte give no channels at all.
    const Case cases[] = {{1, 1, false, 1}, {2, 2, true, 1}, {3, 3, false, 3}, {4, 4, true, 3},
                          {0.125f, 0, false, 0}, {0, 0, false, 0}};
    for (const Case& c : cases) {
        RunGeometry g;
        // The fractional edges show the rounding: the bounds round up so that a partly covered
        // column counts, while the selection's edges go down, 10.5 to 10 and 30.5 to 30. The
        // selection rectangle itself keeps its fractions.
        ASSERT_TRUE(DeriveRunGeometry(BRect(0, 0, 99.5f, 49), BRect(10.5f, 20.5f, 30.5f, 40.5f),
                                      c.bytesPerPixel, &g));
        EXPECT_EQ(g.bytes_per_pixel, c.bytes);
        EXPECT_EQ(g.has_extra, c.extra);
        EXPECT_EQ(g.channels, c.channels);
        EXPECT_EQ(g.width, 101);  // ceil(99.5) + 1
        EXPECT_EQ(g.height, 50);
        EXPECT_EQ(g.left, 10);
        EXPECT_EQ(g.top, 20);
        EXPECT_EQ(g.right, 30);
        EXPECT_EQ(g.bottom, 40);
        EXPECT_EQ(g.selection, BRect(10.5f, 20.5f, 30.5f, 40.5f));
    }
}

} // namespace
