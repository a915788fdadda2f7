// BBitmap: row layout for every format, invalid requests that must not
// allocate, explicit strides, and the huge-page placement of large bitmaps.

#include <interface/Bitmap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A format, a width in pixels and the row length expected for them. For example, B_RGB24 at width
// 5 needs 15 bytes and is padded to 16, B_RGB15 at width 5 needs 10 and gets 12, and B_GRAY1 at
// width 33 needs 5 and gets 8.
struct LayoutCase {
    color_space space;
    int32 width;
    int32 bytesPerRow;
};

// Rows padded to a multiple of 4 bytes; 24-bit formats take 3 bytes a pixel
// and 1-bit rows are rows of bits.
const LayoutCase kLayouts[] = {
    {B_RGB32, 1, 4},       {B_RGB32, 3, 12},     {B_RGBA32, 7, 28},   {B_RGB32_BIG, 2, 8},
    {B_RGBA32_BIG, 5, 20}, {B_RGB24, 1, 4},      {B_RGB24, 4, 12},    {B_RGB24, 5, 16},
    {B_RGB24_BIG, 3, 12},  {B_RGB24_BIG, 7, 24}, {B_GRAY8, 1, 4},     {B_GRAY8, 5, 8},
    {B_CMAP8, 8, 8},       {B_RGB16, 3, 8},      {B_RGB16_BIG, 2, 4}, {B_RGB15, 5, 12},
    {B_RGBA15, 1, 4},      {B_RGB15_BIG, 4, 8},  {B_RGBA15_BIG, 6, 12}, {B_GRAY1, 1, 4},
    {B_GRAY1, 32, 4},      {B_GRAY1, 33, 8},     {B_GRAY1, 100, 16},
};

TEST(BitmapTest, RowsArePaddedToFourBytesInEveryFormat)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(testing::Message() << color_space_name(c.space) << " width " << c.width);
        const int32 height = 3;
        // Edges are inclusive, so a bitmap of width w ends at w - 1.
        BBitmap bitmap(BRect(0, 0, float(c.width - 1), float(height - 1)), c.space);
        ASSERT_TRUE(bitmap.IsValid());
        EXPECT_EQ(bitmap.InitCheck(), B_OK);
        EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow);
        EXPECT_EQ(bitmap.BitsLength(), c.bytesPerRow * height);
        EXPECT_EQ(bitmap.BitsLength64(), int64(c.bytesPerRow) * height);
        EXPECT_EQ(bitmap.ColorSpace(), c.space);
        EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, float(c.width - 1), float(height - 1)));
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), height);
        // Every byte is there (the sanitizer build checks) and starts zeroed.
        auto* bytes = static_cast<uint8*>(bitmap.Bits());
        for (int32 i = 0; i < bitmap.BitsLength(); ++i) {
            // ASSERT leaves at the first wrong byte instead of reporting each one.
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
            bytes[i] = 0xab;
        }
    }
}

TEST(BitmapTest, OriginNeedNotBeZero)
{
    // Width is 4 - (-5) + 1 = 10 and height 11 - 10 + 1 = 2, so a row takes 10 * 4 = 40 bytes.
    BBitmap bitmap(BRect(-5, 10, 4, 11), B_RGBA32);
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.Width(), 10);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.BytesPerRow(), 40);
}

TEST(BitmapTest, ClearToWhiteFillsEveryByte)
{
    BBitmap bitmap(BRect(0, 0, 4, 2), B_BITMAP_CLEAR_TO_WHITE, B_RGB24);
    ASSERT_TRUE(bitmap.IsValid());
    const auto* bytes = static_cast<const uint8*>(bitmap.Bits());
    // Five 24-bit pixels take 15 bytes and the row 16, so the 48 bytes checked include one byte of
    // padding in each of the three rows.
    for (int32 i = 0; i < bitmap.BitsLength(); ++i)
        ASSERT_EQ(bytes[i], 0xff) << "byte " << i;
}

// A request that must be refused. bytesPerRow goes to the constructor as it is, and
// B_ANY_BYTES_PER_ROW leaves the choice to the bitmap.
struct InvalidCase {
    const char* name;
    BRect bounds;
    color_space space;
    int32 bytesPerRow;
};

