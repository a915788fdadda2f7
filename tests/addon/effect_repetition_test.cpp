// The repetition shifts on their own: cyclic row and column shifts, the
// max_shift range, draws, progress values, change accounting, cancellation.

#include "GIMPGlue.h"
#include "nubrel.h"
#include "support/RecordingAccessor.h"

#include <app/MessageQueue.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The offset a draw gives for this max_shift.
int32 OffsetOf(int draw, int32 maxShift)
{
    return int32(double(float(2 * maxShift + 1)) * double(draw) * 0x1p-31) - maxShift;
}

// The first seed for which `wanted` accepts the draws that follow srand.
unsigned FindSeed(const std::function<bool()>& wanted)
{
    for (unsigned seed = 1;; ++seed) {
        std::srand(seed);
        if (wanted())
            return seed;
    }
}

class RepetitionTest : public testing::Test {
protected:
    // Starts a run on the glue; `message` may carry a progress invoker and a
    // cancel queue.
    void StartRun(RecordingAccessor& accessor, BMessage* message = nullptr)
    {
        testing::internal::CaptureStdout();
        gimp_init_glue(&accessor, nullptr, message);
        testing::internal::GetCapturedStdout();
        accessor.ClearCalls();
    }

    RunGeometry Geometry(RecordingAccessor& accessor, BRect selection)
    {
        RunGeometry g;
        const BRect bounds(0, 0, float(accessor.Width() - 1), float(accessor.Height() - 1));
        EXPECT_TRUE(DeriveRunGeometry(bounds, selection, float(accessor.PixelBytes()), &g));
        return g;
    }

    status_t Run(RecordingAccessor& accessor, BRect selection, int32 maxShift, int32 repeats,
                 BInvoker* progress = nullptr)
    {
        const RunGeometry g = Geometry(accessor, selection);
        return ApplyRepetitions(&accessor, g, maxShift, repeats, progress);
    }
};

