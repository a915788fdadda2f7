// GIMPImage's transfers between its bitmap and caller buffers: clipping of
// blocks, negative fixed coordinates, pixel sizes, Copy, and which transfers
// leave a change for the accessor to report.

#include "BBitmapAccessor.h"
#include "GIMPGlue.h"
#include "glue_doubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using glue_test::Describe;
using glue_test::FillPattern;
using glue_test::LogAccessor;
using glue_test::PixelOf;
using glue_test::RecordingInvoker;
using glue_test::RectField;
using glue_test::Snapshot;
using glue_test::kUntouched;

namespace {

// Compares transfers with a plain pixel-by-pixel model: bitmaps get a known pattern, their bytes
// are copied, the transfer runs, and bitmap or buffer is checked against the prediction, including
// bytes that must stay as they were. The logging accessor serves where the order of accessor calls
// matters, and recording invokers where change notices do. A notice goes out at the next access or
// when the accessor is destroyed, so the tests bring about one or the other before looking. The
// predicate here counts a rectangle's edges as inside, as BRect does.
bool Inside(BRect r, int32 x, int32 y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// One block to transfer, in the bitmap's coordinates even when a section is exposed. The pixel
// size must agree with the colour space, since the tests use it to size buffers and to find
// pixels.
struct Block {
    const char* name;
    color_space space;
    int32 bpp;
    bool sectioned;  // the accessor exposes (2, 1, 5, 4) only
    int32 x, y, width, height;
};

// An 8 x 6 bitmap; blocks that overhang it on each side, lie outside it, or
// are empty.
const Block kBlocks[] = {
    {"4 x 3 at (-2, -1)", B_RGB32, 4, false, -2, -1, 4, 3},
    {"inside", B_RGB32, 4, false, 1, 2, 3, 2},
    {"over the far corner", B_RGBA32, 4, false, 6, 4, 4, 3},
    {"larger than the bitmap", B_RGB32, 4, false, -1, -2, 10, 9},
    {"wholly left of it", B_RGB32, 4, false, -6, 0, 3, 2},
    {"wholly below it", B_RGB32, 4, false, 0, 7, 2, 2},
    {"zero width", B_RGB32, 4, false, 1, 1, 0, 3},
    {"zero height", B_RGB32, 4, false, 1, 1, 3, 0},
    {"grey, overhanging left", B_GRAY8, 1, false, -3, 2, 5, 2},
    {"16-bit, overhanging right", B_RGB16, 2, false, 5, 0, 5, 2},
    {"24-bit, overhanging top", B_RGB24, 3, false, 2, -2, 3, 4},
    {"section: clipped to it", B_RGB32, 4, true, 0, 0, 4, 3},
    {"section: inside it", B_RGB32, 4, true, 3, 2, 2, 2},
};

TEST(ImageBlocks, GetRectMovesOnlyThePartInside)
{
    for (const Block& b : kBlocks) {
        SCOPED_TRACE(b.name);
        BBitmap* bitmap = new BBitmap(BRect(0, 0, 7, 5), b.space);
        FillPattern(bitmap);
        const BRect section(2, 1, 5, 4);
        BBitmapAccessor accessor(bitmap, b.sectioned ? &section : nullptr);
        // The model clips to what the accessor exposes, so a sectioned case must also leave out
        // pixels that the bitmap has but the section does not.
        const BRect bounds = accessor.Bounds();
        GIMPImage image(&accessor, false);
        const size_t size = size_t(b.width * b.height * b.bpp);
        // Sixteen spare bytes after the block catch a transfer that runs too far.
        std::vector<uint8> buffer(size + 16, kUntouched);
        const std::vector<uint8> before = Snapshot(bitmap);
        image.GetRect(buffer.data(), b.x, b.y, b.width, b.height);
        for (int32 j = 0; j < b.height; ++j)
            for (int32 i = 0; i < b.width; ++i)
                for (int32 k = 0; k < b.bpp; ++k) {
                    // The buffer is packed by the requested width, and clipping does not shift
                    // pixels in it. For 4 x 3 at (-2, -1), bitmap pixel (0, 0) belongs to buffer
                    // pixel (2, 1), at byte (1 * 4 + 2) * 4 = 24.
                    const uint8 got = buffer[size_t((j * b.width + i) * b.bpp + k)];
                    const int32 bx = b.x + i, by = b.y + j;
                    const uint8 want = Inside(bounds, bx, by) ? PixelOf(bitmap, bx, by, b.bpp)[k] : kUntouched;
                    ASSERT_EQ(got, want) << "buffer pixel " << i << "," << j << " byte " << k;
                }
        for (size_t i = size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kUntouched) << "past the block, byte " << i;
        // Reading must leave the bitmap as it was, padding bytes included.
        EXPECT_EQ(Snapshot(bitmap), before);
    }
}

TEST(ImageBlocks, SetRectWritesOnlyThePartInside)
{
    for (const Block& b : kBlocks) {
        SCOPED_TRACE(b.name);
        BBitmap* bitmap = new BBitmap(BRect(0, 0, 7, 5), b.space);
        FillPattern(bitmap);
        const BRect section(2, 1, 5, 4);
        BBitmapAccessor accessor(bitmap, b.sectioned ? &section : nullptr);
        const BRect bounds = accessor.Bounds();
        GIMPImage image(&accessor, false);
        // For the two empty blocks this has no bytes at all, so SetRect must not read from it.
        std::vector<uint8> buffer(size_t(b.width * b.height * b.bpp));
        // Runs from 0x80 upward and wraps after 256 bytes, which the 360-byte block, 10 x 9 pixels
        // of 4 bytes, does reach.
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = uint8(0x80 + i);
        const std::vector<uint8> before = Snapshot(bitmap);
        image.SetRect(buffer.data(), b.x, b.y, b.width, b.height);

        std::vector<uint8> expected = before;
        for (int32 j = 0; j < b.height; ++j)
            for (int32 i = 0; i < b.width; ++i) {
                const int32 bx = b.x + i, by = b.y + j;
                if (!Inside(bounds, bx, by))
                    continue;
                // The bitmap side steps by BytesPerRow, which may include padding, while the
                // buffer side steps by the block's own width.
                std::memcpy(&expected[size_t(by * bitmap->BytesPerRow() + bx * b.bpp)],
                            &buffer[size_t((j * b.width + i) * b.bpp)], size_t(b.bpp));
            }
        EXPECT_EQ(Snapshot(bitmap), expected);
    }
}

TEST(ImageBlocks, OneAccessForTheClippedBlock)
{
    // Covers (0, 0) to (5, 4). Getting 4 x 3 at (-2, -1) ends at (1, 1), so the access is 0,0,1,1;
    // setting 4 x 3 at (4, 3) would end at (7, 5) and is cut to 5,4.
    LogAccessor accessor(6, 5, B_RGB32, 24);
    GIMPImage image(&accessor, false);
    // Large enough for the biggest block here, 4 x 3 pixels of 4 bytes, or 48 bytes. Its contents
    // do not matter, since just the log is compared.
    uint8 buffer[64];
    const struct {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> log;
    } cases[] = {
        {"get, clipped", [&] { image.GetRect(buffer, -2, -1, 4, 3); },
         {"AccessBits 0,0,1,1", "BytesPerPixel", "BitsNotChanged"}},
        {"set, clipped", [&] { image.SetRect(buffer, 4, 3, 4, 3); }, {"AccessBits 4,3,5,4", "BytesPerPixel"}},
        {"get, zero width", [&] { image.GetRect(buffer, 1, 1, 0, 2); }, {"AccessBits 1,1,0,2", "BytesPerPixel", "BitsNotChanged"}},
        {"set, zero height", [&] { image.SetRect(buffer, 1, 1, 2, 0); }, {"AccessBits 1,1,2,0", "BytesPerPixel"}},
    };
    for (const auto& c : cases) {
        // Drops the pixel size query made by the image's construction and the entries of the case
        // before.
        accessor.log.clear();
        c.call();
        // Empty blocks still make their access, with a rectangle whose far edge lies before the
        // near one: width 0 at column 1 ends at column 0. Reads withdraw the access with
        // BitsNotChanged, writes do not.
        EXPECT_EQ(accessor.log, c.log) << c.name;
    }
}

TEST(ImageRuns, NegativeRowAndColumnReadFromZero)
{
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 5, 4), B_RGB32);
    FillPattern(bitmap);
    BBitmapAccessor accessor(bitmap, nullptr);
    GIMPImage image(&accessor, false);

