// The run driver: format gate, exported data, capability query, the call
// sequence of a run, progress, cancellation, selections, and the failure
// paths for missing memory and missing addresses.

#include "Config.h"
#include "GIMPGlue.h"
#include "nubrel.h"
#include "support/RecordingAccessor.h"
#include "support/TempPrefsStore.h"

#include <app/MessageQueue.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class DriverTest : public testing::Test {
protected:
    void TearDown() override { SetLineBufferAllocator(nullptr); }

    // An extension message with every setting and the given invoker.
    BMessage Extension(int32 depth, int32 noise, int32 maxShift, int32 repeats,
                       BInvoker* progress = nullptr)
    {
        BMessage message;
        message.AddInt32("nubrel/depth", depth);
        message.AddInt32("nubrel/noise", noise);
        message.AddInt32("nubrel/max_shift", maxShift);
        message.AddInt32("nubrel/repeats", repeats);
        if (progress)
            message.AddPointer("progress_invoker", progress);
        return message;
    }

    TempPrefsStore store;
};

std::vector<uint8> Ramp(size_t count)
{
    std::vector<uint8> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8(i * 37 + 11);
    return bytes;
}

TEST_F(DriverTest, ExportedDataAndCapabilities)
{
    EXPECT_STREQ(addonName, "Nubrel");
    EXPECT_STREQ(addonCategory, "Effects");
    EXPECT_EQ(addonVersion, 101);
    const std::string info = addonInfo;
    const std::string first = "Sort of like applying the image to a nubrel's surface.  ";
    EXPECT_EQ(info.rfind(first, 0), 0u);
    EXPECT_GT(info.size(), first.size());

    BMessage extension;
    BMessage capabilities;
    const bool savedPreview = DefaultPrefs.preview;
    DefaultPrefs.preview = true;
    EXPECT_EQ(GetConfigMessage(&extension, &capabilities), B_OK);
    DefaultPrefs.preview = savedPreview;

    EXPECT_EQ(capabilities.GetInt32("selection_rect", 0), int32(0x52454354));
    EXPECT_EQ(capabilities.GetInt32("progress_invoker", 0), int32(0x504E5452));
    EXPECT_EQ(capabilities.GetInt32("preview_invoker", 0), int32(0x504E5452));
    EXPECT_EQ(capabilities.GetInt32("cancel_queue", 0), int32(0x504E5452));
    EXPECT_EQ(capabilities.CountNames(), 4);
    const char* name = nullptr;
    type_code type = 0;
    ASSERT_EQ(capabilities.GetInfo(B_ANY_TYPE, 0, &name, &type), B_OK);
    EXPECT_STREQ(name, "selection_rect");

    EXPECT_EQ(extension.GetInt32("nubrel/depth", -1), 20);
    EXPECT_EQ(extension.GetInt32("nubrel/noise", -1), 10);
    EXPECT_EQ(extension.GetInt32("nubrel/max_shift", -1), 1);
    EXPECT_EQ(extension.GetInt32("nubrel/repeats", -1), 2);
    EXPECT_TRUE(extension.GetBool("nubrel/preview", false));
    const char* order[] = {"nubrel/depth", "nubrel/noise", "nubrel/max_shift", "nubrel/repeats",
                           "nubrel/preview"};
    for (int32 i = 0; i < 5; ++i) {
        ASSERT_EQ(extension.GetInfo(B_ANY_TYPE, i, &name, &type), B_OK);
        EXPECT_STREQ(name, order[i]);
    }
}

