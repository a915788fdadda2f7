// The image service's codes, queries, colours and the making and freeing of
// images over the run's accessors.

#include "BBitmapAccessor.h"
#include "GIMPGlue.h"
#include "glue_doubles.h"

#include <gtest/gtest.h>

#include <memory>

using glue_test::Describe;
using glue_test::LogAccessor;
using glue_test::RecordingInvoker;
using glue_test::RectField;

namespace {

// Checks the image functions through two kinds of accessor: real ones over bitmaps, where memory,
// ownership and notices matter, and logging ones, where unusual bounds or a refusal are needed.
// The fixture starts a run over a 100 x 50 source, and a test that needs another source or a
// destination calls gimp_init_glue again, which replaces the run's pointers. Images are wrapped
// around an accessor by the test, made by gimp_new_image over the run's destination, or made by
// gimp_temp_image over a bitmap of their own. The bitmap class here counts deletions through a
// counter that must outlive it.
class CountedBitmap : public BBitmap {
public:
    CountedBitmap(BRect bounds, color_space space, int* deleted) : BBitmap(bounds, space), deleted_(deleted) {}
    ~CountedBitmap() override { ++*deleted_; }

private:
    int* deleted_;
};

// Each test starts a run over a 32-bit source; the destination is the test's.
class ImageService : public testing::Test {
protected:
    void SetUp() override { gimp_init_glue(&source, nullptr, nullptr); }
    // Accessors local to a test body are already destroyed at this point, so the shutdown may drop
    // the run's pointers but must not use them.
    void TearDown() override { gimp_shutdown_glue(); }

    BBitmapAccessor source{new BBitmap(BRect(0, 0, 99, 49), B_RGB32), nullptr};
};

TEST_F(ImageService, MapColorSpace)
{
    const struct {
        ImageType type;
        // The spaces are spelled as numbers to pin the values themselves. Unknown types, negative
        // or large, give 0, while -1 gives 8 here because the fixture's source is B_RGB32.
        uint32 space;
    } cases[] = {{0, 8}, {1, 2}, {2, 4}, {3, 0x2008}, {4, 0}, {5, 0}, {-2, 0}, {1000, 0}, {-1, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(uint32(MapColorSpace(c.type)), c.space) << c.type;

    // -1 asks the source of the run at the time of the call.
    BBitmapAccessor grey(new BBitmap(BRect(0, 0, 3, 3), B_GRAY8), nullptr);
    // A second start without a shutdown in between replaces the source, so -1 now resolves to
    // grey.
    gimp_init_glue(&grey, nullptr, nullptr);
    EXPECT_EQ(MapColorSpace(-1), B_GRAY8);
}

TEST_F(ImageService, TypeAndChannelsByFormat)
{
    // Type 5 with no channels is the answer for formats outside 8-bit grey and little-endian
    // 32-bit colour, the big-endian 32-bit ones included.
    const struct {
        color_space space;
        int32 type;
        int32 channels;
    } cases[] = {
        {B_GRAY8, 1, 1},      {B_RGB32, 3, 4},     {B_RGBA32, 3, 4},     {B_CMAP8, 5, 0},
        {B_RGB16, 5, 0},      {B_RGB15, 5, 0},     {B_RGB24, 5, 0},      {B_RGB24_BIG, 5, 0},
        {B_RGB32_BIG, 5, 0},  {B_RGBA32_BIG, 5, 0}, {B_GRAY1, 5, 0},
    };
    for (const auto& c : cases) {
        BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 3, 3), c.space), nullptr);
        // With false the image borrows the accessor and does not delete it, which a local accessor
        // requires.
        GIMPImage image(&accessor, false);
        EXPECT_EQ(gimp_image_type(&image), c.type) << color_space_name(c.space);
        EXPECT_EQ(gimp_image_channels(&image), c.channels) << color_space_name(c.space);
    }
    // The two mappings are not inverse: 32-bit RGB comes back with alpha.
    GIMPImage image(&source, false);
    EXPECT_EQ(MapColorSpace(gimp_image_type(&image)), B_RGBA32);
}

