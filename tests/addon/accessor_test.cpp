// The accessor interface's pixel sizes and the bitmap accessor over real
// bitmaps: bounds and sections, addresses, change accounting and its notices,
// ownership of bitmap and invokers.

#include "BBitmapAccessor.h"
#include "glue_doubles.h"

#include <app/Looper.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

using glue_test::Describe;
using glue_test::LogAccessor;
using glue_test::RecordingInvoker;
using glue_test::RectField;

namespace {

// The two codes differ so that a test can tell a bitmap notice from an update notice when both
// arrive at the same looper.
constexpr uint32 kUpdateWhat = B_FOURCC('U', 'P', 'D', 'T');
constexpr uint32 kBitmapWhat = B_FOURCC('B', 'M', 'A', 'P');

// ---------------------------------------------------------------------------
// Pixel sizes

TEST(BytesPerPixel, EachFormatCode)
{
    struct Case {
        uint32 code;
        float bytes;
    };
    const Case cases[] = {
        {0x0001, 0.125f},                                     // one bit
        {0x0002, 1}, {0x0004, 1},                             // grey, indexed
        {0x0005, 2}, {0x1005, 2}, {0x0010, 2}, {0x1010, 2},  // 16 and 15 bits
        {0x2010, 2}, {0x3010, 2},
        {0x0003, 3}, {0x1003, 3},                             // 24 bits, both orders
        {0x0008, 4}, {0x1008, 4}, {0x2008, 4}, {0x3008, 4},  // 32 bits
        {0x0000, 0}, {0x0006, 0}, {0x2003, 0}, {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        // The accessor only carries a format code here. The cast lets the table hold codes that
        // name no format, such as 0x0006, which must come out as 0 bytes.
        LogAccessor accessor(1, 1, color_space(c.code), 4);
        // The qualified call skips virtual dispatch, so the base class's own table is tested
        // whatever LogAccessor overrides. Exact float comparison is sound because 0.125 and the
        // small whole numbers have exact binary representations.
        EXPECT_EQ(accessor.BitmapAccessor::BytesPerPixel(), c.bytes) << std::hex << c.code;
    }
}

TEST(BytesPerPixel, AsksTheImplementationsFormat)
{
    // The new bitmap is not deleted here: an accessor owns its bitmap unless SetDispose(false) is
    // called.
    BBitmapAccessor grey(new BBitmap(BRect(0, 0, 3, 3), B_GRAY8), nullptr);
    BBitmapAccessor rgba(new BBitmap(BRect(0, 0, 3, 3), B_RGBA32), nullptr);
    EXPECT_EQ(grey.BytesPerPixel(), 1.0f);
    EXPECT_EQ(rgba.BytesPerPixel(), 4.0f);
}

TEST(BitmapAccessor, ReservedOperationsDoNothing)
{
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 3, 3), B_RGB32);
    glue_test::FillPattern(bitmap);
    // The copy covers BitsLength() bytes, so a write to any part of the pixel memory would show in
    // the comparison at the end.
    std::vector<uint8> before(static_cast<uint8*>(bitmap->Bits()),
                              static_cast<uint8*>(bitmap->Bits()) + bitmap->BitsLength());
    // The accessor takes ownership of the invoker in SetInvokers. The raw pointer stays usable for
    // reading the sent list only as long as the accessor lives and keeps this invoker.
    auto* updates = new RecordingInvoker;
    BBitmapAccessor accessor(bitmap, nullptr);
    accessor.SetInvokers(nullptr, updates);
    BitmapAccessor& base = accessor;
    base._ReservedBitmapAccessor1();
    base._ReservedBitmapAccessor2();
    base._ReservedBitmapAccessor3();
    accessor._ReservedBBitmapAccessor1();
    accessor._ReservedBBitmapAccessor2();
    accessor._ReservedBBitmapAccessor3();
    EXPECT_TRUE(updates->sent.empty());
    EXPECT_EQ(Describe(accessor.Bounds()), "0,0,3,3");
    EXPECT_EQ(0, std::memcmp(before.data(), bitmap->Bits(), before.size()));
}

// ---------------------------------------------------------------------------
// Bounds and sections