TEST_F(DriverTest, FormatGateAndCheckOnly)
{
    struct Case {
        color_space space;
        bool checkOnly;
        status_t expected;
    };
    const Case cases[] = {
        {B_GRAY8, true, B_OK},         {B_RGB24, true, B_OK},      {B_RGB32, true, B_OK},
        {B_RGB24_BIG, true, B_OK},     {B_RGBA32, true, B_OK},     {B_CMAP8, true, B_NOT_ALLOWED},
        {B_RGB16, true, B_NOT_ALLOWED}, {B_RGB32_BIG, true, B_NOT_ALLOWED},
        {B_CMAP8, false, B_NOT_ALLOWED}, {B_RGB16, false, B_NOT_ALLOWED},
        {B_RGB32_BIG, false, B_NOT_ALLOWED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(color_space_name(c.space));
        RecordingAccessor accessor(4, 4, c.space);
        BMessage extension;
        EXPECT_EQ(Manipulate(&accessor, &extension, c.checkOnly), c.expected);
        // Nothing but the format is asked.
        EXPECT_THAT(accessor.Calls(), ElementsAre("ColorSpace"));
    }
}

// The complete sequence of a small run: accessor calls and progress messages
// in the order they happen.
TEST_F(DriverTest, CallSequenceOfARun)
{
    CallLog log;
    RecordingAccessor accessor(3, 2, B_GRAY8, &log);
    RecordingInvoker progress(&log);
    BMessage extension = Extension(20, 10, 1, 1, &progress);
    extension.AddRect("selection_rect", BRect(1.5f, 0, 2, 1));

    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("CancelQueue: "));

    EXPECT_THAT(log, ElementsAre(
        "ColorSpace", "Bounds", "BytesPerPixel", "Bounds",
        "label Generating nubrel",
        // pass 0 reads the whole row, writes the selection's span
        "AccessBits 0 0 2 0", "BitsNotChanged", "AccessBits 1.5 0 2 0",
        "percentage 0.0825000033",
        "AccessBits 0 1 2 1", "BitsNotChanged", "AccessBits 1.5 1 2 1",
        "percentage 0.0825000033",
        "percentage 0.165000007",
        "percentage 0.25",
        "label Applying repetitions",
        // rows: read without BitsNotChanged, write; a report on row 0 only
        "AccessBits 0 0 2 0", "AccessBits 1.5 0 2 0", "percentage 0.25",
        "AccessBits 0 1 2 1", "AccessBits 1.5 1 2 1",
        // columns 1 and 2: whole-column read declared unchanged, then write
        "BytesPerPixel", "AccessBits 1 0 1 1", "BitsNotChanged",
        "BytesPerPixel", "AccessBits 1 0 1 1",
        "BytesPerPixel", "AccessBits 2 0 2 1", "BitsNotChanged",
        "BytesPerPixel", "AccessBits 2 0 2 1"));
    EXPECT_FALSE(accessor.OutOfRange());
}

// Progress values of the default two repetitions on an 11 x 11 picture: rows
// and columns 0 and 10 report, giving each phase's first and last value.
TEST_F(DriverTest, ProgressValuesOverTwoRepetitions)
{
    RecordingAccessor accessor(11, 11, B_RGB32);
    RecordingInvoker progress;
    BMessage extension = Extension(20, 10, 1, 2, &progress);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
    testing::internal::GetCapturedStdout();

    EXPECT_THAT(progress.labels, ElementsAre("Generating nubrel", "Applying repetitions"));
    const std::vector<float> expected = {0.0825f, 0.0825f, 0.165f, 0.25f,
                                         0.25f, 0.30625f, 0.30625f, 0.625f,
                                         0.625f, 0.68125f, 0.68125f, 1.0f};
    ASSERT_EQ(progress.percentages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(progress.percentages[i], expected[i]) << "report " << i;
    EXPECT_LE(progress.percentages.back(), 1.0f);
    // Every report is a copy of the invoker's own message plus one field.
    for (const BMessage& sent : progress.sent)
        EXPECT_EQ(sent.CountNames(), 1);
}

TEST_F(DriverTest, NoMessageWorksOnWholeBitmapSilently)
{
    RecordingAccessor accessor(5, 5, B_GRAY8);
    accessor.SetPixels(std::vector<uint8>(25, 128));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, nullptr, false), B_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Every row was written by the texture passes.
    int32 writes = 0;
    for (const std::string& call : accessor.Calls())
        writes += call == "AccessBits 0 0 4 0" || call == "AccessBits 0 4 4 4";
    EXPECT_GE(writes, 4);
    EXPECT_NE(accessor.Pixels(), std::vector<uint8>(25, 128));
}

// depth 0 and noise 0: the texture leaves every byte alone, and repeats 0
// leaves the shifts out; the draws still happen, 4 per pixel.
TEST_F(DriverTest, ZeroDepthAndNoiseKeepPixelsButDraw)
{
    RecordingAccessor accessor(6, 5, B_RGBA32);
    const std::vector<uint8> before = Ramp(6 * 5 * 4);
    accessor.SetPixels(before);
    BMessage extension = Extension(0, 0, 1, 0);

    std::srand(77);
    for (int32 i = 0; i < 6 * 5 * 4; ++i)
        std::rand();
    const int next = std::rand();
    std::srand(77);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::rand(), next);
    EXPECT_EQ(accessor.Pixels(), before);
}

