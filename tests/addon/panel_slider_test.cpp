// TSlider on its own, without a window: typed entry, commits, the idle
// commit and the preview messages. The keys go straight to KeyDown.

#include "TSlider.h"
#include "panel_support.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <interface/InterfaceDefs.h>

#include <gtest/gtest.h>

#include <string>

using panel_test::ManualClock;
using panel_test::RecordingInvoker;

namespace {

constexpr uint32 kSliderFlags = B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS | B_NAVIGABLE;

class SliderTest : public ::testing::Test {
protected:
    SliderTest()
        : slider(BRect(0, 0, 200, 50), "depth", "Depth", nullptr, 0, 50, B_TRIANGLE_THUMB,
                 B_FOLLOW_LEFT | B_FOLLOW_TOP, kSliderFlags)
    {
        // A target is what a window's attachment gives the slider; a handler
        // in a looper that never runs is enough for that.
        looper.AddHandler(&target);
        slider.SetTarget(&target);
        slider.previewInvoker = &preview;
        slider.SetValue(20);
        preview.Clear();
    }
    ~SliderTest() override { looper.RemoveHandler(&target); }

    void Type(const std::string& keys)
    {
        for (char c : keys) {
            const char bytes[2] = {c, 0};
            slider.KeyDown(bytes, 1);
        }
    }

    ManualClock clock;
    BLooper looper{"target"};
    BHandler target{"target"};
    RecordingInvoker preview;
    TSlider slider;
};

TEST_F(SliderTest, StartsWithTheDocumentedMembers)
{
    TSlider fresh(BRect(0, 0, 200, 50), "x", "X", nullptr, 0, 5, B_TRIANGLE_THUMB, 0, 0);
    EXPECT_EQ(fresh.previewInvoker, nullptr);
    EXPECT_STREQ(fresh.valueFormat.String(), "%d");
    EXPECT_TRUE(fresh.typedKeys.IsEmpty());
    EXPECT_EQ(fresh.valueScale, 1.0f);
    EXPECT_EQ(fresh.valueOffset, 0.0f);
    EXPECT_EQ(fresh.lastKeyTime, 0);
    EXPECT_EQ(fresh.firstKeyTime, 0);
}

struct EntryCase {
    const char* keys;
    int32 value;          // after the keys, starting from 20
    size_t previews;      // preview messages sent
    const char* pending;  // typedKeys afterwards
};

// Every key reaches KeyDown as the window would deliver it: "\n" Enter,
// "\t" Tab, "\b" Backspace, "\x1d" the right arrow.
const EntryCase kEntryCases[] = {
    {"37\n", 37, 1, ""},
    {"37", 20, 0, "37"},
    {"12.5\n", 12, 1, ""},   // rint: halves go to the even neighbour
    {"13.5\n", 14, 1, ""},
    {"-0.4\n", 0, 1, ""},
    {"7-2\n", 7, 1, ""},     // the number at the start counts
    {".\n", 20, 0, ""},      // no number: dropped
    {"-\n", 20, 0, ""},
    {"--3\n", 20, 0, ""},
    {"9\t", 9, 1, ""},       // committed, then Tab goes on
    {"4 ", 4, 1, ""},        // Space commits too
    {"4x", 20, 0, ""},       // a letter drops the entry
    {"4\x1d", 21, 1, ""},    // ... and goes to the platform slider
    {"\x1d", 21, 1, ""},
    {"34\b\n", 3, 1, ""},
    {"\b", 20, 0, ""},       // nothing to remove
    {"\b5\n", 5, 1, ""},
    {"60\n", 50, 0, ""},     // clamped: not the value asked for
    {"20\n", 20, 0, ""},     // the current value: no change
    {"\n", 20, 0, ""},
    {" ", 20, 0, ""},
};

TEST_F(SliderTest, TypedEntryTable)
{
    for (const EntryCase& entry : kEntryCases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(entry.keys)));
        slider.SetValue(20);
        preview.Clear();
        Type(entry.keys);
        EXPECT_EQ(slider.Value(), entry.value);
        EXPECT_EQ(preview.Count(), entry.previews);
        EXPECT_STREQ(slider.typedKeys.String(), entry.pending);
        if (entry.pending[0] == '\0' && entry.previews > 0) {
            EXPECT_EQ(slider.firstKeyTime, 0);
            EXPECT_EQ(slider.lastKeyTime, 0);
        }
    }
}

