// The built module as a host meets it: loaded with dlopen, known only by its
// exported names, run on platform bitmaps through the module's own accessor
// factory. Every pixel is compared with a model of the effect written here
// from its description: relief table, grain from four 15-bit draws, then
// cyclic shifts of rows and columns, one draw each.

#include "support/RecordingAccessor.h"
#include "support/TempPrefsStore.h"

#include <BitmapAccessor.h>
#include <app/Message.h>
#include <interface/Bitmap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

using GetConfigMessageFn = status_t (*)(BMessage*, BMessage*);
using ManipulateFn = status_t (*)(BitmapAccessor*, BMessage*, bool);
using CreateAccessorFn = BitmapAccessor* (*)(BBitmap*, const BRect*);

// ---------------------------------------------------------------------------
// The model. A picture is a whole bitmap of w x h pixels of `bytes` bytes
// each, packed; `bounds` is the part the effect may see (the whole bitmap
// unless a section is given).

struct Picture {
    int w = 0;
    int h = 0;
    int bytes = 0;
    std::vector<uint8> px;
    // Rows are packed without padding, so in a picture 37 wide with 4 bytes a pixel, At(5, 2) is
    // byte (2 * 37 + 5) * 4 = 316. Nothing checks x and y; callers clip first.
    uint8* At(int x, int y) { return px.data() + (size_t(y) * w + x) * bytes; }
};

struct Settings {
    int depth;
    int noise;
    int maxShift;
    int repeats;
};

// The row is chosen by the distance from the selection's top, modulo 4, but the column by the
// bitmap's own x, modulo 4. Moving a selection down moves the pattern with it; moving it sideways
// does not.
const int kRelief[4][4] = {{2, 1, 0, 1}, {1, 0, -1, 0}, {0, -1, -2, -1}, {1, 0, -1, 0}};

// The % operator keeps the sign of its left side, so -1 % 23 is -1; adding m and reducing again
// gives 22. m must be above zero.
int Mod(int a, int m)
{
    return ((a % m) + m) % m;
}

// The sum runs from 0 to 131068, which the constants map to about -3.4641 to 3.4641 around zero,
// with a standard deviation close to 1. Noise 10 therefore gives -34 to 34, cut towards zero. Four
// draws are used even when noise is 0, which keeps the sequence in step.
int DrawGrain(int noise)
{
    int s = 0;
    for (int i = 0; i < 4; ++i)
        s += std::rand() & 0x7fff;
    return int(noise * (s * 5.28596089837e-05 - 3.46410161514));
}

// Scales one draw to a whole number from -maxShift to maxShift. For maxShift 1 the span is 3, the
// cut product is 0, 1 or 2, and the result -1, 0 or 1. With maxShift 0 the result is 0 but the
// draw is still spent.
int DrawOffset(int maxShift)
{
    const double span = double(float(2 * maxShift + 1));
    return int(span * std::rand() / 2147483648.0) - maxShift;
}