// Selections that reach outside, are empty, inverted or not numbers.
TEST_F(DriverTest, SelectionsAreClippedOrVisitNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        BRect selection;
        bool visits;
    };
    const Case cases[] = {
        {"reaching outside", BRect(-5, -3, 40, 30), true},
        {"infinite", BRect(-inf, -inf, inf, inf), true},
        {"outside", BRect(20, 20, 30, 30), false},
        {"inverted columns", BRect(5, 0, 2, 7), false},
        {"inverted rows", BRect(0, 6, 7, 1), false},
        {"NaN left", BRect(nan, 0, 7, 7), false},
        {"NaN top", BRect(0, nan, 7, 7), false},
        {"NaN right", BRect(0, 0, nan, 7), false},
        {"NaN bottom", BRect(0, 0, 7, nan), false},
    };
    const std::vector<uint8> before = Ramp(8 * 8 * 4);

    RecordingAccessor whole(8, 8, B_RGB32);
    whole.SetPixels(before);
    BMessage plain = Extension(20, 10, 2, 2);
    std::srand(5);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Manipulate(&whole, &plain, false), B_OK);
    testing::internal::GetCapturedStdout();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAccessor accessor(8, 8, B_RGB32);
        accessor.SetPixels(before);
        RecordingInvoker progress;
        BMessage extension = Extension(20, 10, 2, 2, &progress);
        extension.AddRect("selection_rect", c.selection);
        std::srand(5);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(accessor.OutOfRange());
        if (c.visits) {
            EXPECT_EQ(accessor.Pixels(), whole.Pixels());
            continue;
        }
        EXPECT_EQ(accessor.Pixels(), before);
        EXPECT_EQ(accessor.AccessCount(), 0);
        EXPECT_THAT(progress.labels, ElementsAre("Generating nubrel", "Applying repetitions"));
        EXPECT_THAT(progress.percentages, ElementsAre(0.0825f, 0.0825f, 0.165f, 0.25f));
    }
}

// A selection with fractional edges works on the truncated columns and rows.
TEST_F(DriverTest, FractionalSelectionEdgesTruncate)
{
    RecordingAccessor accessor(40, 45, B_GRAY8);
    accessor.SetPixels(std::vector<uint8>(40 * 45, 100));
    BMessage extension = Extension(20, 0, 0, 0);
    extension.AddRect("selection_rect", BRect(10.5f, 20.5f, 30.5f, 40.5f));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
    testing::internal::GetCapturedStdout();
    for (int32 y = 0; y < 45; ++y) {
        for (int32 x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 40;
            // Pattern row (y - 20) mod 4 with column x mod 4; 0 only for
            // the entries that are 0.
            static const int32 relief[4][4] = {{2, 1, 0, 1}, {1, 0, -1, 0}, {0, -1, -2, -1}, {1, 0, -1, 0}};
            const int32 expected = inside ? 100 + 20 * relief[(y - 20) & 3][x & 3] : 100;
            ASSERT_EQ(*accessor.Pixel(x, y), expected) << x << "," << y;
        }
    }
}

// 24-bit pictures have three colour bytes and no extra byte.
TEST_F(DriverTest, TwentyFourBitPicturesAreProcessed)
{
    for (color_space space : {B_RGB24, B_RGB24_BIG}) {
        RecordingAccessor accessor(4, 1, space);
        accessor.SetPixels(std::vector<uint8>(12, 100));
        BMessage extension = Extension(20, 0, 0, 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
        testing::internal::GetCapturedStdout();
        EXPECT_THAT(accessor.Row(0), ElementsAre(140, 140, 140, 120, 120, 120, 100, 100, 100,
                                                 120, 120, 120));
    }
}

// A cancel request queued before the run: the four texture passes finish,
// then the run ends cancelled without any repetition.
TEST_F(DriverTest, CancelQueuedBeforeTheRun)
{
    RecordingAccessor accessor(6, 6, B_GRAY8);
    RecordingInvoker progress;
    BMessageQueue queue;
    queue.AddMessage(new BMessage(kCancelRequest));
    BMessage extension = Extension(20, 10, 1, 2, &progress);
    extension.AddPointer("cancel_queue", &queue);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_CANCELED);
    const std::string out = testing::internal::GetCapturedStdout();

    // A read and a write for each of the six rows (pass 3 ends with row 3),
    // and nothing after them.
    EXPECT_EQ(accessor.AccessCount(), 12);
    EXPECT_EQ(accessor.Calls().back(), "AccessBits 0 3 5 3");
    EXPECT_THAT(progress.labels, ElementsAre("Generating nubrel"));
    EXPECT_TRUE(progress.percentages.empty());
    EXPECT_EQ(out.find("Plugin cancelled\n"), out.rfind("Plugin cancelled\n"));
    EXPECT_NE(out.find("Plugin cancelled\n"), std::string::npos);
    EXPECT_EQ(queue.CountMessages(), 1);
}

