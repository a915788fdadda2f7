// The plug-in's GIMP-neutral parts, without GIMP: the layer's bytes to and
// from a Picture, the values and their ranges, the progress mailbox and the
// effect run on its own thread.

#include "EffectJob.h"
#include "LayerPixels.h"
#include "PluginValues.h"
#include "ProgressMailbox.h"

#include "AddOn.h"
#include "PrefsStore.h"
#include "Settings.h"
#include "support/HostTestSupport.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A known layer pixel lands in the known bitmap bytes, and comes back.
TEST(LayerPixels, EachKindRoundTripsInTheCommandLinesLayout)
{
    struct Row {
        int channels;
        std::vector<uint8_t> layerPixel;   // as GIMP hands it out
        std::vector<uint8_t> bitmapPixel;  // as the add-on sees it
    } const rows[] = {
        {1, {7}, {7}},
        {2, {7, 200}, {7, 7, 7, 200}},
        {3, {10, 20, 30}, {30, 20, 10}},
        {4, {10, 20, 30, 40}, {30, 20, 10, 40}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        const PixelKind kind = *KindForChannels(row.channels);
        EXPECT_EQ(ChannelsOf(kind), row.channels);
        const int32 w = 5, h = 3;
        Picture picture(w, h, kind);
        std::vector<uint8_t> layer(size_t(w * h * row.channels), 0);
        // The pixel at (3, 2); every other pixel is 0.
        std::copy(row.layerPixel.begin(), row.layerPixel.end(), layer.begin() + (2 * w + 3) * row.channels);
        LayerRowsToPicture(layer.data(), size_t(w * row.channels), 0, 0, w, h, picture);
        const uint8_t* at = picture.Row(2) + 3 * picture.BytesPerPixel();
        EXPECT_EQ(std::vector<uint8_t>(at, at + picture.BytesPerPixel()), row.bitmapPixel);

        // A block that starts at column 3, row 1 comes back with the pixel at (0, 1).
        std::vector<uint8_t> block(size_t(2 * 2 * row.channels), 99);
        PictureToLayerRows(picture, 3, 1, 2, 2, block.data(), size_t(2 * row.channels));
        std::vector<uint8_t> expected(block.size(), 0);
        std::copy(row.layerPixel.begin(), row.layerPixel.end(), expected.begin() + 2 * row.channels);
        EXPECT_EQ(block, expected);
    }
    EXPECT_FALSE(KindForChannels(0));
    EXPECT_FALSE(KindForChannels(5));
}

class WithAddOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        Result<std::unique_ptr<AddOn>> loaded = AddOn::Load(NUBREL_ADDON_PATH);
        ASSERT_TRUE(loaded) << loaded.failure().message;
        fAddOn = std::move(*loaded);
        Result<Settings> settings = Settings::FromAddOn(*fAddOn);
        ASSERT_TRUE(settings);
        fSettings = std::make_unique<Settings>(std::move(*settings));
    }
    std::unique_ptr<AddOn> fAddOn;
    std::unique_ptr<Settings> fSettings;
};

TEST_F(WithAddOn, ValuesOutsideTheCommandLinesRangesAreRefusedByParameterName)
{
    struct Row {
        int32 PluginValues::*member;
        int32 value;
        const char* message;  // empty: accepted
    } const rows[] = {
        {&PluginValues::depth, 255, ""},
        {&PluginValues::depth, 9999, "depth must be between 0 and 255, not 9999"},
        {&PluginValues::noise, -1, "noise must be between 0 and 255, not -1"},
        {&PluginValues::maxShift, 1000, ""},
        {&PluginValues::maxShift, 1001, "max-shift must be between 0 and 1000, not 1001"},
        {&PluginValues::repeats, 101, "repeats must be between 0 and 100, not 101"},
    };
    for (const Row& row : rows) {
        PluginValues values;
        values.*row.member = row.value;
        Result<void> checked = CheckValues(*fSettings, values);
        if (*row.message == '\0')
            EXPECT_TRUE(checked) << row.value;
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.failure().message, row.message);
    }
}

