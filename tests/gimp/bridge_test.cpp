// The plug-in's GIMP-neutral parts, without GIMP: the layer's bytes to and
// from a Picture, the values and their ranges, the progress mailbox and the
// effect run on its own thread.

#include "EffectJob.h"
#include "LayerPixels.h"
#include "PluginValues.h"
#include "Presets.h"
#include "ProgressMailbox.h"

#include "EffectHost.h"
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
    // The bitmap side keeps colour as blue, green, red. Grey with alpha has no two-byte form
    // there: the grey value is repeated in all three colour bytes and alpha comes fourth.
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
        // The layer is packed without padding, so pixel (3, 2) starts at (2 * 5 + 3) * channels,
        // which is byte 39 for three channels.
        std::vector<uint8_t> layer(size_t(w * h * row.channels), 0);
        // The pixel at (3, 2); every other pixel is 0.
        std::copy(row.layerPixel.begin(), row.layerPixel.end(), layer.begin() + (2 * w + 3) * row.channels);
        LayerRowsToPicture(layer.data(), size_t(w * row.channels), 0, 0, w, h, picture);
        // The address is built from Row and BytesPerPixel, because a bitmap pixel may be wider
        // than the layer's: 4 bytes against 2 for grey with alpha.
        const uint8_t* at = picture.Row(2) + 3 * picture.BytesPerPixel();
        EXPECT_EQ(std::vector<uint8_t>(at, at + picture.BytesPerPixel()), row.bitmapPixel);

        // A block that starts at column 3, row 1 comes back with the pixel at (0, 1).
        std::vector<uint8_t> block(size_t(2 * 2 * row.channels), 99);
        // The block is prefilled with 99 and expected to hold zeros around the one pixel, so a
        // byte left unwritten shows. Columns 3 to 4 and rows 1 to 2 also reach the picture's last
        // column and row.
        PictureToLayerRows(picture, 3, 1, 2, 2, block.data(), size_t(2 * row.channels));
        std::vector<uint8_t> expected(block.size(), 0);
        std::copy(row.layerPixel.begin(), row.layerPixel.end(), expected.begin() + 2 * row.channels);
        EXPECT_EQ(block, expected);
    }
    // Channel counts on either side of 1 to 4 have no kind.
    EXPECT_FALSE(KindForChannels(0));
    EXPECT_FALSE(KindForChannels(5));
}

// A preview's view: 1:1 it is the block itself, zoomed in each pixel
// repeats, zoomed out the one under the middle of each is taken, and split
// the left columns come from the picture before.
TEST(LayerPixels, AViewScalesTheBlockAndSplitsBeforeFromAfter)
{
    Picture after(4, 2, PixelKind::Grey), before(4, 2, PixelKind::Grey);
    for (int32 y = 0; y < 2; ++y)
        for (int32 x = 0; x < 4; ++x) {
            // Each value tells where it came from: 12 is column 2 of row 1 in the picture after,
            // and 112 is the same place in the picture before.
            after.Row(y)[x] = uint8_t(10 * y + x);
            before.Row(y)[x] = uint8_t(100 + 10 * y + x);
        }
    // The view gives the block's column, row, width and height, then the output's width and
    // height. Zoomed in, {1, 1, 2, 1, 4, 2} takes pixels 11 and 12 of row 1, doubles each across
    // and writes the row twice. Zoomed out, each 2 x 2 square yields its lower right pixel, hence
    // 11 and 13. With split 2 the first two columns of both rows come from before.
    struct Row {
        const char* name;
        PreviewView view;
        int32 split;
        std::vector<uint8_t> expected;
    } const rows[] = {
        {"1:1", {1, 0, 2, 2, 2, 2}, 0, {1, 2, 11, 12}},
        {"zoomed in", {1, 1, 2, 1, 4, 2}, 0, {11, 11, 12, 12, 11, 11, 12, 12}},
        {"zoomed out", {0, 0, 4, 2, 2, 1}, 0, {11, 13}},  // the pixel at the middle of each 2 x 2
        {"split", {0, 0, 4, 2, 4, 2}, 2, {100, 101, 2, 3, 110, 111, 12, 13}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out(size_t(row.view.outWidth * row.view.outHeight), 0);
        ViewToLayerRows(after, row.view, out.data(), size_t(row.view.outWidth), &before, row.split);
        EXPECT_EQ(out, row.expected);
    }
    // Colour comes out in the layer's order, as PictureToLayerRows gives it.
    Picture rgb(1, 1, PixelKind::RGB);
    // Blue is stored first, so 30 is blue and 10 is red; the layer order expected below is 10, 20,
    // 30.
    rgb.Row(0)[0] = 30, rgb.Row(0)[1] = 20, rgb.Row(0)[2] = 10;
    std::vector<uint8_t> out(6, 0);
    // One pixel is stretched to two columns, so the output row is 2 * 3 = 6 bytes; the picture
    // before and the split are left out here.
    ViewToLayerRows(rgb, {0, 0, 1, 1, 2, 1}, out.data(), 6);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 10, 20, 30}));
}