// A row 0 1 2 3 4 5 6 7 of an 8 x 2 bitmap, shifted with max_shift 2; the
// seed also gives the eight column draws even offsets, which over a height
// of 2 leave every column as it is.
TEST_F(RepetitionTest, RowsShiftCyclicallyOverTheWholeRow)
{
    struct Case {
        int32 d;
        BRect selection;
        std::vector<uint8> expected;
    };
    const Case cases[] = {
        {+2, BRect(0, 0, 7, 0), {2, 3, 4, 5, 6, 7, 0, 1}},
        {-2, BRect(0, 0, 7, 0), {6, 7, 0, 1, 2, 3, 4, 5}},
        {+1, BRect(0, 0, 7, 0), {1, 2, 3, 4, 5, 6, 7, 0}},
        {0, BRect(0, 0, 7, 0), {0, 1, 2, 3, 4, 5, 6, 7}},
        // Narrower selection: edge pixels take unselected ones, the rest stays.
        {+2, BRect(2, 0, 5, 0), {0, 1, 4, 5, 6, 7, 6, 7}},
        {-2, BRect(2, 0, 5, 0), {0, 1, 0, 1, 2, 3, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " from column " << c.selection.left);
        const int32 columns = int32(c.selection.right - c.selection.left) + 1;
        const unsigned seed = FindSeed([&] {
            if (OffsetOf(std::rand(), 2) != c.d)
                return false;
            for (int32 i = 0; i < columns; ++i) {
                if (OffsetOf(std::rand(), 2) % 2 != 0)
                    return false;
            }
            return true;
        });
        RecordingAccessor accessor(8, 2, B_GRAY8);
        accessor.SetRow(0, {0, 1, 2, 3, 4, 5, 6, 7});
        accessor.SetRow(1, {10, 11, 12, 13, 14, 15, 16, 17});
        StartRun(accessor);
        std::srand(seed);
        EXPECT_EQ(Run(accessor, c.selection, 2, 1), B_OK);
        EXPECT_EQ(accessor.Row(0), c.expected);
        EXPECT_THAT(accessor.Row(1), ElementsAre(10, 11, 12, 13, 14, 15, 16, 17));
        EXPECT_FALSE(accessor.OutOfRange());
    }
}

// Column 0 of a 3 x 8 bitmap whose rows are uniform (so the row shifts change
// nothing): the ninth draw moves it.
TEST_F(RepetitionTest, ColumnsShiftCyclicallyOverTheWholeColumn)
{
    struct Case {
        int32 d;
        std::vector<uint8> expected;
    };
    const Case cases[] = {
        {+2, {2, 3, 4, 5, 6, 7, 0, 1}},
        {-2, {6, 7, 0, 1, 2, 3, 4, 5}},
        {-1, {7, 0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        const unsigned seed = FindSeed([&] {
            for (int32 i = 0; i < 8; ++i)
                std::rand();
            return OffsetOf(std::rand(), 2) == c.d;
        });
        RecordingAccessor accessor(3, 8, B_RGBA32);
        for (int32 y = 0; y < 8; ++y)
            accessor.SetRow(y, std::vector<uint8>(12, uint8(y)));
        StartRun(accessor);
        std::srand(seed);
        EXPECT_EQ(Run(accessor, BRect(0, 0, 0, 7), 2, 1), B_OK);
        for (int32 y = 0; y < 8; ++y) {
            // All four bytes move together; columns 1 and 2 stay.
            EXPECT_THAT(std::vector<uint8>(accessor.Pixel(0, y), accessor.Pixel(0, y) + 4),
                        ElementsAre(c.expected[y], c.expected[y], c.expected[y], c.expected[y]));
            EXPECT_EQ(*accessor.Pixel(1, y), y);
            EXPECT_EQ(*accessor.Pixel(2, y), y);
        }
    }
}

// max_shift 0 writes everything back unchanged, one draw per row and column;
// repeats 0 or less touches nothing and draws nothing.
TEST_F(RepetitionTest, NoShiftAndNoRepetition)
{
    struct Case {
        int32 maxShift;
        int32 repeats;
        int32 draws;
        int32 accesses;
    };
    const Case cases[] = {
        {0, 2, 2 * (4 + 5), 2 * (2 * 4 + 2 * 5)},
        {-3, 1, 4 + 5, 2 * 4 + 2 * 5},  // clamped to 0
        {1, 0, 0, 0},
        {1, -4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxShift << " " << c.repeats);
        RecordingAccessor accessor(5, 4, B_RGB32);
        std::vector<uint8> before(5 * 4 * 4);
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = uint8(i * 7);
        accessor.SetPixels(before);
        CallLog log;
        RecordingInvoker invoker(&log);
        BMessage message;
        message.AddPointer("progress_invoker", &invoker);
        StartRun(accessor, &message);

        std::srand(21);
        for (int32 i = 0; i < c.draws; ++i)
            std::rand();
        const int next = std::rand();
        std::srand(21);
        EXPECT_EQ(Run(accessor, BRect(0, 0, 4, 3), c.maxShift, c.repeats, &invoker), B_OK);
        EXPECT_EQ(std::rand(), next);
        EXPECT_EQ(accessor.Pixels(), before);
        EXPECT_EQ(accessor.AccessCount(), c.accesses);
        EXPECT_EQ(invoker.labels, std::vector<std::string>{"Applying repetitions"});
    }
}

// A max_shift beyond the bitmap's size works as the largest one it allows.
TEST_F(RepetitionTest, MaxShiftIsClampedToTheBitmap)
{
    for (int32 tooLarge : {7, 1000, INT32_MAX}) {
        SCOPED_TRACE(tooLarge);
        RecordingAccessor clamped(8, 6, B_GRAY8);
        RecordingAccessor largest(8, 6, B_GRAY8);
        std::vector<uint8> pixels(48);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8(i);
        clamped.SetPixels(pixels);
        largest.SetPixels(pixels);
        StartRun(clamped);
        std::srand(8);
        EXPECT_EQ(Run(clamped, BRect(0, 0, 7, 5), tooLarge, 2), B_OK);
        std::srand(8);
        EXPECT_EQ(Run(largest, BRect(0, 0, 7, 5), 6, 2), B_OK);
        EXPECT_EQ(clamped.Pixels(), largest.Pixels());
        EXPECT_FALSE(clamped.OutOfRange());
    }
}

// Which rows and columns report, and the values they carry (one repetition:
// share 0.75, rows 0.25 .. 0.3625, columns 0.3625 .. 1.0).
TEST_F(RepetitionTest, ProgressOnRowsAndColumnsThatAreMultiplesOfTen)
{
    struct Case {
        const char* what;
        BRect selection;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"rows 5..14, column 3", BRect(3, 5, 3, 14), {float(0.25 + 0.1125 * 5 / 9)}},
        {"rows 11..19, column 3", BRect(3, 11, 3, 19), {}},
        {"row 20 alone, column 3", BRect(3, 20, 3, 20), {0.25f}},
        {"row 21, columns 5..25", BRect(5, 21, 25, 21),
         {float(0.3625 + 0.6375 * 5 / 20), float(0.3625 + 0.6375 * 15 / 20)}},
        {"row 21, column 10 alone", BRect(10, 21, 10, 21), {0.3625f}},
        {"rows 0..20, columns 0..20", BRect(0, 0, 20, 20),
         {0.25f, float(0.25 + 0.1125 / 2), 0.3625f, 0.3625f, float(0.3625 + 0.6375 / 2), 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAccessor accessor(30, 30, B_GRAY8);
        RecordingInvoker invoker;
        StartRun(accessor);
        EXPECT_EQ(Run(accessor, c.selection, 1, 1, &invoker), B_OK);
        ASSERT_EQ(invoker.percentages.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(invoker.percentages[i], c.expected[i]) << i;
    }
}

// Each row shows twice (the read of the whole row counts, the write of the
// selection's span), each column once, over the selection's rows.
TEST_F(RepetitionTest, ChangeAccounting)
{
    RecordingAccessor accessor(6, 4, B_RGB32);
    StartRun(accessor);
    EXPECT_EQ(Run(accessor, BRect(1, 1, 3, 2), 1, 1), B_OK);
    EXPECT_THAT(RectTexts(accessor.Changes()),
                ElementsAre("0 1 5 1", "1 1 3 1", "0 2 5 2", "1 2 3 2",
                            "1 1 1 2", "2 1 2 2", "3 1 3 2"));
}

// A cancel request that arrives during the column phase stops at the next
// column report; what was written stays, nothing after it is touched.
TEST_F(RepetitionTest, CancelDuringTheColumnPhase)
{
    RecordingAccessor accessor(25, 3, B_GRAY8);
    RecordingInvoker invoker;
    BMessageQueue queue;
    BMessage message;
    message.AddPointer("progress_invoker", &invoker);
    message.AddPointer("cancel_queue", &queue);
    StartRun(accessor, &message);
    invoker.OnInvoke = [&](const BMessage& sent) {
        float value = 0;
        // The report of column 0, the first of the column phase.
        if (sent.FindFloat("percentage", &value) == B_OK && invoker.percentages.size() == 2)
            queue.AddMessage(new BMessage(kCancelRequest));
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(accessor, BRect(0, 0, 24, 2), 1, 2, &invoker), B_CANCELED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Plugin cancelled\n");
    EXPECT_EQ(invoker.percentages.size(), 2u);
    EXPECT_EQ(accessor.Calls().back(), "AccessBits 10 0 10 2");
    EXPECT_EQ(queue.CountMessages(), 1);
}

} // namespace