// None of these may allocate: in the sanitizer build an attempt at the huge
// sizes would itself end the test with an allocation-size report.
TEST(BitmapTest, InvalidRequestsGiveAnInvalidBitmap)
{
    // Converting NaN, infinity or 3e9 to int32 is undefined, so such bounds have to be caught
    // before a cast. Other rows have sides that fit while the product does not: 100000 * 100000 *
    // 4 is 40,000,000,000 bytes. A stride of 39 is one byte short of the 10 * 4 that the row
    // needs.
    const InvalidCase cases[] = {
        {"default (empty) bounds", BRect(), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"zero width", BRect(0, 0, -1, 9), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"zero height", BRect(0, 0, 9, -1), B_RGB32, B_ANY_BYTES_PER_ROW},
        {"inverted", BRect(10, 10, 0, 0), B_GRAY8, B_ANY_BYTES_PER_ROW},
        {"nan edge", BRect(0, 0, kNaN, 9), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"nan everywhere", BRect(kNaN, kNaN, kNaN, kNaN), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"infinite", BRect(0, 0, kInf, 9), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"negative infinite", BRect(-kInf, 0, 9, 9), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"100000 x 100000 32-bit", BRect(0, 0, 99999, 99999), B_RGBA32, B_ANY_BYTES_PER_ROW},
        {"past int32 wide", BRect(0, 0, 3e9f, 0), B_GRAY8, B_ANY_BYTES_PER_ROW},
        {"past int32 both ways", BRect(-3e9f, -3e9f, 3e9f, 3e9f), B_GRAY1, B_ANY_BYTES_PER_ROW},
        {"1-bit absurd", BRect(0, 0, 16000000, 16000000), B_GRAY1, B_ANY_BYTES_PER_ROW},
        {"unknown format", BRect(0, 0, 9, 9), color_space(0x9999), B_ANY_BYTES_PER_ROW},
        {"no format", BRect(0, 0, 9, 9), B_NO_COLOR_SPACE, B_ANY_BYTES_PER_ROW},
        {"stride below the row", BRect(0, 0, 9, 9), B_RGBA32, 39},
        {"zero stride", BRect(0, 0, 9, 9), B_RGBA32, 0},
        {"negative stride", BRect(0, 0, 9, 9), B_RGBA32, -8},
        {"stride times height too large", BRect(0, 0, 9, 99999), B_RGBA32, 0x7ffffff0},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        BBitmap bitmap(c.bounds, 0, c.space, c.bytesPerRow);
        EXPECT_FALSE(bitmap.IsValid());
        EXPECT_NE(bitmap.InitCheck(), B_OK);
        // Null bits go with zero lengths, so a loop over BitsLength does nothing on an invalid
        // bitmap.
        EXPECT_EQ(bitmap.Bits(), nullptr);
        EXPECT_EQ(bitmap.BitsLength(), 0);
        EXPECT_EQ(bitmap.BitsLength64(), 0);
        EXPECT_FALSE(bitmap.HugePages());
    }
}

TEST(BitmapTest, ExplicitStrideIsKept)
{
    // A 32-bit bitmap with a 40-byte stride: pixel (3, 2) is 92 bytes in.
    BBitmap bitmap(BRect(0, 0, 5, 3), 0, B_RGBA32, 40);
    ASSERT_TRUE(bitmap.IsValid());
    // Six pixels need only 24 bytes, so each row carries 16 bytes of padding, and the four rows
    // make 160.
    EXPECT_EQ(bitmap.BytesPerRow(), 40);
    EXPECT_EQ(bitmap.BitsLength(), 160);
    auto* bytes = static_cast<uint8*>(bitmap.Bits());
    bytes[bitmap.BitsLength() - 1] = 1;  // the padding of the last row exists too

    // Ten pixels of 3 bytes make 30, which is not a multiple of 4. A stride given by the caller is
    // not rounded up.
    BBitmap exact(BRect(0, 0, 9, 1), 0, B_RGB24, 30);  // no padding asked for
    ASSERT_TRUE(exact.IsValid());
    EXPECT_EQ(exact.BytesPerRow(), 30);
    EXPECT_EQ(exact.BitsLength(), 60);
}