// Opens the add-on afresh for each test. A failed assertion in SetUp keeps the test body from
// running, so the tests may use fHost and fSettings without checking them. fSettings is the
// address of what fHost hands out, so it is to be used only while fHost lives.
class WithAddOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(AddOnSearch{NUBREL_ADDON_PATH});
        ASSERT_TRUE(host) << host.failure().message;
        fHost = std::move(*host);
        fSettings = &fHost->GetSettings();
    }
    // The add-on's defaults with one setting changed.
    PluginValues With(const std::string& name, int32 value) const
    {
        // A null store leaves the add-on's defaults. The name is the table's, with an underscore
        // as in max_shift, and must exist there because the result is dereferenced.
        PluginValues values = InitialValues(*fSettings, nullptr);
        *values.Value(name) = value;
        return values;
    }
    std::unique_ptr<EffectHost> fHost;
    const Settings* fSettings = nullptr;
};

TEST_F(WithAddOn, ValuesOutsideTheCommandLinesRangesAreRefusedByParameterName)
{
    // The rows sit on and just past the limits: 1000 is accepted for max_shift and 1001 refused.
    // The setting is looked up as max_shift, but the message must call it max-shift, the
    // parameter's name.
    struct Row {
        const char* name;
        int32 value;
        const char* message;  // empty: accepted
    } const rows[] = {
        {"depth", 255, ""},
        {"depth", 9999, "depth must be between 0 and 255, not 9999"},
        {"noise", -1, "noise must be between 0 and 255, not -1"},
        {"max_shift", 1000, ""},
        {"max_shift", 1001, "max-shift must be between 0 and 1000, not 1001"},
        {"repeats", 101, "repeats must be between 0 and 100, not 101"},
    };
    for (const Row& row : rows) {
        const PluginValues values = With(row.name, row.value);
        Result<void> checked = CheckValues(*fSettings, values);
        // The failure is read only when the check did fail; a value wrongly accepted shows up as
        // the text "accepted" in the comparison.
        if (*row.message == '\0')
            EXPECT_TRUE(checked) << row.value;
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.failure().message, row.message);
    }
}