TEST_F(WithAddOn, FirstValuesComeFromTheStoreWhereItHoldsSaneOnes)
{
    ScratchDir dir;
    ::setenv("LIBPREFS_DB", (dir / "prefs.sqlite").c_str(), 1);
    {
        Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(fSettings->SetName());
        ASSERT_TRUE(store);
        ASSERT_TRUE((*store)->SetInt32("depth", 33));
        ASSERT_TRUE((*store)->SetInt32("repeats", 5000));  // beyond the range: the default instead
        ASSERT_TRUE((*store)->Save());
    }
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(fSettings->SetName());
    ASSERT_TRUE(store);
    const PluginValues values = InitialValues(*fSettings, store->get());
    EXPECT_EQ(values.depth, 33);
    EXPECT_EQ(values.noise, 10);
    EXPECT_EQ(values.maxShift, 1);
    EXPECT_EQ(values.repeats, 2);
    EXPECT_EQ(InitialValues(*fSettings, nullptr).depth, 20);
}

TEST(ProgressMailbox, KeepsTheLatestLabelAndASaneFraction)
{
    ProgressMailbox mailbox;
    EXPECT_EQ(mailbox.Latest().serial, 0u);
    BMessage label(*mailbox.Message());
    label.AddString("label", "Applying repetitions");
    mailbox.Invoke(&label);
    for (float fraction : {0.5f, 7.0f, -1.0f, NAN}) {
        BMessage report(*mailbox.Message());
        report.AddFloat("percentage", fraction);
        mailbox.Invoke(&report);
        const ProgressMailbox::Report latest = mailbox.Latest();
        EXPECT_EQ(latest.label, "Applying repetitions");
        EXPECT_GE(latest.fraction, 0.0f);
        EXPECT_LE(latest.fraction, 1.0f);
    }
    EXPECT_EQ(mailbox.Latest().serial, 5u);
}

RunSpec SpecWith(const Settings& settings, const PluginValues& values)
{
    RunSpec spec = MakeRunSpec(settings.Resolve(GivenSettings(values), nullptr), values.seed, SendSettings::All);
    spec.stdoutTo = RunStdout::Discard;
    return spec;
}

TEST_F(WithAddOn, AJobEndsDoneWithTheCommandLinesPixelsOrCancelled)
{
    ScratchDir dir;
    const std::string in = dir / "in.png";
    std::unique_ptr<Picture> original = MakePicture(120, 80, PixelKind::RGB, 4);
    WritePng(*original, in);
    PluginValues values;
    values.repeats = 30;
    values.seed = 4242;

    std::unique_ptr<Picture> picture = ReadPicture(in);
    {
        EffectJob job(*fAddOn, *picture, SpecWith(*fSettings, values));
        ASSERT_TRUE(job.Wait(60000));
        ASSERT_EQ(job.CurrentState(), EffectJob::State::Done) << job.FailureMessage();
        EXPECT_GT(job.Progress().serial, 0u);
        EXPECT_GT(job.Progress().fraction, 0.9f);  // the last report may fall a little short
    }
    RunResult applied = RunNubrel({"apply", "--quiet", "--seed", "4242", "--repeats", "30", in, dir / "cli.png"},
                                  PrefsEnv(dir));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(SamePixels(*picture, *ReadPicture(dir / "cli.png")));

    // Cancelled at once, on a picture that takes long enough to be sure the
    // request comes before the end: the run stops at its next look.
    std::unique_ptr<Picture> big = MakePicture(800, 600, PixelKind::RGB, 5);
    values.repeats = 100;
    EffectJob job(*fAddOn, *big, SpecWith(*fSettings, values));
    job.Cancel();
    ASSERT_TRUE(job.Wait(60000));
    EXPECT_EQ(job.CurrentState(), EffectJob::State::Cancelled);
}

TEST_F(WithAddOn, AJobThatTheRunRefusesSaysWhy)
{
    Picture picture(40, 30, PixelKind::RGB);
    PluginValues values;
    RunSpec spec = SpecWith(*fSettings, values);
    spec.selection = Selection{100, 100, 120, 120};
    EffectJob job(*fAddOn, picture, spec);
    ASSERT_TRUE(job.Wait(60000));
    EXPECT_EQ(job.CurrentState(), EffectJob::State::Failed);
    EXPECT_NE(job.FailureMessage().find("lies outside"), std::string::npos) << job.FailureMessage();
}

}  // namespace