// A cancel request posted from another thread while the rows shift: the run
// stops at its next report and touches nothing after it.
TEST_F(DriverTest, CancelFromAnotherThreadDuringRepetitions)
{
    RecordingAccessor accessor(12, 25, B_GRAY8);
    RecordingInvoker progress;
    BMessageQueue queue;
    progress.OnInvoke = [&](const BMessage& message) {
        float value = 0;
        // The report of row 0 of the first repetition.
        if (message.FindFloat("percentage", &value) == B_OK && value == 0.25f &&
            progress.percentages.size() == 5) {
            std::thread poster([&] { queue.AddMessage(new BMessage(kCancelRequest)); });
            poster.join();
        }
    };
    BMessage extension = Extension(20, 10, 1, 2, &progress);
    extension.AddPointer("cancel_queue", &queue);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_CANCELED);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Plugin cancelled\n"));

    // The row of the report that saw the request (row 10) is written; row 11
    // and the columns are never reached.
    EXPECT_EQ(accessor.Calls().back(), "AccessBits 0 10 11 10");
    EXPECT_EQ(progress.percentages.size(), 5u);
    EXPECT_THAT(progress.labels, ElementsAre("Generating nubrel", "Applying repetitions"));
}

// A line buffer that cannot be had stops the run with B_NO_MEMORY; the
// buffers already allocated are freed (the leak checker of the sanitizer
// build watches that).
TEST_F(DriverTest, FailedAllocationsStopTheRun)
{
    static int32 calls;
    static int32 failAt;
    SetLineBufferAllocator([](size_t bytes) -> void* {
        return ++calls == failAt ? nullptr : std::malloc(bytes);
    });
    // 1, 2: the texture rows; 3, 4: the row phase; 5, 6: the column phase;
    // 7: the row phase of the second repetition.
    for (failAt = 1; failAt <= 7; ++failAt) {
        SCOPED_TRACE(failAt);
        calls = 0;
        RecordingAccessor accessor(5, 5, B_RGB32);
        RecordingInvoker progress;
        BMessage extension = Extension(20, 10, 1, 2, &progress);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Manipulate(&accessor, &extension, false), B_NO_MEMORY);
        testing::internal::GetCapturedStdout();
        // The second buffer of a pair may still be asked for; no other.
        EXPECT_LE(calls, failAt + 1);
        if (failAt <= 2) {
            EXPECT_EQ(accessor.AccessCount(), 0);
        }
    }
}

// An access that yields no address stops the run with B_ERROR, whichever
// access it is.
TEST_F(DriverTest, MissingAddressStopsTheRun)
{
    struct Case {
        const char* what;
        int32 access;
    };
    // 4 x 2 picture: texture rows are accesses 1..4; the first repetition's
    // row phase 5..8; its column phase 9 onwards (read, write per column).
    const Case cases[] = {
        {"texture read", 1}, {"texture write", 2}, {"row read", 5},
        {"row write", 6},    {"column read", 9},   {"column write", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAccessor accessor(4, 2, B_GRAY8);
        accessor.FailAccessAt(c.access);
        BMessage extension = Extension(20, 10, 1, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Manipulate(&accessor, &extension, false), B_ERROR);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(accessor.AccessCount(), c.access);
    }
}

// Settings come from the store, then the message; with neither, built-in.
TEST_F(DriverTest, StoredSettingsAreOverlaidByTheMessage)
{
    const Prefs saved = DefaultPrefs;
    DefaultPrefs = {0, 0, 0, 0, false};
    ASSERT_EQ(SavePrefs(), B_OK);
    DefaultPrefs = saved;

    // The store says depth 0, noise 0: nothing changes.
    RecordingAccessor accessor(4, 4, B_GRAY8);
    accessor.SetPixels(std::vector<uint8>(16, 90));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manipulate(&accessor, nullptr, false), B_OK);
    EXPECT_EQ(accessor.Pixels(), std::vector<uint8>(16, 90));

    // The message's depth wins; noise and repeats stay from the store.
    BMessage extension;
    extension.AddInt32("nubrel/depth", 10);
    EXPECT_EQ(Manipulate(&accessor, &extension, false), B_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(accessor.Row(0), ElementsAre(110, 100, 90, 100));
    EXPECT_THAT(accessor.Row(2), ElementsAre(90, 80, 70, 80));
}

} // namespace