    uint8 row[4 * 3 + 4];
    std::memset(row, kUntouched, sizeof row);
    // Row -5 is read as row 0 while the start column and the width are used as given. This differs
    // from the blocks, which leave outside pixels untouched.
    image.GetRow(row, 1, -5, 3);
    EXPECT_EQ(0, std::memcmp(row, PixelOf(bitmap, 1, 0, 4), 12));
    EXPECT_EQ(row[12], kUntouched);

    uint8 column[4 * 4 + 4];
    std::memset(column, kUntouched, sizeof column);
    // Column -3 is read as column 0. Rows 1 to 4 reach exactly the last row, so the call needs no
    // clipping.
    image.GetCol(column, -3, 1, 4);
    for (int32 r = 0; r < 4; ++r)
        EXPECT_EQ(0, std::memcmp(&column[r * 4], PixelOf(bitmap, 0, 1 + r, 4), 4)) << r;
    EXPECT_EQ(column[16], kUntouched);
}

TEST(ImageRuns, PixelSizes)
{
    const struct {
        color_space space;
        int32 bpp;
    } formats[] = {{B_GRAY8, 1}, {B_RGB16, 2}, {B_RGB24, 3}, {B_RGBA32, 4}};
    for (const auto& f : formats) {
        SCOPED_TRACE(color_space_name(f.space));
        // Seven columns and six rows, so the row read below, columns 3 to 6, ends at the last
        // pixel.
        BBitmap* bitmap = new BBitmap(BRect(0, 0, 6, 5), f.space);
        FillPattern(bitmap);
        BBitmapAccessor accessor(bitmap, nullptr);
        GIMPImage image(&accessor, false);
        const std::vector<uint8> before = Snapshot(bitmap);

        // Column 2, rows 1..3: exactly three pixels move, nothing past them.
        std::vector<uint8> column(size_t(3 * f.bpp) + 8, kUntouched);
        image.GetCol(column.data(), 2, 1, 3);
        for (int32 r = 0; r < 3; ++r)
            EXPECT_EQ(0, std::memcmp(&column[size_t(r * f.bpp)], PixelOf(bitmap, 2, 1 + r, f.bpp), size_t(f.bpp)));
        EXPECT_EQ(column[size_t(3 * f.bpp)], kUntouched);

        // Row 4, columns 3..6.
        std::vector<uint8> row(size_t(4 * f.bpp) + 8, kUntouched);
        image.GetRow(row.data(), 3, 4, 4);
        EXPECT_EQ(0, std::memcmp(row.data(), PixelOf(bitmap, 3, 4, f.bpp), size_t(4 * f.bpp)));
        EXPECT_EQ(row[size_t(4 * f.bpp)], kUntouched);
        // Checked before the writes, since this is where a read that altered the bitmap would
        // show.
        EXPECT_EQ(Snapshot(bitmap), before);

        // Writing them back elsewhere changes exactly their pixels.
        image.SetCol(column.data(), 5, 0, 3);
        image.CopyRow(row.data(), 0, 0, 4);
        std::vector<uint8> expected = before;
        const int32 stride = bitmap->BytesPerRow();
        // The saved column is packed, one pixel after another, while its places in the bitmap are
        // a whole row apart.
        for (int32 r = 0; r < 3; ++r)
            std::memcpy(&expected[size_t(r * stride + 5 * f.bpp)], &column[size_t(r * f.bpp)], size_t(f.bpp));
        std::memcpy(&expected[0], row.data(), size_t(4 * f.bpp));
        EXPECT_EQ(Snapshot(bitmap), expected);
    }
}