TEST_F(ImageService, WidthAndHeightFromBounds)
{
    // For the fractional case the width is 10.2 - 0.5 = 9.7, cut to 9, plus 1 = 10, and the height
    // is 3.9, cut to 3, plus 1 = 4. The empty rectangle gives -1 + 1 = 0.
    const struct {
        BRect bounds;
        int32 width;
        int32 height;
    } cases[] = {
        {BRect(0, 0, 99, 49), 100, 50},
        {BRect(5, 5, 9, 9), 5, 5},
        {BRect(0.5f, 0, 10.2f, 3.9f), 10, 4},  // the difference truncated, then one added
        {BRect(0, 0, -1, -1), 0, 0},
    };
    for (const auto& c : cases) {
        // Its one pixel of memory does not matter, since width and height are worked out from the
        // bounds that are replaced next.
        LogAccessor accessor(1, 1, B_RGB32, 4);
        accessor.bounds = c.bounds;
        GIMPImage image(&accessor, false);
        EXPECT_EQ(gimp_image_width(&image), c.width) << Describe(c.bounds);
        EXPECT_EQ(gimp_image_height(&image), c.height) << Describe(c.bounds);
    }
}

TEST_F(ImageService, ConstructionRecordsThePixelSize)
{
    // B_GRAY1 is recorded as 0 bytes, because the field is a whole number and a pixel there is
    // smaller than a byte.
    const struct {
        color_space space;
        int32 bytes;
    } cases[] = {{B_RGB32, 4}, {B_RGB24, 3}, {B_RGB16, 2}, {B_GRAY8, 1}, {B_GRAY1, 0}};
    for (const auto& c : cases) {
        BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 15, 3), c.space), nullptr);
        GIMPImage image(&accessor, false);
        EXPECT_EQ(image.accessor, &accessor);
        EXPECT_TRUE(image.borrowed);
        EXPECT_EQ(image.stride, -1);
        EXPECT_EQ(image.bytesPerPixel, c.bytes) << color_space_name(c.space);
    }
}

TEST_F(ImageService, StrideFieldAndAddresses)
{
    // Ten pixels need 40 bytes, and the rows are made 48 long, so a stride computed from the width
    // would give wrong addresses.
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 9, 7), 0, B_RGB32, 48);
    // Declared before the accessor, so it is destroyed after it. The accessor owns the invoker and
    // may still send a notice while it is being destroyed.
    std::vector<BMessage> notices;
    BBitmapAccessor accessor(bitmap, nullptr);
    accessor.SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &notices));
    GIMPImage image(&accessor, false);
    EXPECT_EQ(gimp_image_stride(&image), -1);

    auto* base = static_cast<uint8*>(bitmap->Bits());
    auto* line = static_cast<uint8*>(gimp_image_scanline(&image, 3, 2, 6));
    // Row 3 is 3 * 48 = 144 bytes down and column 2 is 8 bytes in, 152 in total.
    EXPECT_EQ(line - base, 3 * 48 + 2 * 4);
    EXPECT_EQ(gimp_image_stride(&image), -1);  // the scanline leaves it alone

    EXPECT_EQ(gimp_image_data(&image), base);
    // Asking for the image data is what fills in the stride; until then it is -1, which callers
    // must not use for addressing.
    EXPECT_EQ(gimp_image_stride(&image), 48);
    gimp_image_scanline(&image, 0, 0, 9);
    EXPECT_EQ(gimp_image_stride(&image), 48);

    // Handing out addresses counts as a change of what they reach.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(Describe(RectField(notices[0])), "2,3,6,3");
    EXPECT_EQ(Describe(RectField(notices[1])), "0,0,9,7");
}

TEST_F(ImageService, AreaFromTheSelection)
{
    BMessage message;
    // Reaches beyond the 100 x 50 source on purpose: the area is the selection as given, not
    // clipped to the image.
    message.AddRect("selection_rect", BRect(10, 20, 109, 219));
    testing::internal::CaptureStdout();
    gimp_init_glue(&source, nullptr, &message);
    testing::internal::GetCapturedStdout();
    GIMPImage image(&source, false);
    // The area does not depend on the image, so a null one must give the same answer. The far
    // edges come back exclusive, 109 becoming 110 and 219 becoming 220.
    for (GIMPImage* any : {&image, static_cast<GIMPImage*>(nullptr)}) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        gimp_image_area(any, &x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, 10);
        EXPECT_EQ(y1, 20);
        EXPECT_EQ(x2, 110);
        EXPECT_EQ(y2, 220);
    }
}