TEST_F(WithAddOn, FirstValuesComeFromTheStoreWhereItHoldsSaneOnes)
{
    // The variable must be set before the first Open, so that the test works on a database in its
    // own folder.
    ScratchDir dir;
    ::setenv("LIBPREFS_DB", (dir / "prefs.sqlite").c_str(), 1);
    {
        // The inner block destroys this store before the next one is opened, so the values read
        // below must have come through Save.
        Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(fSettings->SetName());
        ASSERT_TRUE(store);
        ASSERT_TRUE((*store)->SetInt32("depth", 33));
        ASSERT_TRUE((*store)->SetInt32("repeats", 5000));  // beyond the range: the default instead
        ASSERT_TRUE((*store)->Save());
    }
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(fSettings->SetName());
    ASSERT_TRUE(store);
    PluginValues values = InitialValues(*fSettings, store->get());
    // Depth 33 comes from the store. The stored 5000 for repeats is above its limit of 100 and
    // gives way to the default 2; noise and max_shift were never stored and keep 10 and 1.
    EXPECT_EQ(values.settings, (std::vector<int32>{33, 10, 1, 2}));
    EXPECT_EQ(*InitialValues(*fSettings, nullptr).Value("depth"), 20);

    // GIMP's copy of the values comes back whole, and only for this table.
    values.seed = 77;
    values.randomize = 1;
    const std::vector<int32> stored = values.Stored();
    // The size is passed in bytes, not in elements. Below, a record that is one int32 short must
    // be refused.
    std::optional<PluginValues> back = PluginValues::FromStored(stored.data(), stored.size() * sizeof(int32));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->SameRun(values));
    // Checked on its own, so the round trip does not rest on whether SameRun compares randomize.
    EXPECT_EQ(back->randomize, 1);
    EXPECT_FALSE(PluginValues::FromStored(stored.data(), (stored.size() - 1) * sizeof(int32)));
    const int32 older[6] = {20, 10, 1, 2, 5, 0};  // the record of fixed fields of earlier plug-ins
    // Six plausible values, the first four equal to the defaults, must still not pass for a
    // current record.
    EXPECT_FALSE(PluginValues::FromStored(older, sizeof older));
}

// The text GIMP keeps across sessions comes back whole; a damaged or
// partial one gives nothing, so that the first-time values are used.
TEST(PluginValuesText, RoundTripsAndRefusesWhatDoesNotFit)
{
    PluginValues values;
    values.settings = {33, 5, 1000, 100};
    // The largest 32-bit seed: had it passed through a signed int32, it would print as -1.
    values.seed = 4294967295u;
    values.randomize = 1;
    const std::string text = values.Text();
    EXPECT_EQ(text, "depth=33 noise=5 max_shift=1000 repeats=100 seed=4294967295 randomize=1");
    std::optional<PluginValues> back = PluginValues::FromText(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->SameRun(values));
    EXPECT_EQ(back->randomize, 1);
    // A setting the table no longer has is passed over; order does not matter.
    EXPECT_TRUE(PluginValues::FromText("seed=7 repeats=2 old=5 max_shift=1 noise=10 depth=20"));
    // Each text lacks or spoils something required: a missing setting, a missing seed, a trailing
    // letter, an empty value, a negative seed, a number too large for int32. A missing randomize
    // is no such damage, as the accepted text above has none either.
    for (const char* damaged : {"", "depth=33 noise=5 max_shift=1 seed=7", "depth=33 noise=5 max_shift=1 repeats=2",
                                "depth=3x noise=5 max_shift=1 repeats=2 seed=7",
                                "depth= noise=5 max_shift=1 repeats=2 seed=7",
                                "depth=33 noise=5 max_shift=1 repeats=2 seed=-7",
                                "depth=99999999999 noise=5 max_shift=1 repeats=2 seed=7", "garbage"})
        EXPECT_FALSE(PluginValues::FromText(damaged)) << damaged;
}