TEST(ImageRuns, ColumnOfZeroByteFormatMovesNothing)
{
    // Stands for a format whose pixel size comes out as 0, so there is nothing to move for any
    // row.
    LogAccessor accessor(4, 4, color_space(0x7777), 16);
    GIMPImage image(&accessor, false);
    accessor.log.clear();  // construction asks for the pixel size
    uint8 column[8];
    std::memset(column, kUntouched, sizeof column);
    image.GetCol(column, 1, 0, 4);
    for (uint8 byte : column)
        EXPECT_EQ(byte, kUntouched);
    // The access is still made and withdrawn even though no bytes move. The pixel size is asked
    // for before the access here, the reverse of the order for blocks.
    EXPECT_EQ(accessor.log, (std::vector<std::string>{"BytesPerPixel", "AccessBits 1,0,1,3", "BitsNotChanged"}));
}

TEST(ImageCopy, RowsFromTheSourceToTheSamePlace)
{
    BBitmap* from = new BBitmap(BRect(0, 0, 5, 4), B_RGB32);
    FillPattern(from);
    BBitmap* to = new BBitmap(BRect(0, 0, 5, 4), B_RGB32);
    std::vector<BMessage> sourceNotices, targetNotices;
    std::vector<uint8> fromBefore = Snapshot(from);
    {
        BBitmapAccessor sourceAccessor(from, nullptr);
        // Without this the accessor would delete its bitmap at the end of the inner scope, before
        // the bytes are compared; the test deletes both bitmaps itself at its end.
        sourceAccessor.SetDispose(false);
        sourceAccessor.SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &sourceNotices));
        BBitmapAccessor targetAccessor(to, nullptr);
        targetAccessor.SetDispose(false);
        // The notice for the last row is sent when this accessor is destroyed, so the inner scope
        // has to end before the notices are counted.
        targetAccessor.SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &targetNotices));
        GIMPImage source(&sourceAccessor, false);
        GIMPImage target(&targetAccessor, false);
        target.Copy(&source, BRect(1, 1, 3, 3));
    }
    std::vector<uint8> expected(size_t(to->BitsLength()), 0);
    // Columns 1 to 3 start at byte 4 and take 12 bytes. The rest of the target stays zero.
    for (int32 y = 1; y <= 3; ++y)
        std::memcpy(&expected[size_t(y * to->BytesPerRow() + 4)], PixelOf(from, 1, y, 4), 12);
    EXPECT_EQ(Snapshot(to), expected);
    EXPECT_EQ(Snapshot(from), fromBefore);
    // The source's reads are no changes; the target reports each copied row.
    EXPECT_TRUE(sourceNotices.empty());
    // One notice a row rather than one for the whole rectangle, because rows are copied one at a
    // time.
    ASSERT_EQ(targetNotices.size(), 3u);
    for (int32 y = 1; y <= 3; ++y)
        EXPECT_EQ(Describe(RectField(targetNotices[size_t(y - 1)])), "1," + std::to_string(y) + ",3," + std::to_string(y));
    delete from;
    delete to;
}