TEST(BitmapTest, LargeBitmapsAreAlignedAndAdvisedForHugePages)
{
    constexpr uintptr_t kTwoMiB = uintptr_t(2) << 20;
    // 48,000,000 bytes, which spans many 2 MiB pages.
    BBitmap large(BRect(0, 0, 3999, 2999), B_RGBA32);
    ASSERT_TRUE(large.IsValid());
    EXPECT_EQ(large.BitsLength(), 4000 * 4 * 3000);
    // A 2 MiB huge page can only back memory that starts on a 2 MiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large.Bits()) % kTwoMiB, 0u);
    EXPECT_TRUE(large.HugePages());
    static_cast<uint8*>(large.Bits())[large.BitsLength() - 1] = 7;

    // Same size as before, so the flag alone accounts for the different answer.
    BBitmap plain(BRect(0, 0, 3999, 2999), B_BITMAP_NO_HUGE_PAGES, B_RGBA32);
    ASSERT_TRUE(plain.IsValid());
    EXPECT_FALSE(plain.HugePages());

    // 16 * 16 * 4 = 1024 bytes, far less than one huge page.
    BBitmap small(BRect(0, 0, 15, 15), B_RGBA32);
    ASSERT_TRUE(small.IsValid());
    EXPECT_FALSE(small.HugePages());
}

// The pages of a new bitmap resident now, out of its length's.
size_t ResidentPages(const BBitmap& bitmap, size_t* pages)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // mincore takes only a page-aligned address, so start is rounded down to the page holding the
    // first byte, and length grows by the same amount.
    const uintptr_t start = reinterpret_cast<uintptr_t>(bitmap.Bits()) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(bitmap.Bits()) + size_t(bitmap.BitsLength64()) - start;
    // mincore writes one byte per page, and a partly used last page counts too, hence the rounding
    // up.
    std::vector<unsigned char> in((length + page - 1) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(start), length, in.data()), 0);
    *pages = in.size();
    size_t resident = 0;
    // Only the lowest bit of each byte says whether the page is resident; the others are not
    // defined.
    for (unsigned char c : in)
        resident += c & 1;
    return resident;
}

// A picture read from a file that ends early takes no more memory than its
// rows that came: a new bitmap is zero without a page of it touched.
TEST(BitmapTest, ANewBitmapTakesNoMemoryUntilWritten)
{
    // Both kinds of placement must leave the pages untouched.
    for (uint32 flags : {uint32(0), uint32(B_BITMAP_NO_HUGE_PAGES)}) {
        SCOPED_TRACE(flags);
        BBitmap bitmap(BRect(0, 0, 4095, 4095), flags, B_RGBA32);  // 64 MiB
        ASSERT_TRUE(bitmap.IsValid());
        size_t pages = 0;
        // Measured before the reads below, since reading a page can itself make it resident. With
        // 4096-byte pages there are 16384 of them, and fewer than 1024 may be resident.
        const size_t resident = ResidentPages(bitmap, &pages);
        EXPECT_LT(resident, pages / 16);
        auto* bytes = static_cast<uint8*>(bitmap.Bits());
        const int64 length = bitmap.BitsLength64();
        for (int64 at : {int64(0), length / 3, length - 1})
            EXPECT_EQ(bytes[at], 0) << at;
        bytes[length / 2] = 1;
        EXPECT_EQ(bytes[length / 2], 1);
    }
}

TEST(BitmapTest, DeletedThroughTheBase)
{
    // Counts runs of its destructor. The override compiles only while the destructor of BBitmap is
    // virtual, which deleting through a base pointer needs.
    struct Tagged : BBitmap {
        Tagged(int* destroyed) : BBitmap(BRect(0, 0, 1, 1), B_GRAY8), fDestroyed(destroyed) {}
        ~Tagged() override { ++*fDestroyed; }
        int* fDestroyed;
    };
    // Declared before owned, so that it outlives the object that holds a pointer to it.
    int destroyed = 0;
    std::unique_ptr<BBitmap> owned(new Tagged(&destroyed));
    owned.reset();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