TEST(ProcedureParameters, ASettingAddedToTheTableBecomesAParameterAndADialogRow)
{
    // Works on a copy with a fifth setting, to show that parameters, messages, help and checks all
    // follow the table.
    std::vector<SettingInfo> table(SettingTable().begin(), SettingTable().end());
    table.push_back({"weave_angle", 0, 90, "slant of the weave, in degrees", "_Weave angle", "Slant of the weave", 45,
                     false, -1});
    BMessage extension;
    // Every setting gets 7 in the add-on's message. The new row itself holds 45, so the "default
    // 7" expected in the blurb shows that the message decides.
    for (const SettingInfo& info : table)
        extension.AddInt32((std::string("nubrel/") + info.name).c_str(), 7);
    // Needed before Settings::FromMessage, which must already see the longer table. The
    // replacement has to end with this test, since another one counts the parameters of the
    // built-in table.
    ScopedSettingTable scoped(table);
    Result<Settings> settings = Settings::FromMessage(extension, "test.so");
    ASSERT_TRUE(settings);

    const std::vector<ProcedureParameter> parameters = ProcedureParameters(&*settings);
    // Three fixed parameters, five settings, the seed and the preset make 10. The settings start
    // at index 3, so the fifth is at 7.
    ASSERT_EQ(parameters.size(), 10u);
    EXPECT_EQ(parameters[3].name, "depth");
    EXPECT_EQ(parameters[5].name, "max-shift");
    EXPECT_EQ(parameters[7].name, "weave-angle");
    EXPECT_EQ(parameters[7].blurb, "Slant of the weave (0 to 90, default 7)");
    EXPECT_EQ(parameters[SeedParameter()].name, "seed");
    EXPECT_EQ(ParameterCountMessage(5), "plug-in-nubrel takes 10 parameters (run-mode, image, drawable, depth, noise, "
                                        "max-shift, repeats, weave-angle, seed, preset), not 5");
    EXPECT_NE(SettingsHelp().find(" Weave angle: slant of the weave, in degrees."), std::string::npos);

    PluginValues values = InitialValues(*settings, nullptr);
    EXPECT_EQ(values.settings, (std::vector<int32>(5, 7)));
    *values.Value("weave_angle") = 91;
    EXPECT_EQ(CheckValues(*settings, values).failure().message, "weave-angle must be between 0 and 90, not 91");
    // The same setting goes by weave_angle here and by weave-angle in the message above: values
    // handed to a run keep the table's name.
    EXPECT_EQ(GivenSettings(values).back(), (std::pair<std::string, int32>{"weave_angle", 91}));
}

TEST(ProcedureParameters, AScriptsPresetTakesThePlaceOfTheValuesGiven)
{
    PluginValues values;
    values.settings = {1, 2, 3, 4};
    values.seed = 77;
    // An empty name means no preset and must leave the values alone.
    ASSERT_TRUE(ApplyPreset(values, "").ok());
    EXPECT_EQ(values.settings, (std::vector<int32>{1, 2, 3, 4}));
    // Capitals are deliberate: the result is compared with the preset found as "linen", so case
    // must not matter.
    ASSERT_TRUE(ApplyPreset(values, "LINEN").ok());
    std::vector<int32> linen;
    for (const SettingInfo& info : SettingTable())
        linen.push_back(*Presets::Find("linen")->Value(info.name));
    EXPECT_EQ(values.settings, linen);
    EXPECT_EQ(values.seed, 77u);  // a preset without a seed keeps the one given
    Result<void> unknown = ApplyPreset(values, "nope");
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.failure().message.find("no preset \"nope\""), std::string::npos);
    // The failed lookup must not have touched the values, which are still those of the preset
    // applied before.
    EXPECT_EQ(values.settings, linen);
}

TEST(ProcedureParameters, TheBuiltInTableGivesThePluginsNineParameters)
{
    // Null means that no add-on's settings are at hand. The blurb then carries no range or
    // default, unlike the one built from settings in the test above.
    const std::vector<ProcedureParameter> parameters = ProcedureParameters(nullptr);
    ASSERT_EQ(parameters.size(), 9u);
    EXPECT_EQ(parameters[PresetParameter()].kind, ProcedureParameter::Kind::String);
    EXPECT_EQ(parameters[1].kind, ProcedureParameter::Kind::Image);
    EXPECT_EQ(parameters[3].blurb, "Height of the woven relief");
    EXPECT_EQ(ParameterCountMessage(3), "plug-in-nubrel takes 9 parameters (run-mode, image, drawable, depth, noise, "
                                        "max-shift, repeats, seed, preset), not 3");
}