TEST(ImageCopy, CallOrderAndAnEmptyRectangle)
{
    LogAccessor from(4, 4, B_RGB32, 16);
    LogAccessor to(4, 4, B_RGB32, 16);
    GIMPImage source(&from, false);
    GIMPImage target(&to, false);
    from.log.clear();  // construction asks for the pixel size
    to.log.clear();
    // The bottom lies above the top, so there are no rows and neither accessor is touched.
    target.Copy(&source, BRect(0, 3, 3, 2));
    EXPECT_TRUE(from.log.empty());
    EXPECT_TRUE(to.log.empty());

    target.Copy(&source, BRect(1, 0, 2, 1));
    // The source is accessed and withdrawn for one row before the next begins. Its pixel size is
    // not asked for; the target's log shows that the size comes from there.
    EXPECT_EQ(from.log, (std::vector<std::string>{"AccessBits 1,0,2,0", "BitsNotChanged", "AccessBits 1,1,2,1",
                                                  "BitsNotChanged"}));
    EXPECT_EQ(to.log, (std::vector<std::string>{"AccessBits 1,0,2,0", "BytesPerPixel", "AccessBits 1,1,2,1",
                                                "BytesPerPixel"}));
}

TEST(ImagePending, WhichTransfersLeaveAChange)
{
    // The largest transfer below is 3 x 2 pixels of 4 bytes, 24 bytes, so this leaves ample room.
    uint8 buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    // The rectangles are inclusive and already clipped: setting 3 x 2 at (-1, 1) reports 0,1,1,2.
    // The scanline call takes its row first, so 4, 1, 3 reports row 4, columns 1 to 3.
    const struct {
        const char* name;
        std::function<void(GIMPImage&)> call;
        const char* reported;  // at the next access; null: nothing
    } cases[] = {
        {"GetRect", [&](GIMPImage& i) { i.GetRect(buffer, -1, 1, 3, 2); }, nullptr},
        {"SetRect", [&](GIMPImage& i) { i.SetRect(buffer, -1, 1, 3, 2); }, "0,1,1,2"},
        {"GetRow", [&](GIMPImage& i) { i.GetRow(buffer, 1, 2, 4); }, nullptr},
        {"CopyRow", [&](GIMPImage& i) { i.CopyRow(buffer, 1, 2, 4); }, "1,2,4,2"},
        {"GetCol", [&](GIMPImage& i) { i.GetCol(buffer, 3, 0, 5); }, nullptr},
        {"SetCol", [&](GIMPImage& i) { i.SetCol(buffer, 3, 0, 5); }, "3,0,3,4"},
        {"gimp_image_data", [&](GIMPImage& i) { gimp_image_data(&i); }, "0,0,5,4"},
        {"gimp_image_scanline", [&](GIMPImage& i) { gimp_image_scanline(&i, 4, 1, 3); }, "1,4,3,4"},
    };
    for (const auto& c : cases) {
        std::vector<BMessage> notices;
        // A new accessor for each case, so that a pending change cannot carry over from one
        // transfer to the next.
        BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 5, 4), B_RGB32), nullptr);
        accessor.SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &notices));
        GIMPImage image(&accessor, false);
        c.call(image);
        int32 stride = 0;
        // An unrelated access that makes the accessor report whatever the transfer left pending.
        accessor.AccessBits(BRect(0, 0, 0, 0), &stride);
        // Withdraws that probing access, so that it leaves no change of its own behind.
        accessor.BitsNotChanged();
        if (c.reported) {
            ASSERT_EQ(notices.size(), 1u) << c.name;
            EXPECT_EQ(Describe(RectField(notices[0])), c.reported) << c.name;
        } else {
            EXPECT_TRUE(notices.empty()) << c.name;
        }
    }
}

} // namespace