TEST(BBitmapAccessor, BoundsFromBitmapAndSection)
{
    // hasSection separates passing no section at all from passing a rectangle. With false the
    // accessor gets a null pointer and uses the whole bitmap.
    struct Case {
        bool bitmap;
        bool hasSection;
        BRect section;
        const char* bounds;
        bool valid;
    };
    // Bounds are the intersection of section and bitmap: the larger left and top, the smaller
    // right and bottom. For (5,5,20,20) on a 10 by 10 bitmap that gives 5,5,9,9. For (20,20,30,30)
    // it gives 20,20,9,9, whose left lies beyond its right, so the accessor is invalid although it
    // has a bitmap.
    const Case cases[] = {
        {true, false, BRect(), "0,0,9,9", true},
        {true, true, BRect(5, 5, 20, 20), "5,5,9,9", true},
        {true, true, BRect(-3, 2, 4, 4), "0,2,4,4", true},
        {true, true, BRect(20, 20, 30, 30), "20,20,9,9", false},  // kept, though empty
        {false, false, BRect(), "0,0,-1,-1", false},
        {false, true, BRect(2, 2, 4, 4), "0,0,-1,-1", false},     // section ignored
    };
    for (const Case& c : cases) {
        BBitmap* bitmap = c.bitmap ? new BBitmap(BRect(0, 0, 9, 9), B_RGB32) : nullptr;
        BBitmapAccessor accessor(bitmap, c.hasSection ? &c.section : nullptr);
        EXPECT_EQ(Describe(accessor.Bounds()), c.bounds) << c.bounds;
        EXPECT_EQ(accessor.IsValid(), c.valid) << c.bounds;
        EXPECT_EQ(accessor.Bitmap(), bitmap);
    }
}

TEST(BBitmapAccessor, BitmapWithoutMemoryIsInvalid)
{
    // Too large to allocate: the bitmap reports itself invalid.
    BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 99999, 99999), B_RGB32), nullptr);
    // At four bytes a pixel, 100000 by 100000 pixels would need 40,000,000,000 bytes. Validity
    // therefore has to follow the bitmap's own state, since the pointer is not null and the
    // requested bounds are not empty.
    EXPECT_FALSE(accessor.IsValid());
}

// ---------------------------------------------------------------------------
// Addresses

// A bitmap accessor whose format is one the pixel size table does not know.
class UnknownFormatAccessor : public BBitmapAccessor {
public:
    using BBitmapAccessor::BBitmapAccessor;
    // The base class takes the format from this virtual call, so overriding it is enough to make
    // the pixel size 0 while the bitmap underneath stays an ordinary 32 bit one.
    color_space ColorSpace() override { return color_space(0x7777); }
};

TEST(BBitmapAccessor, AddressOfAreaTopLeft)
{
    struct Case {
        color_space space;
        int32 stride;  // asked of the bitmap
        BRect area;
        std::ptrdiff_t offset;
    };
    // The offset is row * stride + column * bytes per pixel, from the area's left and top only;
    // right and bottom have no influence. Coordinates are truncated before the multiplication: 2.5
    // becomes column 2 and gives 2 * 40 + 2 * 4 = 88, where 2.5 * 4 would have given 90. For one
    // bit pixels the product is truncated as well, so the address is that of the byte holding the
    // pixel.
    const Case cases[] = {
        {B_RGB32, 40, BRect(3, 2, 3, 7), 92},        // 2 * 40 + 3 * 4
        {B_RGB32, 40, BRect(2.5f, 2.7f, 5, 5), 88},  // pixel (2, 2)
        {B_RGB32, 48, BRect(0, 0, 9, 0), 0},
        {B_GRAY8, 12, BRect(7, 3, 7, 3), 43},
        {B_RGB16, 20, BRect(5, 1, 6, 1), 30},
        {B_GRAY1, 4, BRect(9, 0, 9, 0), 1},          // 9 * 0.125 bytes
        {B_GRAY1, 4, BRect(7, 2, 7, 2), 8},          // 7 * 0.125 truncates to 0
        {B_RGB24, 32, BRect(4, 1, 4, 1), 44},        // three bytes a pixel
        {B_RGB24_BIG, 32, BRect(1, 2, 1, 2), 67},
    };
    for (const Case& c : cases) {
        // The stride is given explicitly so that the expected offsets do not depend on the
        // bitmap's default row padding. The 48 byte case has 8 bytes of padding after ten 4 byte
        // pixels.
        BBitmap* bitmap = new BBitmap(BRect(0, 0, 9, 9), 0, c.space, c.stride);
        ASSERT_TRUE(bitmap->IsValid());
        BBitmapAccessor accessor(bitmap, nullptr);
        // Starting from 0 shows that AccessBits itself fills in the stride.
        int32 stride = 0;
        auto* address = static_cast<uint8*>(accessor.AccessBits(c.area, &stride));
        EXPECT_EQ(stride, c.stride);
        EXPECT_EQ(address - static_cast<uint8*>(bitmap->Bits()), c.offset)
            << std::hex << uint32(c.space) << " " << Describe(c.area);
    }
}