TEST_F(SliderTest, PreviewMessageIsAnUnchangedCopyOfTheModel)
{
    preview.Message()->AddInt32("host", 7);
    Type("37\n");
    const auto sent = preview.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].what, panel_test::kHostPreviewWhat);
    EXPECT_EQ(sent[0].CountNames(B_ANY_TYPE), 1);
    EXPECT_FALSE(sent[0].HasBool("preview"));
    EXPECT_EQ(preview.Message()->CountNames(B_ANY_TYPE), 1);
}

TEST_F(SliderTest, EveryKeyStampsTheClockAndALetterStillStartsAnEntry)
{
    Type("x");
    EXPECT_EQ(slider.firstKeyTime, ManualClock::Now());
    clock.Advance(100);
    Type("4");
    EXPECT_EQ(slider.firstKeyTime, ManualClock::Now() - 100);
    EXPECT_EQ(slider.lastKeyTime, ManualClock::Now());
}

TEST_F(SliderTest, IdleCommitComesWithTheFirstPulseMoreThanASecondAndAHalfAfterTheLastKey)
{
    Type("4");
    clock.Advance(1'000'000);
    Type("2");
    clock.Advance(1'500'000);
    slider.Pulse();  // exactly 1.5 s: not yet
    EXPECT_STREQ(slider.typedKeys.String(), "42");
    EXPECT_EQ(slider.Value(), 20);
    clock.Advance(1);
    slider.Pulse();
    EXPECT_EQ(slider.Value(), 42);
    EXPECT_EQ(preview.Count(), 1u);
    EXPECT_EQ(slider.firstKeyTime, 0);
}

TEST_F(SliderTest, PulseAfterALetterOnlyResets)
{
    Type("x");
    clock.Advance(2'000'000);
    slider.Pulse();
    EXPECT_EQ(slider.firstKeyTime, 0);
    EXPECT_EQ(slider.Value(), 20);
    EXPECT_EQ(preview.Count(), 0u);
}

TEST_F(SliderTest, PulseWithoutEntryDoesNothing)
{
    clock.Advance(5'000'000);
    slider.Pulse();
    EXPECT_EQ(slider.Value(), 20);
    EXPECT_EQ(preview.Count(), 0u);
}

TEST_F(SliderTest, WithoutTargetOrInvokerChangesSendNothing)
{
    TSlider lone(BRect(0, 0, 200, 50), "noise", "Noise", nullptr, 0, 50, B_TRIANGLE_THUMB, 0, kSliderFlags);
    lone.previewInvoker = &preview;
    lone.SetValue(30);
    EXPECT_EQ(lone.Value(), 30);
    EXPECT_EQ(preview.Count(), 0u);

    slider.previewInvoker = nullptr;
    Type("33\n");
    EXPECT_EQ(slider.Value(), 33);
    EXPECT_EQ(preview.Count(), 0u);
}

TEST_F(SliderTest, ShownValuesConvertThroughScaleAndOffset)
{
    slider.valueScale = 0.5f;
    slider.valueOffset = 1.0f;
    slider.SetValue(6.0);    // (6 - 1) / 0.5
    EXPECT_EQ(slider.Value(), 10);
    slider.SetValue(3.2f);   // 4.4 -> 4
    EXPECT_EQ(slider.Value(), 4);
    Type("9\n");             // 16
    EXPECT_EQ(slider.Value(), 16);
}

TEST_F(SliderTest, NumbersBeyondInt32SaturateInsteadOfWrapping)
{
    Type("99999999999\n");
    EXPECT_EQ(slider.Value(), 50);
    Type("-99999999999\n");
    EXPECT_EQ(slider.Value(), 0);
    slider.valueScale = 0.0f;  // every shown value is infinitely many steps
    slider.SetValue(20);
    slider.SetValue(0.0);      // 0 / 0: no number, the value stays
    EXPECT_EQ(slider.Value(), 20);
}

TEST_F(SliderTest, AnEntryStopsAt255CharactersAndStillDraws)
{
    Type(std::string(300, '7'));
    EXPECT_EQ(slider.typedKeys.Length(), TSlider::kMaxTypedKeys);
    Type("1");
    EXPECT_EQ(std::string(slider.typedKeys.String()), std::string(255, '7'));
    slider.DrawSlider();  // the label holds the whole entry (ASan sees any overflow)
    Type("\b");
    EXPECT_EQ(slider.typedKeys.Length(), 254);
    Type("\n");
    EXPECT_EQ(slider.Value(), 50);
    EXPECT_EQ(preview.Count(), 0u);
}

TEST_F(SliderTest, LongFormatOutputStaysInTheLabelBuffer)
{
    slider.valueFormat = "%400d";
    slider.DrawSlider();
    slider.valueScale = 2.0f;
    slider.valueFormat = "%400.1f";
    slider.DrawSlider();
}

} // namespace
