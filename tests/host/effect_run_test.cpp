// One effect run as every host makes it: the settings a spec carries and
// sends, the fit to the picture, the selection, and the three ends of a run
// (done, cancelled, failed), checked against the effect's model.

#include "AddOn.h"
#include "EffectRun.h"
#include "Settings.h"
#include "support/EffectModel.h"
#include "support/HostTestSupport.h"

#include <app/Message.h>
#include <app/MessageQueue.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Drives single runs of the effect in this process, through the loaded add-on rather than the
// command line program. SetUp loads the add-on and reads its settings; a test then resolves values
// into a RunSpec, passes it to RunEffect with a picture, and looks at the outcome and the pixels.
// Expected pixels come from a second, equal picture put through ApplyModel after seeding the C
// library's generator with the run's seed. ClipSelection is tested separately and needs no add-on.
class EffectRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
        auto loaded = AddOn::Load(NUBREL_ADDON_PATH);
        ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
        fAddOn = std::move(*loaded);
        auto settings = Settings::FromAddOn(*fAddOn);
        ASSERT_TRUE(settings.ok());
        fSettings = std::move(*settings);
    }

    // Every setting sent, so the store the add-on reads plays no part.
    RunSpec Spec(const std::vector<std::pair<std::string, int32>>& given, uint32 seed) const
    {
        return MakeRunSpec(fSettings.Resolve(given, nullptr), seed, SendSettings::All);
    }

    // Members are destroyed in reverse order, so the settings go before the add-on they were read
    // from.
    std::unique_ptr<AddOn> fAddOn;
    Settings fSettings;
};

TEST_F(EffectRunTest, SpecsSendWhatTheHostWasGivenAndFitTheShiftOnce)
{
    // With a null store, everything not given falls back to its default.
    std::vector<ResolvedSetting> resolved = fSettings.Resolve({{"depth", 33}, {"max_shift", 40}}, nullptr);
    // Without a third argument only given settings are marked to be sent; SendSettings::All below
    // marks the rest too.
    RunSpec given = MakeRunSpec(resolved, 7);
    ASSERT_NE(given.Find("depth"), nullptr);
    EXPECT_TRUE(given.Find("depth")->send);
    EXPECT_EQ(given.Find("depth")->value, 33);
    EXPECT_FALSE(given.Find("noise")->send);
    EXPECT_STREQ(given.Find("noise")->source, "default");
    EXPECT_EQ(given.Find("preview")->type, B_BOOL_TYPE);
    EXPECT_EQ(given.seed, 7u);
    EXPECT_TRUE(MakeRunSpec(resolved, 7, SendSettings::All).Find("noise")->send);

    Picture picture(12, 9, PixelKind::RGB);
    std::vector<std::string> notes = FitToPicture(given, picture);
    EXPECT_EQ(notes, (std::vector<std::string>{"max-shift 40 reduced to 9 to fit the 12 x 9 picture"}));
    EXPECT_EQ(given.Find("max_shift")->value, 9);
    // A reduced shift has to be sent, or the add-on would use its own value and not the fitted 9.
    EXPECT_TRUE(given.Find("max_shift")->send);
    // 9 already fits the 12 x 9 picture, so a second call changes nothing and adds no note.
    EXPECT_TRUE(FitToPicture(given, picture).empty());

    // A shift that fits, even a stored one, is left to the add-on.
    RunSpec fits = MakeRunSpec(fSettings.Resolve({}, nullptr), 7);
    EXPECT_TRUE(FitToPicture(fits, picture).empty());
    EXPECT_FALSE(fits.Find("max_shift")->send);
}

TEST_F(EffectRunTest, ARunMatchesTheModelAndReportsWhatItUsed)
{
    auto picture = MakePicture(40, 6, PixelKind::RGBA, 3);
    // Equal arguments make equal pictures: the add-on alters one, the model the other.
    auto expected = MakePicture(40, 6, PixelKind::RGBA, 3);
    RunSpec spec = Spec({{"depth", 40}, {"noise", 25}, {"max_shift", 50}, {"repeats", 3}}, 1234);
    int started = 0;
    spec.onStart = [&started](const RunSpec& fitted) {
        ++started;
        // The callback receives the spec after fitting: the shift of 50 is already 6, the height
        // of the picture.
        EXPECT_EQ(fitted.Find("max_shift")->value, 6);
    };
    RunOutcome outcome = RunEffect(*fAddOn, *picture, spec, nullptr, nullptr);
    ASSERT_EQ(outcome.state, RunState::Done) << outcome.failure.message;
    EXPECT_EQ(outcome.status, B_OK);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(outcome.notes, (std::vector<std::string>{"max-shift 50 reduced to 6 to fit the 40 x 6 picture"}));
    EXPECT_LE(outcome.effectStart, outcome.effectEnd);

    std::srand(1234);
    ApplyModel(*expected, {40, 25, 6, 3}, {0, 0, 39, 5});
    EXPECT_TRUE(SamePixels(*picture, *expected));
}