TEST(BBitmapAccessor, FormatWithoutPixelSizeAddressesRowStart)
{
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 9, 9), 0, B_RGB32, 40);
    UnknownFormatAccessor accessor(bitmap, nullptr);
    // The expected address rests on this. With a pixel size of 0 the column adds 6 * 0 = 0, which
    // leaves 3 * 40 = 120, the start of row 3.
    ASSERT_EQ(accessor.BytesPerPixel(), 0.0f);
    int32 stride = 0;
    auto* address = static_cast<uint8*>(accessor.AccessBits(BRect(6, 3, 6, 3), &stride));
    EXPECT_EQ(address - static_cast<uint8*>(bitmap->Bits()), 120);
}

TEST(BBitmapAccessor, SectionDoesNotMoveTheOrigin)
{
    // The accessor addresses the bitmap's own pixel coordinates, whatever the
    // section: (5, 5) of a sectioned accessor is (5, 5) of the bitmap.
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 9, 9), 0, B_RGB32, 40);
    const BRect section(5, 5, 9, 9);
    BBitmapAccessor accessor(bitmap, &section);
    int32 stride = 0;
    auto* address = static_cast<uint8*>(accessor.AccessBits(BRect(5, 5, 5, 5), &stride));
    // This is 220. Coordinates counted from the section's corner would give 0 instead.
    EXPECT_EQ(address - static_cast<uint8*>(bitmap->Bits()), 5 * 40 + 5 * 4);
}

// ---------------------------------------------------------------------------
// Change accounting

struct Step {
    // A step is one call on the accessor. The area matters only for Access; for NotChanged the
    // test loop ignores it.
    enum Kind { Access, NotChanged } kind;
    BRect area;
};

Step A(float l, float t, float r, float b)
{
    return {Step::Access, BRect(l, t, r, b)};
}
const Step kNotChanged{Step::NotChanged, BRect()};

// Turns the notices into text, in sending order, so that whole sequences can be compared at once
// and a failure prints readable rectangles.
std::vector<std::string> Areas(const std::vector<BMessage>& notices)
{
    std::vector<std::string> areas;
    for (const BMessage& m : notices)
        areas.push_back(Describe(RectField(m)));
    return areas;
}

// Comparing vectors of const char* would compare addresses. Converting to std::string makes the
// comparison go by content.
std::vector<std::string> Texts(const std::vector<const char*>& texts)
{
    return std::vector<std::string>(texts.begin(), texts.end());
}