TEST_F(ImageService, ColoursOfTheRun)
{
    fore = rgb_color{10, 20, 30, 40};
    back = rgb_color{200, 210, 220, 230};
    // The fourth byte is a sentinel that would show a write past the three channels.
    unsigned char rgb[4] = {0, 0, 0, 0x5A};
    gimp_foreground_color(&rgb[0], &rgb[1], &rgb[2]);
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[1], 20);
    EXPECT_EQ(rgb[2], 30);
    EXPECT_EQ(rgb[3], 0x5A);  // alpha is not handed out
    gimp_background_color(&rgb[0], &rgb[1], &rgb[2]);
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[1], 210);
    EXPECT_EQ(rgb[2], 220);
    EXPECT_EQ(rgb[3], 0x5A);
}

TEST_F(ImageService, NewImageGivesTheDestinationAFreshBitmap)
{
    int deleted = 0;
    auto* old = new CountedBitmap(BRect(0, 0, 3, 3), B_GRAY8, &deleted);
    BBitmapAccessor destination(old, nullptr);
    std::vector<BMessage> made;
    // The first invoker hears of a new bitmap, the second, unused here, of changed pixels.
    destination.SetInvokers(new RecordingInvoker(nullptr, nullptr, &made), nullptr);
    gimp_init_glue(&source, &destination, nullptr);

    GIMPImage* image = gimp_new_image(const_cast<char*>("unused"), 100, 50, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(deleted, 1);  // the destination owned its old bitmap
    BBitmap* fresh = destination.Bitmap();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Describe(fresh->Bounds()), "0,0,99,49");
    EXPECT_EQ(fresh->ColorSpace(), B_RGB32);
    ASSERT_EQ(made.size(), 1u);
    void* reported = nullptr;
    made[0].FindPointer("bitmap", &reported);
    EXPECT_EQ(reported, fresh);
    EXPECT_EQ(image->accessor, &destination);
    EXPECT_TRUE(image->borrowed);
    EXPECT_EQ(gimp_image_width(image), 100);
    EXPECT_EQ(gimp_image_height(image), 50);

    gimp_free_image(image);
    // The borrowed accessor and its bitmap live on.
    EXPECT_EQ(destination.Bitmap(), fresh);
    EXPECT_TRUE(destination.IsValid());
    int32 stride = 0;
    // Writing to the last pixel shows that the bitmap's memory is still there after the image has
    // been freed.
    auto* pixel = static_cast<uint8*>(destination.AccessBits(BRect(99, 49, 99, 49), &stride));
    pixel[3] = 0x42;
    EXPECT_EQ(stride, 400);
}

