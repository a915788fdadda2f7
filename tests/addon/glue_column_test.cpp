// Column transfer between a bitmap and a packed buffer: bytes per pixel for
// each format, the single access it makes, and what a reporting accessor
// reports afterwards.

#include "BBitmapAccessor.h"
#include "GIMPGlue.h"
#include "glue_doubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// A one-bit pixel has no whole byte, so B_GRAY1 is listed with 0 and the transfer must leave both
// sides alone.
struct Format {
    color_space space;
    int32 bytes;  // whole bytes a pixel moves
};

const Format kFormats[] = {
    {B_RGBA32, 4}, {B_RGB32, 4}, {B_RGB24, 3}, {B_RGB16, 2}, {B_RGB15, 2}, {B_GRAY8, 1}, {B_GRAY1, 0},
};

TEST(ColumnTransfer, MovesWholePixelsOfEachFormat)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(color_space_name(f.space));
        // The test hands the bitmap to the accessor and never deletes it; it uses the pointer only
        // while the accessor lives.
        BBitmap* bitmap = new BBitmap(BRect(0, 0, 7, 5), f.space);
        FillPattern(bitmap);
        BBitmapAccessor accessor(bitmap, nullptr);
        const std::vector<uint8> before = Snapshot(bitmap);

        // Rows 1..4 of column 2, with room to spare after them.
        std::vector<uint8> column(4 * 4 + 8, kUntouched);
        get_col(&accessor, column.data(), 2, 1, 4);
        // The buffer is packed, with row r at r * bytes and no padding between rows. For B_RGB24
        // the four rows fill 12 bytes, and the other 12 of the 24 must still hold the marker.
        for (int32 r = 0; r < 4; ++r)
            for (int32 k = 0; k < f.bytes; ++k)
                EXPECT_EQ(column[size_t(r * f.bytes + k)], PixelOf(bitmap, 2, 1 + r, f.bytes)[k]) << r << "/" << k;
        for (size_t i = size_t(4 * f.bytes); i < column.size(); ++i)
            EXPECT_EQ(column[i], kUntouched) << "byte " << i;
        EXPECT_EQ(Snapshot(bitmap), before);

        // Written back reversed: exactly those pixels change.
        std::vector<uint8> reversed(column.size(), kUntouched);
        // Writing the same bytes back would change nothing and prove nothing, so the order is
        // turned round: bitmap rows 1, 2, 3, 4 receive the old rows 4, 3, 2, 1.
        for (int32 r = 0; r < 4; ++r)
            std::memcpy(&reversed[size_t(r * f.bytes)], &column[size_t((3 - r) * f.bytes)], size_t(f.bytes));
        set_col(&accessor, reversed.data(), 2, 1, 4);
        std::vector<uint8> expected = before;
        for (int32 r = 0; r < 4; ++r)
            for (int32 k = 0; k < f.bytes; ++k)
                expected[size_t((1 + r) * bitmap->BytesPerRow() + 2 * f.bytes + k)] =
                    before[size_t((4 - r) * bitmap->BytesPerRow() + 2 * f.bytes + k)];
        EXPECT_EQ(Snapshot(bitmap), expected);
    }
}

TEST(ColumnTransfer, GetThenSetLeavesTheBitmapAsItWas)
{
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 4, 9), B_RGBA32);
    FillPattern(bitmap);
    const std::vector<uint8> before = Snapshot(bitmap);
    BBitmapAccessor accessor(bitmap, nullptr);
    // Ten rows of 4 bytes fill this exactly; a transfer of more rows or wider pixels would overrun
    // it.
    uint8 column[40];
    for (int32 x = 0; x < 5; ++x) {
        get_col(&accessor, column, x, 0, 9);
        set_col(&accessor, column, x, 0, 9);
    }
    EXPECT_EQ(Snapshot(bitmap), before);
}

TEST(ColumnTransfer, CallsOnTheAccessor)
{
    struct Case {
        const char* name;
        color_space space;
        float bytesPerPixel;  // < 0: the format's own
        int32 first;
        int32 last;
        size_t moved;  // bytes that reach the buffer
    };
    // A range with last before first, or a format with no whole bytes, still makes the full
    // sequence of calls and only moves nothing. A pixel size of 2.5 is cut to 2, so two rows move
    // 4 bytes.
    const Case cases[] = {
        {"three rows of 32 bits", B_RGB32, -1, 2, 4, 12},
        {"one row", B_RGB32, -1, 3, 3, 4},
        {"last before first", B_RGB32, -1, 4, 2, 0},
        {"one-bit pixels", B_GRAY1, -1, 0, 4, 0},
        {"format without a pixel size", color_space(0x7777), -1, 0, 4, 0},
        {"fractional pixel size", B_RGB32, 2.5f, 0, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogAccessor accessor(6, 6, c.space, 24);
        accessor.bytesPerPixel = c.bytesPerPixel;
        for (size_t i = 0; i < accessor.memory.size(); ++i)
            accessor.memory[i] = uint8(i + 1);
        std::vector<uint8> column(32, kUntouched);
        get_col(&accessor, column.data(), 1, c.first, c.last);
        const std::string area = "AccessBits 1," + std::to_string(c.first) + ",1," + std::to_string(c.last);
        // A read ends with BitsNotChanged. The write checked further down lacks that call, which
        // is what marks its area as changed.
        EXPECT_EQ(accessor.log, (std::vector<std::string>{"BytesPerPixel", area, "BitsNotChanged"}));
        size_t moved = 0;
        // The count stops at the first marker byte, so it is right only while no copied byte
        // equals kUntouched.
        while (moved < column.size() && column[moved] != kUntouched)
            ++moved;
        EXPECT_EQ(moved, c.moved);

        accessor.log.clear();
        const std::vector<uint8> before = accessor.memory;
        // The bytes in the rows used here were filled with values of at most 104, so 0xAB (171)
        // differs from each of them and the number of changed bytes equals the number written.
        std::vector<uint8> source(32, 0xAB);
        set_col(&accessor, source.data(), 1, c.first, c.last);
        EXPECT_EQ(accessor.log, (std::vector<std::string>{"BytesPerPixel", area}));
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != accessor.memory[i];
        EXPECT_EQ(changed, c.moved);
    }
}

TEST(ColumnTransfer, OnlyTheWriteIsReported)
{
    // The list is declared outside the inner block because the accessor still adds to it while
    // being destroyed.
    std::vector<BMessage> notices;
    {
        BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 9, 9), B_RGB32), nullptr);
        accessor.SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &notices));
        uint8 column[40];
        get_col(&accessor, column, 3, 0, 9);
        get_col(&accessor, column, 4, 0, 9);
        EXPECT_TRUE(notices.empty());
        set_col(&accessor, column, 5, 2, 6);
        EXPECT_TRUE(notices.empty());  // reported when the access closes
        // Opening this access closes the write before it, and only then does the notice for column
        // 5, rows 2 to 6, arrive. The read itself adds none.
        get_col(&accessor, column, 6, 0, 9);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(Describe(RectField(notices[0])), "5,2,5,6");
        set_col(&accessor, column, 7, 0, 3);
    }
    ASSERT_EQ(notices.size(), 2u);  // the last write, at destruction
    EXPECT_EQ(Describe(RectField(notices[1])), "7,0,7,3");
}

} // namespace