TEST(BBitmapAccessor, ChangeNoticesOneAccessLate)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<const char*> beforeDestruction;  // notices while the accessor lives
        std::vector<const char*> all;                // after its destruction too
    };
    // An access is held as pending and reported by the next access or by destruction;
    // BitsNotChanged drops it. An empty area is treated differently by the two: (5,0,4,0) has its
    // left beyond its right, so a following access sends nothing for it, while destruction still
    // reports 5,0,4,0.
    const Case cases[] = {
        {"first access sends nothing", {A(1, 1, 2, 2)}, {}, {"1,1,2,2"}},
        {"second reports the first", {A(1, 1, 2, 2), A(0, 3, 9, 3)}, {"1,1,2,2"}, {"1,1,2,2", "0,3,9,3"}},
        {"not changed between", {A(1, 1, 2, 2), kNotChanged, A(0, 3, 9, 3)}, {}, {"0,3,9,3"}},
        {"not changed last", {A(1, 1, 2, 2), A(0, 3, 9, 3), kNotChanged}, {"1,1,2,2"}, {"1,1,2,2"}},
        {"not changed before any access", {kNotChanged, A(4, 4, 4, 9), A(0, 0, 0, 0)}, {"4,4,4,9"},
         {"4,4,4,9", "0,0,0,0"}},
        {"empty area then access", {A(5, 0, 4, 0), A(1, 1, 1, 1)}, {}, {"1,1,1,1"}},
        {"empty area then destruction", {A(5, 0, 4, 0)}, {}, {"5,0,4,0"}},
        {"empty height then access", {A(0, 5, 0, 4), A(1, 1, 1, 1)}, {}, {"1,1,1,1"}},
        {"no access at all", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The list lives outside the inner block because the invoker is deleted together with the
        // accessor. The notice sent during destruction could not be read from the invoker any
        // more.
        std::vector<BMessage> sent;
        {
            BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 9, 9), B_RGBA32), nullptr);
            accessor.SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &sent));
            for (const Step& step : c.steps) {
                int32 stride = 0;
                if (step.kind == Step::Access)
                    accessor.AccessBits(step.area, &stride);
                else
                    accessor.BitsNotChanged();
            }
            EXPECT_EQ(Areas(sent), Texts(c.beforeDestruction)) << c.name;
        }
        EXPECT_EQ(Areas(sent), Texts(c.all)) << c.name;
    }
}

TEST(BBitmapAccessor, NoticeIsACopyOfTheInvokersMessage)
{
    auto* model = new BMessage(kUpdateWhat);
    // The extra field shows that a notice carries over the model's contents and not just its what
    // code.
    model->AddInt32("token", 7);
    auto* updates = new RecordingInvoker(model);
    BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 9, 9), B_RGB32), nullptr);
    accessor.SetInvokers(nullptr, updates);
    int32 stride = 0;
    accessor.AccessBits(BRect(0, 2, 9, 2), &stride);
    accessor.AccessBits(BRect(0, 3, 9, 3), &stride);
    // Two accesses make one notice, as the second is still pending. The assertion also guards the
    // indexing of the list below.
    ASSERT_EQ(updates->sent.size(), 1u);
    const BMessage& notice = updates->sent[0];
    EXPECT_EQ(notice.what, kUpdateWhat);
    EXPECT_EQ(notice.GetInt32("token", 0), 7);
    EXPECT_EQ(Describe(RectField(notice)), "0,2,9,2");
    // The model itself is left as it was.
    EXPECT_FALSE(updates->Message()->HasRect("rect"));
}

// The pending area is kept by the accessor, not by the invoker. An invoker set later therefore
// hears of an access made before it was attached.
TEST(BBitmapAccessor, WithoutUpdateInvokerNothingIsSentButStatesMove)
{
    BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 9, 9), B_RGB32), nullptr);
    int32 stride = 0;
    accessor.AccessBits(BRect(1, 1, 1, 1), &stride);  // pending, no one to tell
    auto* updates = new RecordingInvoker;
    accessor.SetInvokers(nullptr, updates);           // sends nothing itself
    EXPECT_TRUE(updates->sent.empty());
    accessor.AccessBits(BRect(2, 2, 2, 2), &stride);  // closes the earlier access
    ASSERT_EQ(updates->sent.size(), 1u);
    EXPECT_EQ(Describe(RectField(updates->sent[0])), "1,1,1,1");
}

// ---------------------------------------------------------------------------
// Ownership