TEST_F(ImageService, NewImageOfTheSourcesType)
{
    BBitmapAccessor grey(new BBitmap(BRect(0, 0, 3, 3), B_GRAY8), nullptr);
    BBitmapAccessor destination(nullptr, nullptr);
    gimp_init_glue(&grey, &destination, nullptr);
    // Type -1 takes the source's format, grey here. The image borrows the destination, so deleting
    // the image alone is enough.
    std::unique_ptr<GIMPImage> image(gimp_new_image(nullptr, 7, 3, -1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(destination.ColorSpace(), B_GRAY8);
    EXPECT_EQ(image->bytesPerPixel, 1);
}

TEST_F(ImageService, NewImageFailures)
{
    // The destination refuses the bitmap.
    LogAccessor refusing(4, 4, B_RGB32, 16);
    refusing.createResult = false;
    gimp_init_glue(&source, &refusing, nullptr);
    EXPECT_EQ(gimp_new_image(nullptr, 100, 50, 3), nullptr);
    // 8200 is 0x2008, the space for type 3. The log has no BytesPerPixel entry, so no image was
    // built around the destination after the refusal.
    EXPECT_EQ(refusing.log, (std::vector<std::string>{"CreateBitmap 0,0,99,49 8200"}));

    // A real accessor whose new bitmap gets no memory.
    BBitmapAccessor destination(nullptr, nullptr);
    gimp_init_glue(&source, &destination, nullptr);
    // At four bytes a pixel this asks for 40,000,000,000 bytes.
    EXPECT_EQ(gimp_new_image(nullptr, 100000, 100000, 0), nullptr);
    EXPECT_EQ(gimp_new_image(nullptr, 4, 4, 5), nullptr);  // no colour space for type 5
    EXPECT_FALSE(destination.IsValid());

    // A run without a destination accessor, as the run driver starts them.
    gimp_init_glue(&source, nullptr, nullptr);
    EXPECT_EQ(gimp_new_image(nullptr, 10, 10, 0), nullptr);
}

TEST_F(ImageService, TemporaryImageHasItsOwnBitmap)
{
    GIMPImage* image = gimp_temp_image();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->borrowed);
    ASSERT_NE(image->accessor, &source);
    // The cast relies on gimp_temp_image making a BBitmapAccessor whatever kind of accessor the
    // source is.
    auto* own = static_cast<BBitmapAccessor*>(image->accessor);
    EXPECT_EQ(Describe(own->Bounds()), "0,0,99,49");
    EXPECT_EQ(own->ColorSpace(), B_RGB32);
    EXPECT_TRUE(own->IsValid());
    EXPECT_TRUE(own->Dispose());  // its bitmap goes with it
    EXPECT_NE(own->Bitmap(), static_cast<BBitmapAccessor&>(source).Bitmap());
    EXPECT_EQ(image->bytesPerPixel, 4);

    int destroyed = 0;
    // The accessor owns its invokers, so the invoker's destruction stands as evidence of the
    // accessor's.
    own->SetInvokers(nullptr, new RecordingInvoker(nullptr, &destroyed));
    gimp_free_image(image);
    EXPECT_EQ(destroyed, 1);  // the accessor was deleted, and its bitmap with it
    EXPECT_TRUE(source.IsValid());

    // Freeing a null image is allowed and does nothing.
    gimp_free_image(nullptr);
}

TEST_F(ImageService, TemporaryImageWithoutPixelMemoryMovesNothing)
{
    // A source too large to copy: the scratch bitmap gets no memory, and the
    // transfers find no pixels to move rather than writing through null.
    LogAccessor huge(1, 1, B_RGB32, 4);
    // The bounds are changed after construction, so the double claims 100000 x 100000 pixels while
    // holding memory for one.
    huge.bounds = BRect(0, 0, 99999, 99999);
    gimp_init_glue(&huge, nullptr, nullptr);
    std::unique_ptr<GIMPImage> scratch(gimp_temp_image());
    EXPECT_FALSE(scratch->accessor->IsValid());
    uint8 buffer[64] = {};
    scratch->GetRect(buffer, 0, 0, 2, 2);
    scratch->SetRect(buffer, 0, 0, 2, 2);
    scratch->GetRow(buffer, 0, 0, 4);
    scratch->CopyRow(buffer, 0, 0, 4);
    scratch->GetCol(buffer, 0, 0, 4);
    scratch->SetCol(buffer, 0, 0, 4);
    GIMPImage other(&source, false);
    // The source of this copy is valid, so it is the missing target memory that has to stop it.
    scratch->Copy(&other, BRect(0, 0, 3, 1));
    EXPECT_EQ(gimp_image_data(scratch.get()), nullptr);
    for (uint8 byte : buffer)
        EXPECT_EQ(byte, 0);
}

TEST_F(ImageService, TemporaryImageOfASectionUsesTheSameCoordinates)
{
    // A source that exposes only part of its bitmap, away from (0, 0): the
    // scratch image must reach the section's pixels at the same coordinates.
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 9, 7), B_RGBA32);
    glue_test::FillPattern(bitmap);
    const BRect section(4, 3, 9, 7);
    BBitmapAccessor sectioned(bitmap, &section);
    gimp_init_glue(&sectioned, nullptr, nullptr);

    std::unique_ptr<GIMPImage> scratch(gimp_temp_image());
    // The scratch bounds keep the section's origin instead of starting at (0, 0); the size is 9 -
    // 4 + 1 = 6 by 7 - 3 + 1 = 5.
    EXPECT_EQ(Describe(scratch->accessor->Bounds()), "4,3,9,7");
    EXPECT_EQ(gimp_image_width(scratch.get()), 6);
    EXPECT_EQ(gimp_image_height(scratch.get()), 5);

    GIMPImage original(&sectioned, false);
    scratch->Copy(&original, section);
    // The two buffers start with different bytes, so they cannot compare equal if neither is
    // written.
    std::vector<uint8> fromSource(6 * 5 * 4, 0), fromScratch(6 * 5 * 4, 1);
    original.GetRect(fromSource.data(), 4, 3, 6, 5);
    scratch->GetRect(fromScratch.data(), 4, 3, 6, 5);
    EXPECT_EQ(fromScratch, fromSource);
    // Column 4 starts at byte 16, and the pattern there is 3 * 16 + 16 + 1 = 65.
    EXPECT_EQ(fromSource[0], glue_test::Pattern(3, 16));  // pixel (4, 3) of the bitmap
}

} // namespace