TEST_F(EffectRunTest, ASelectionIsClippedToThePicture)
{
    auto picture = MakePicture(30, 20, PixelKind::Grey, 4);
    auto expected = MakePicture(30, 20, PixelKind::Grey, 4);
    RunSpec spec = Spec({}, 99);
    // Sticks out on the left and at the bottom. On 30 x 20 it is clipped to 0,10,12,19, the
    // rectangle the model gets below.
    spec.selection = Selection{-5, 10, 12, 400};
    RunOutcome outcome = RunEffect(*fAddOn, *picture, spec, nullptr, nullptr);
    ASSERT_EQ(outcome.state, RunState::Done) << outcome.failure.message;
    std::srand(99);
    // The empty braces take the model's own defaults, which must match those of the add-on.
    ApplyModel(*expected, {}, {0, 10, 12, 19});
    EXPECT_TRUE(SamePixels(*picture, *expected));
}

TEST_F(EffectRunTest, CancelledAndFailedRunsAreTheirOwnStatesAndLeaveThePictureAlone)
{
    auto picture = MakePicture(16, 16, PixelKind::RGB, 5);
    auto untouched = MakePicture(16, 16, PixelKind::RGB, 5);

    BMessageQueue cancel;
    // The cancel message is queued before the run starts, so the result does not depend on timing.
    // The queue owns the message from here on.
    cancel.AddMessage(new BMessage(B_CANCEL));
    RunOutcome cancelled = RunEffect(*fAddOn, *picture, Spec({}, 1), nullptr, &cancel);
    EXPECT_EQ(cancelled.state, RunState::Cancelled);
    EXPECT_EQ(cancelled.status, B_CANCELED);
    EXPECT_FALSE(cancelled.Done());

    RunSpec outside = Spec({}, 1);
    // The left edge, 20, lies beyond the last column, 15, so clipping leaves nothing.
    outside.selection = Selection{20, 0, 30, 5};
    bool started = false;
    outside.onStart = [&started](const RunSpec&) { started = true; };
    RunOutcome failed = RunEffect(*fAddOn, *picture, outside, nullptr, nullptr);
    EXPECT_EQ(failed.state, RunState::Failed);
    EXPECT_EQ(failed.failedAt, RunStage::Selection);
    EXPECT_EQ(failed.failure.exitCode, EX_USAGE);
    EXPECT_EQ(failed.failure.message, "the selection 20,0,30,5 lies outside the 16 x 16 picture");
    // The selection is checked before the start is announced, so a host never sees a start for
    // such a run.
    EXPECT_FALSE(started);

    // Both runs worked on this one picture, so a single comparison covers the cancelled and the
    // failed one.
    EXPECT_TRUE(SamePixels(*picture, *untouched));

    Picture empty(0, 0, PixelKind::RGB);
    ASSERT_FALSE(empty.IsValid());
    RunOutcome none = RunEffect(*fAddOn, empty, Spec({}, 1), nullptr, nullptr);
    EXPECT_EQ(none.state, RunState::Failed);
    EXPECT_EQ(none.failedAt, RunStage::Picture);
}

TEST(ClipSelection, KeepsWhatLiesInsideThePicture)
{
    Picture picture(10, 8, PixelKind::Grey);
    struct Case {
        Selection selection;
        std::optional<BRect> clipped;
    };
    // Edges are inclusive: on 10 x 8 the last pixel is 9,7. A selection starting at column 10 or
    // ending at row -1 misses the picture by one, and yields no rectangle rather than an empty
    // one.
    const Case cases[] = {
        {{0, 0, 9, 7}, BRect(0, 0, 9, 7)},
        {{-3, -3, 100, 100}, BRect(0, 0, 9, 7)},
        {{9, 7, 9, 7}, BRect(9, 7, 9, 7)},
        {{10, 0, 12, 3}, std::nullopt},
        {{0, -5, 3, -1}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<BRect> clipped = ClipSelection(c.selection, picture);
        // An ASSERT, because the comparison below dereferences both optionals and needs them to
        // agree first.
        ASSERT_EQ(clipped.has_value(), c.clipped.has_value()) << c.selection.left << "," << c.selection.top;
        if (clipped) {
            EXPECT_TRUE(*clipped == *c.clipped);
        }
    }
}

}  // namespace