// Works on p in place and draws from rand(), so the caller seeds it first. The order of the loops
// is part of the result: visiting pixels or lines in another order would hand them other draws.
void Model(Picture& p, const Settings& s, BRect bounds, std::optional<BRect> wanted)
{
    // Rectangles include their right and bottom edges, hence the + 1: a section from 6 to 29 is 24
    // pixels wide.
    const int bx = int(bounds.left), by = int(bounds.top);
    const int bw = int(bounds.right) - bx + 1, bh = int(bounds.bottom) - by + 1;
    // Clip the selection to what may be seen.
    BRect sel = wanted.value_or(bounds);
    // Comparisons with NaN are false, so it would pass through the clipping and the empty test
    // below and reach a conversion to int that has no defined result.
    if (std::isnan(sel.left) || std::isnan(sel.top) || std::isnan(sel.right) || std::isnan(sel.bottom))
        return;
    sel.left = std::max(sel.left, bounds.left);
    sel.top = std::max(sel.top, bounds.top);
    sel.right = std::min(sel.right, bounds.right);
    sel.bottom = std::min(sel.bottom, bounds.bottom);
    // A selection wholly outside the bounds changes no pixel and uses no draw.
    if (sel.left > sel.right || sel.top > sel.bottom)
        return;
    // Clipping came first, so these are not negative and the cut rounds down: 5.5 to 30.2 covers
    // columns 5 to 30, both included.
    const int left = int(sel.left), top = int(sel.top), right = int(sel.right), bottom = int(sel.bottom);
    // In 2- and 4-byte pixels the last byte gets no relief or grain. The shifts further down still
    // move it, because they copy whole pixels.
    const bool extra = p.bytes == 2 || p.bytes == 4;
    const int colours = extra ? p.bytes - 1 : p.bytes;

    // Four passes, each over every fourth row. With top 3 and bottom 19 the first pass takes rows
    // 3, 7, 11, 15 and 19, the next 4, 8, 12 and 16.
    for (int k = 0; k < 4; ++k) {
        for (int y = top + k; y <= bottom; y += 4) {
            for (int x = left; x <= right; ++x) {
                // One grain value serves all colours of the pixel, so the noise changes brightness
                // and not hue, apart from clamping.
                const int n = DrawGrain(s.noise);
                uint8* px = p.At(x, y);
                for (int c = 0; c < colours; ++c)
                    px[c] = uint8(std::clamp(s.depth * kRelief[k][x % 4] + px[c] + n, 0, 255));
            }
        }
    }

    // The limit is the shorter side of the bounds, not of the selection: 30 on a 37 x 23 bitmap
    // becomes 23.
    const int maxShift = std::clamp(s.maxShift, 0, std::min(bw, bh));
    // All rows are shifted before the first column, and the columns read what the rows left
    // behind. No repeats means no offset draws at all.
    for (int r = 0; r < s.repeats; ++r) {
        for (int y = top; y <= bottom; ++y) {
            const int d = DrawOffset(maxShift);
            // The sources come from a copy, since writing the row in place would overwrite pixels
            // that later columns still have to read.
            std::vector<uint8> line(p.At(0, y), p.At(0, y) + size_t(p.w) * p.bytes);
            // Only the selection is written, but the source wraps around the full bounds, so
            // pixels from beside the selection can move in. With bx 6, bw 24 and d 1, column 29
            // reads offset Mod(24, 24) = 0, which is column 6.
            for (int x = left; x <= right; ++x)
                std::memcpy(p.At(x, y), &line[size_t(bx + Mod(x - bx + d, bw)) * p.bytes], p.bytes);
        }
        for (int x = left; x <= right; ++x) {
            const int d = DrawOffset(maxShift);
            // Copied afresh for each column, after the row shifts, for the same reason as the row
            // copy above.
            std::vector<uint8> column(size_t(p.h) * p.bytes);
            for (int y = 0; y < p.h; ++y)
                std::memcpy(&column[size_t(y) * p.bytes], p.At(x, y), p.bytes);
            for (int y = top; y <= bottom; ++y)
                std::memcpy(p.At(x, y), &column[size_t(by + Mod(y - by + d, bh)) * p.bytes], p.bytes);
        }
    }
}

// ---------------------------------------------------------------------------

class ModuleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves the functions at load, so an undefined one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the module's names out of the global scope.
        module = dlopen(NUBREL_ADDON_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    static void TearDownTestSuite()
    {
        if (module)
            dlclose(module);
        module = nullptr;
    }

    // T is a pointer type, for functions and for data alike; for data the result is the address of
    // the variable. A missing name is reported with EXPECT, as ASSERT cannot be used in a function
    // that returns a value.
    template <typename T> T Symbol(const char* name)
    {
        void* address = dlsym(module, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<T>(address);
    }

    // A linear congruential generator, so that filling a picture leaves rand() untouched. Bits 16
    // to 23 are taken because the low bits of such a generator repeat quickly.
    static Picture Fill(int w, int h, int bytes, unsigned seed)
    {
        Picture p{w, h, bytes, std::vector<uint8>(size_t(w) * h * bytes)};
        unsigned state = seed;
        for (uint8& b : p.px) {
            state = state * 1103515245u + 12345u;
            b = uint8(state >> 16);
        }
        return p;
    }

    // Runs the module on a bitmap holding `p`; returns the status and leaves
    // the bitmap's pixels in `p`.
    status_t RunModule(Picture& p, color_space space, const Settings& s, std::optional<BRect> selection,
                       const BRect* section, unsigned seed, RecordingInvoker* progress)
    {
        auto getConfig = Symbol<GetConfigMessageFn>("GetConfigMessage");
        auto manipulate = Symbol<ManipulateFn>("Manipulate");
        auto create = Symbol<CreateAccessorFn>("Image_CreateBBitmapAccessor");

        BBitmap* bitmap = new BBitmap(BRect(0, 0, float(p.w - 1), float(p.h - 1)), space);
        EXPECT_TRUE(bitmap->IsValid());
        uint8* bits = static_cast<uint8*>(bitmap->Bits());
        // The bitmap's rows may be padded while the picture's are packed, so pixels are copied row
        // by row both ways.
        const size_t rowBytes = size_t(p.w) * p.bytes;
        for (int y = 0; y < p.h; ++y)
            std::memcpy(bits + size_t(y) * bitmap->BytesPerRow(), p.At(0, y), rowBytes);

        BMessage extension;
        BMessage capabilities;
        EXPECT_EQ(getConfig(&extension, &capabilities), B_OK);
        // ReplaceInt32 changes only a field that is already there, so these calls rely on
        // GetConfigMessage having added the four settings.
        extension.ReplaceInt32("nubrel/depth", s.depth);
        extension.ReplaceInt32("nubrel/noise", s.noise);
        extension.ReplaceInt32("nubrel/max_shift", s.maxShift);
        extension.ReplaceInt32("nubrel/repeats", s.repeats);
        if (selection)
            extension.AddRect("selection_rect", *selection);
        if (progress)
            extension.AddPointer("progress_invoker", static_cast<BInvoker*>(progress));

        BitmapAccessor* accessor = create(bitmap, section);
        // Seeded after the set-up, just before the run, so that nothing done earlier can use up
        // draws and put the module out of step with the model.
        std::srand(seed);
        testing::internal::CaptureStdout();
        const status_t status = manipulate(accessor, &extension, false);
        testing::internal::GetCapturedStdout();
        for (int y = 0; y < p.h; ++y)
            std::memcpy(p.At(0, y), bits + size_t(y) * bitmap->BytesPerRow(), rowBytes);
        delete accessor;  // and with it the bitmap
        return status;
    }

    TempPrefsStore store;
    static void* module;
};

void* ModuleTest::module = nullptr;

TEST_F(ModuleTest, ExportsOnlyWhatAHostNeeds)
{
    EXPECT_STREQ(Symbol<const char*>("addonName"), "Nubrel");
    EXPECT_STREQ(Symbol<const char*>("addonCategory"), "Effects");
    EXPECT_EQ(*Symbol<const int32*>("addonVersion"), 101);
    const char* info = Symbol<const char*>("addonInfo");
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(std::string(info).rfind("Sort of like applying the image to a nubrel's surface.  ", 0), 0u);
    // Both plain and mangled names are tried, because a C++ function would be exported under its
    // mangled name and a lookup of the plain one would miss it.
    for (const char* hidden : {"LoadPrefs", "SavePrefs", "DefaultPrefs", "ApplyTexturePass",
                               "_Z9LoadPrefsP5Prefs", "_Z9SavePrefsv", "_Z16ApplyRepetitionsP14BitmapAccessorRK11RunGeometryiiP8BInvoker"})
        EXPECT_EQ(dlsym(module, hidden), nullptr) << hidden;
}

TEST_F(ModuleTest, PixelsMatchTheModel)
{
    struct Format {
        color_space space;
        int bytes;
    };
    const Format formats[] = {{B_GRAY8, 1}, {B_RGB32, 4}, {B_RGBA32, 4}, {B_RGB24, 3}};
    const Settings settings[] = {
        {20, 10, 1, 2},   // the defaults
        {35, 25, 3, 3},
        {0, 40, 0, 1},
        {-15, 0, 2, 0},
        {50, 5, 30, 1},   // max_shift beyond the bitmap's height
    };
    const std::optional<BRect> selections[] = {
        std::nullopt,
        BRect(5.5f, 3, 30.2f, 19.9f),
        BRect(-4, 10, 50, 15),
    };
    unsigned seed = 1000;
    for (const Format& f : formats) {
        for (const Settings& s : settings) {
            for (const std::optional<BRect>& selection : selections) {
                ++seed;
                SCOPED_TRACE(testing::Message() << color_space_name(f.space) << " depth " << s.depth
                                                << " noise " << s.noise << " max_shift " << s.maxShift
                                                << " repeats " << s.repeats << " selection "
                                                << (selection ? RectText(*selection) : "none"));
                // Neither 37 nor 23 is a multiple of 4, so the relief pattern ends part way
                // through on both axes.
                Picture expected = Fill(37, 23, f.bytes, seed);
                Picture actual = expected;
                std::srand(seed);
                Model(expected, s, BRect(0, 0, 36, 22), selection);
                RecordingInvoker progress;
                ASSERT_EQ(RunModule(actual, f.space, s, selection, nullptr, seed, &progress), B_OK);
                ASSERT_EQ(actual.px, expected.px);
                // Both labels are expected even for the setting with no repeats.
                EXPECT_THAT(progress.labels, testing::ElementsAre("Generating nubrel", "Applying repetitions"));
                EXPECT_GE(progress.percentages.back(), 0.25f);
                EXPECT_LE(progress.percentages.back(), 1.0f);
            }
        }
    }
}

// Rows longer than the texture's working chunk, selections starting at odd
// columns, and settings whose offsets go past both ends of the byte range.
TEST_F(ModuleTest, WideRowsAndExtremeSettingsMatchTheModel)
{
    struct Format {
        color_space space;
        int bytes;
    };
    const Format formats[] = {{B_GRAY8, 1}, {B_RGB32, 4}, {B_RGBA32, 4}, {B_RGB24, 3}, {B_RGB24_BIG, 3}};
    // Depth 300 alone moves a byte by up to 600 either way, and noise 1000000 by up to 3464101,
    // which still fits an int.
    const Settings settings[] = {{20, 10, 1, 1}, {300, 200, 2, 1}, {-400, 90, 1, 1}, {7, 1000000, 1, 0}};
    const std::optional<BRect> selections[] = {std::nullopt, BRect(3, 1, 600, 7), BRect(255, 0, 530.5f, 8)};
    unsigned seed = 5000;
    for (const Format& f : formats) {
        for (const Settings& s : settings) {
            for (const std::optional<BRect>& selection : selections) {
                ++seed;
                SCOPED_TRACE(testing::Message() << color_space_name(f.space) << " depth " << s.depth
                                                << " noise " << s.noise << " selection "
                                                << (selection ? RectText(*selection) : "none"));
                Picture expected = Fill(611, 9, f.bytes, seed);
                Picture actual = expected;
                std::srand(seed);
                Model(expected, s, BRect(0, 0, 610, 8), selection);
                ASSERT_EQ(RunModule(actual, f.space, s, selection, nullptr, seed, nullptr), B_OK);
                ASSERT_EQ(actual.px, expected.px);
            }
        }
    }
}

// The same seed gives the same picture; another seed another one.
TEST_F(ModuleTest, SameSeedSamePicture)
{
    const Settings s = {20, 10, 1, 2};
    Picture first = Fill(40, 30, 4, 7);
    Picture second = first;
    Picture third = first;
    ASSERT_EQ(RunModule(first, B_RGB32, s, std::nullopt, nullptr, 99, nullptr), B_OK);
    ASSERT_EQ(RunModule(second, B_RGB32, s, std::nullopt, nullptr, 99, nullptr), B_OK);
    ASSERT_EQ(RunModule(third, B_RGB32, s, std::nullopt, nullptr, 100, nullptr), B_OK);
    EXPECT_EQ(first.px, second.px);
    EXPECT_NE(first.px, third.px);
}

// An accessor over a section of the bitmap: the effect sees only the section,
// shifts cyclically within it and leaves the rest alone.
TEST_F(ModuleTest, SectionAccessorKeepsToItsSection)
{
    const BRect section(6, 4, 29, 17);
    for (const std::optional<BRect>& selection : {std::optional<BRect>(), std::optional<BRect>(BRect(0, 0, 20, 40))}) {
        Picture expected = Fill(37, 23, 4, 5);
        Picture actual = expected;
        const Settings s = {30, 12, 2, 2};
        std::srand(77);
        // The second selection reaches past the section and is clipped to columns 6 to 20 and rows
        // 4 to 17. Whole bitmaps are compared, so a write outside the section would show.
        Model(expected, s, section, selection);
        ASSERT_EQ(RunModule(actual, B_RGBA32, s, selection, &section, 77, nullptr), B_OK);
        EXPECT_EQ(actual.px, expected.px);
    }
}

TEST_F(ModuleTest, RefusesOtherFormats)
{
    auto manipulate = Symbol<ManipulateFn>("Manipulate");
    auto create = Symbol<CreateAccessorFn>("Image_CreateBBitmapAccessor");
    for (color_space space : {B_CMAP8, B_RGB16, B_RGB32_BIG, B_GRAY1}) {
        BitmapAccessor* accessor = create(new BBitmap(BRect(0, 0, 7, 7), space), nullptr);
        // The message is null in both calls, so the refusal has to come from the pixel format
        // alone, whatever the last argument is.
        EXPECT_EQ(manipulate(accessor, nullptr, true), B_NOT_ALLOWED);
        EXPECT_EQ(manipulate(accessor, nullptr, false), B_NOT_ALLOWED);
        delete accessor;
    }
}

} // namespace