class CountedBitmap : public BBitmap {
public:
    CountedBitmap(BRect bounds, color_space space, int* deleted) : BBitmap(bounds, space), deleted_(deleted) {}
    // The accessor deletes through a BBitmap pointer, and the virtual destructor brings that here.
    // The counter belongs to the test and must outlive the bitmap.
    ~CountedBitmap() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(BBitmapAccessor, SetInvokersTwiceDeletesTheFirstPair)
{
    int first = 0;
    int second = 0;
    {
        BBitmapAccessor accessor(new BBitmap(BRect(0, 0, 3, 3), B_RGB32), nullptr);
        // Both invokers of a pair share one counter, so 2 means that both are gone and 1 would
        // mean that one was left behind.
        accessor.SetInvokers(new RecordingInvoker(nullptr, &first), new RecordingInvoker(nullptr, &first));
        EXPECT_EQ(first, 0);
        accessor.SetInvokers(new RecordingInvoker(nullptr, &second), new RecordingInvoker(nullptr, &second));
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 0);
    }
    // Still 2 after the accessor's end: the replaced pair is not deleted a second time.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

TEST(BBitmapAccessor, DisposeDecidesTheBitmapsFate)
{
    int deleted = 0;
    {
        BBitmapAccessor accessor(new CountedBitmap(BRect(0, 0, 3, 3), B_RGB32, &deleted), nullptr);
        EXPECT_TRUE(accessor.Dispose());
    }
    EXPECT_EQ(deleted, 1);

    deleted = 0;
    int invokers = 0;
    auto* kept = new CountedBitmap(BRect(0, 0, 3, 3), B_RGB32, &deleted);
    {
        BBitmapAccessor accessor(kept, nullptr);
        accessor.SetInvokers(new RecordingInvoker(nullptr, &invokers), new RecordingInvoker(nullptr, &invokers));
        // This gives up ownership of the bitmap only. The invokers are still deleted with the
        // accessor, hence the count of 2 below, and the test has to delete the bitmap itself.
        accessor.SetDispose(false);
        EXPECT_FALSE(accessor.Dispose());
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(invokers, 2);
    EXPECT_TRUE(kept->IsValid());
    delete kept;
}

TEST(BBitmapAccessor, CreateBitmapReplacesAndReports)
{
    int deleted = 0;
    const BRect section(1, 1, 2, 2);
    auto* bitmaps = new RecordingInvoker(new BMessage(kBitmapWhat));
    auto* updates = new RecordingInvoker;
    BBitmapAccessor accessor(new CountedBitmap(BRect(0, 0, 3, 3), B_RGB32, &deleted), &section);
    accessor.SetInvokers(bitmaps, updates);
    int32 stride = 0;
    accessor.AccessBits(BRect(1, 1, 2, 1), &stride);  // a change still pending

    // Replacing the bitmap neither sends nor drops the pending change, so the update list must
    // still be empty afterwards.
    EXPECT_TRUE(accessor.CreateBitmap(BRect(0, 0, 19, 9), B_GRAY8));
    EXPECT_EQ(deleted, 1);  // the owned old bitmap
    ASSERT_EQ(bitmaps->sent.size(), 1u);
    EXPECT_EQ(bitmaps->sent[0].what, kBitmapWhat);
    void* reported = nullptr;
    ASSERT_EQ(bitmaps->sent[0].FindPointer("bitmap", &reported), B_OK);
    // The notice carries the address of the new bitmap, not a copy of it.
    EXPECT_EQ(reported, accessor.Bitmap());
    EXPECT_EQ(Describe(accessor.Bounds()), "0,0,19,9");  // the whole new bitmap, not the section
    EXPECT_EQ(accessor.ColorSpace(), B_GRAY8);
    EXPECT_TRUE(updates->sent.empty());

    // The change to the old bitmap is reported at the next access.
    accessor.AccessBits(BRect(0, 0, 0, 0), &stride);
    ASSERT_EQ(updates->sent.size(), 1u);
    EXPECT_EQ(Describe(RectField(updates->sent[0])), "1,1,2,1");
}

TEST(BBitmapAccessor, CreateBitmapOnANonOwningAccessorKeepsTheOld)
{
    int deleted = 0;
    auto* old = new CountedBitmap(BRect(0, 0, 3, 3), B_RGB32, &deleted);
    BBitmap* made = nullptr;
    {
        BBitmapAccessor accessor(old, nullptr);
        // Set before CreateBitmap, because the setting governs both bitmaps: the old one is not
        // deleted on replacement, and the new one is not deleted with the accessor.
        accessor.SetDispose(false);
        EXPECT_TRUE(accessor.CreateBitmap(BRect(0, 0, 1, 1), B_RGB32));
        made = accessor.Bitmap();
        EXPECT_NE(made, old);
    }
    EXPECT_EQ(deleted, 0);
    delete old;
    delete made;  // the accessor never owned it either
}

TEST(BBitmapAccessor, CreateBitmapFailureIsReportedAndTheBitmapKept)
{
    auto* bitmaps = new RecordingInvoker;
    BBitmapAccessor accessor(nullptr, nullptr);
    accessor.SetInvokers(bitmaps, nullptr);
    // A failed creation still installs the new bitmap object and still sends the notice. Only the
    // return value and the bitmap's IsValid tell the failure, so a receiver of the notice cannot
    // take the bitmap as usable without asking it.
    EXPECT_FALSE(accessor.CreateBitmap(BRect(0, 0, 99999, 99999), B_RGB32));
    ASSERT_NE(accessor.Bitmap(), nullptr);
    EXPECT_FALSE(accessor.Bitmap()->IsValid());
    EXPECT_EQ(bitmaps->sent.size(), 1u);
    // And a fresh accessor without a bitmap gets one.
    EXPECT_TRUE(accessor.CreateBitmap(BRect(0, 0, 4, 4), B_RGB32));
    // The same accessor recovers: the second call replaces the invalid bitmap with a 5 by 5 one.
    EXPECT_TRUE(accessor.IsValid());
}

// ---------------------------------------------------------------------------
// Notices through real invokers to a running looper

class Collector : public BLooper {
public:
    void MessageReceived(BMessage* message) override
    {
        // This runs in the looper's thread while WaitFor runs in the test's, so the list is
        // touched only under the mutex.
        std::lock_guard<std::mutex> guard(mutex_);
        // A copy is stored because the looper deletes the message once it has been handled.
        received_.push_back(*message);
        arrived_.notify_all();
    }
    // Waits for count messages; the bound only keeps a broken build from hanging.
    std::vector<BMessage> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked before the first wait, so messages that arrived earlier count
        // too. On a timeout the shorter list is returned and the caller's size check fails.
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; });
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<BMessage> received_;
};