TEST(ProgressMailbox, KeepsTheLatestLabelAndASaneFraction)
{
    ProgressMailbox mailbox;
    EXPECT_EQ(mailbox.Latest().serial, 0u);
    // Reports start as copies of the mailbox's own message, and the fields are added to the copy,
    // so one report's field does not linger in the next.
    BMessage label(*mailbox.Message());
    label.AddString("label", "Applying repetitions");
    mailbox.Invoke(&label);
    // One fraction in range, one above, one below and NAN. NAN fails every ordered comparison, so
    // it would fail both checks below if it were passed on.
    for (float fraction : {0.5f, 7.0f, -1.0f, NAN}) {
        BMessage report(*mailbox.Message());
        report.AddFloat("percentage", fraction);
        mailbox.Invoke(&report);
        const ProgressMailbox::Report latest = mailbox.Latest();
        // A percentage report must not erase the label that came before it.
        EXPECT_EQ(latest.label, "Applying repetitions");
        EXPECT_GE(latest.fraction, 0.0f);
        EXPECT_LE(latest.fraction, 1.0f);
    }
    // One label and four fractions make 5, so reports with an unusable fraction count as well.
    EXPECT_EQ(mailbox.Latest().serial, 5u);
}

// Builds the run from the values as the plug-in holds them; what the run prints to standard output
// is discarded.
RunSpec SpecWith(const EffectHost& host, const PluginValues& values)
{
    RunSpec spec = host.MakeHeldSpec(GivenSettings(values), values.seed);
    spec.stdoutTo = RunStdout::Discard;
    return spec;
}

TEST_F(WithAddOn, AJobEndsDoneWithTheCommandLinesPixelsOrCancelled)
{
    ScratchDir dir;
    const std::string in = dir / "in.png";
    std::unique_ptr<Picture> original = MakePicture(120, 80, PixelKind::RGB, 4);
    WritePng(*original, in);
    PluginValues values = With("repeats", 30);
    values.seed = 4242;

    // Read back from the file that the command gets too, so both runs start from the same pixels.
    std::unique_ptr<Picture> picture = ReadPicture(in);
    {
        // The job works on picture in place. The block ends the job before the pixels are compared
        // with the command's.
        EffectJob job(*fHost, *picture, SpecWith(*fHost, values));
        ASSERT_TRUE(job.Wait(60000));
        ASSERT_EQ(job.CurrentState(), EffectJob::State::Done) << job.FailureMessage();
        EXPECT_GT(job.Progress().serial, 0u);
        EXPECT_GT(job.Progress().fraction, 0.9f);  // the last report may fall a little short
    }
    // Only the seed and repeats are given, so equal pixels also need the command's other defaults
    // to match the add-on's.
    RunResult applied = RunNubrel({"apply", "--quiet", "--seed", "4242", "--repeats", "30", in, dir / "cli.png"},
                                  PrefsEnv(dir));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(SamePixels(*picture, *ReadPicture(dir / "cli.png")));

    // Cancelled at once, on a picture that takes long enough to be sure the
    // request comes before the end: the run stops at its next look.
    std::unique_ptr<Picture> big = MakePicture(800, 600, PixelKind::RGB, 5);
    *values.Value("repeats") = 100;
    // Declared after big, so the job is destroyed before the picture it works on.
    EffectJob job(*fHost, *big, SpecWith(*fHost, values));
    job.Cancel();
    // A cancelled job must still come to an end, so Wait has to succeed here as well.
    ASSERT_TRUE(job.Wait(60000));
    EXPECT_EQ(job.CurrentState(), EffectJob::State::Cancelled);
}

TEST_F(WithAddOn, AJobThatTheRunRefusesSaysWhy)
{
    Picture picture(40, 30, PixelKind::RGB);
    RunSpec spec = SpecWith(*fHost, InitialValues(*fSettings, nullptr));
    // The selection starts at column and row 100 of a 40 x 30 picture, so no pixel is covered. The
    // refusal arrives as the Failed state with a message once the job has ended.
    spec.selection = Selection{100, 100, 120, 120};
    EffectJob job(*fHost, picture, spec);
    ASSERT_TRUE(job.Wait(60000));
    EXPECT_EQ(job.CurrentState(), EffectJob::State::Failed);
    EXPECT_NE(job.FailureMessage().find("lies outside"), std::string::npos) << job.FailureMessage();
}

}  // namespace