TEST(BBitmapAccessor, NoticesReachTheTargetLooper)
{
    Collector looper;
    ASSERT_EQ(looper.Run(), B_OK);
    BBitmap* made = nullptr;
    {
        BBitmapAccessor accessor(nullptr, nullptr);
        // Both invokers target one looper, so its queue keeps the order in which bitmap and update
        // notices were sent.
        accessor.SetInvokers(new BInvoker(new BMessage(kBitmapWhat), &looper),
                             new BInvoker(new BMessage(kUpdateWhat), &looper));
        ASSERT_TRUE(accessor.CreateBitmap(BRect(0, 0, 9, 9), B_RGB32));
        made = accessor.Bitmap();
        int32 stride = 0;
        accessor.AccessBits(BRect(0, 1, 9, 1), &stride);
        accessor.AccessBits(BRect(0, 2, 9, 2), &stride);
        // Drops only the pending 0,2,9,2. The area 0,1,9,1 was already sent by the access before
        // this call.
        accessor.BitsNotChanged();
        // No further access follows, so this one is reported when the accessor is destroyed at the
        // end of the block.
        accessor.AccessBits(BRect(3, 0, 3, 9), &stride);
    }
    const std::vector<BMessage> got = looper.WaitFor(3);
    looper.Quit();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].what, kBitmapWhat);
    void* pointer = nullptr;
    EXPECT_EQ(got[0].FindPointer("bitmap", &pointer), B_OK);
    // The accessor owned the bitmap and has deleted it by now. Both pointers serve only as
    // addresses to compare and must not be dereferenced.
    EXPECT_EQ(pointer, made);
    EXPECT_EQ(got[1].what, kUpdateWhat);
    EXPECT_EQ(Describe(RectField(got[1])), "0,1,9,1");
    EXPECT_EQ(got[2].what, kUpdateWhat);
    EXPECT_EQ(Describe(RectField(got[2])), "3,0,3,9");
}

} // namespace
