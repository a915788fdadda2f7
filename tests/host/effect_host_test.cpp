// The host's door to the effect: the settings table joined with what the
// add-on offers (and a table a test hands in, with a setting more), the
// add-on's search, and a run resolved against the store.

#include "EffectHost.h"
#include "support/HostTestSupport.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The built-in rows and one more, as a fifth setting of the add-on would add.
std::vector<SettingInfo> TableWithWeave()
{
    // A copy, so the added row never reaches the built-in table.
    std::vector<SettingInfo> table(SettingTable().begin(), SettingTable().end());
    // The range is 0 to 90; 45 is the top of the slider, and 15 is the value SettingsExample
    // shows.
    table.push_back({"weave_angle", 0, 90, "slant of the weave, in degrees", "_Weave angle", "Slant of the weave",
                     45, false, 15});
    return table;
}

// Builds the kind of message an add-on describes its settings with: the part before the slash
// names the set, the part after it the setting, and the value is the default. The string is there
// to be passed over, as it is no setting.
BMessage ExtensionWithWeave()
{
    BMessage extension;
    for (const SettingInfo& info : SettingTable())
        extension.AddInt32((std::string("nubrel/") + info.name).c_str(), 3);
    extension.AddInt32("nubrel/weave_angle", 30);
    extension.AddBool("nubrel/preview", false);
    extension.AddString("nubrel/title", "not a setting");
    return extension;
}

TEST(SettingsTable, ASettingAddedToTheTableIsKnownWithItsRangeWordsAndSlider)
{
    const BMessage extension = ExtensionWithWeave();
    const std::vector<SettingInfo> table = TableWithWeave();
    // The table is declared before the scope object and so outlives it, which keeps the rows valid
    // for as long as they are installed.
    ScopedSettingTable scoped(table);
    Result<Settings> settings = Settings::FromMessage(extension, "test.so");
    ASSERT_TRUE(settings.ok()) << settings.failure().message;
    EXPECT_EQ(settings->SetName(), "nubrel");
    // The extra one is the bool, which counts as a setting without having a row. The string does
    // not count.
    ASSERT_EQ(settings->Specs().size(), table.size() + 1);  // and preview

    const SettingSpec* weave = settings->ByName("weave_angle");
    ASSERT_NE(weave, nullptr);
    EXPECT_EQ(weave->option, "--weave-angle");
    // The default comes from the message (30), while the range, label and slider come from the
    // table row.
    EXPECT_EQ(weave->defaultValue, 30);
    EXPECT_EQ(weave->max, 90);
    ASSERT_NE(weave->info, nullptr);
    // The underscore in "_Weave angle" marks the mnemonic and is dropped from the plain label.
    EXPECT_EQ(PlainLabel(*weave->info), "Weave angle");
    EXPECT_EQ(weave->info->sliderTop, 45);
    // Both spellings must lead to the same spec object, so the pointers are compared.
    EXPECT_EQ(settings->ByName("--weave-angle"), weave);

    // 91 is one past the maximum. The message uses the option's spelling although the value was
    // given under the setting's name.
    auto given = settings->CheckGiven({{"weave_angle", 91}}, "test.so");
    ASSERT_FALSE(given.ok());
    EXPECT_EQ(given.failure().message, "--weave-angle must be between 0 and 90, not 91");
    EXPECT_EQ(SettingsExample(), "depth=30 max_shift=2 weave_angle=15");

    // The preview flag is the add-on's own: no row, a bool's range.
    const SettingSpec* preview = settings->ByName("preview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->info, nullptr);
    EXPECT_EQ(preview->max, 1);
}

TEST(SettingsTable, TheBuiltInTableComesBackAndAnEmptyMessageIsRefused)
{
    // Taken before the table is replaced, so the test does not depend on how many built-in rows
    // there are.
    const size_t rows = SettingTable().size();
    {
        const std::vector<SettingInfo> table = TableWithWeave();
        ScopedSettingTable scoped(table);
        EXPECT_EQ(SettingTable().size(), rows + 1);
    }
    // The end of the inner block destroyed the scope object, and that must bring the built-in
    // table back.
    EXPECT_EQ(SettingTable().size(), rows);
    EXPECT_EQ(FindSettingInfo("weave_angle"), nullptr);
    EXPECT_EQ(OptionFor("a_b_c"), "--a-b-c");
    EXPECT_EQ(ParameterFor("a_b"), "a-b");

    Result<Settings> none = Settings::FromMessage(BMessage(), "x.so");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.failure().exitCode, EX_UNAVAILABLE);
    EXPECT_EQ(none.failure().message, "x.so: the add-on offers no settings in its GetConfigMessage");
}

// Sets or clears NUBREL_ADDON_PATH for its lifetime.
class AddOnPathVariable {
public:
    // The old value is copied into a string before the variable changes, because setenv may
    // invalidate the pointer getenv returned. A null value clears the variable.
    explicit AddOnPathVariable(const char* value)
    {
        if (const char* old = std::getenv("NUBREL_ADDON_PATH"))
            fOld = old;
        value ? ::setenv("NUBREL_ADDON_PATH", value, 1) : ::unsetenv("NUBREL_ADDON_PATH");
    }
    ~AddOnPathVariable()
    {
        fOld ? ::setenv("NUBREL_ADDON_PATH", fOld->c_str(), 1) : ::unsetenv("NUBREL_ADDON_PATH");
    }

private:
    // Empty means the variable was not set at all, which differs from being set to an empty
    // string; the destructor unsets it in the first case and restores it in the second.
    std::optional<std::string> fOld;
};

TEST(FindAddOn, TheVariableComesBeforeTheHostsFoldersAndTheFailureNamesWhereItLooked)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    // NUBREL_ADDON_PATH is a macro here, with the path of the built add-on; the environment
    // variable of the same name is handled by AddOnPathVariable.
    const std::string built = std::filesystem::path(NUBREL_ADDON_PATH).parent_path();
    const std::string link = dir / "link";
    std::filesystem::create_directory_symlink(built, link);

    AddOnSearch search;
    // The first folder does not exist, so the search has to move on to the second. The second is a
    // link, which makes the path as found differ from the real one.
    search.folders = {dir / "none", link};
    {
        AddOnPathVariable unset(nullptr);
        EXPECT_EQ(search.Folders(), search.folders);
        Result<std::unique_ptr<AddOn>> found = FindAddOn(search);
        ASSERT_TRUE(found.ok()) << found.failure().message;
        EXPECT_EQ((*found)->Path(), link + "/Nubrel.so");
        search.realPath = true;
        found = FindAddOn(search);
        ASSERT_TRUE(found.ok());
        // With realPath set, the same search reports the target behind the link.
        EXPECT_EQ((*found)->Path(), std::filesystem::canonical(NUBREL_ADDON_PATH).string());

        search.folders = {dir / "none", dir / "empty"};
        search.advice = "set it";
        Result<std::unique_ptr<AddOn>> missing = FindAddOn(search);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.failure().exitCode, EX_UNAVAILABLE);
        EXPECT_EQ(missing.failure().message,
                  "no add-on Nubrel.so found (looked in " + dir / "none" + ", " + dir / "empty" + "; set it)");
        // An explicit path is tried alone: the failure names just that file, not the folders.
        search.path = dir / "nothing.so";
        EXPECT_EQ(FindAddOn(search).failure().message, dir / "nothing.so" + ": add-on file not found");
        // Without this the explicit path would still decide the search in the next block.
        search.path.clear();
    }
    {
        // The variable's folders (empty ones left out), then the binary's.
        AddOnPathVariable set((dir / "none" + "::" + link).c_str());
        // While the variable is set, search.folders ("none" and "empty") drop out entirely. The
        // empty entry between the two colons is skipped as well.
        EXPECT_EQ(search.Folders(), (std::vector<std::string>{dir / "none", link, AddOnSearch::BesideBinary()}));
        Result<std::unique_ptr<AddOn>> found = FindAddOn(search);
        ASSERT_TRUE(found.ok()) << found.failure().message;
        // realPath is still set from the block above, yet a folder from the variable is expected
        // to keep its path through the link.
        EXPECT_EQ((*found)->Path(), link + "/Nubrel.so");
    }
}

class EffectHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
        ::setenv("LIBPREFS_DB", (fDir / "prefs.sqlite").c_str(), 1);
        // LIBPREFS_DB must be set before this, so the host works on a store in the scratch folder
        // and not on the user's own.
        Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(AddOnSearch{NUBREL_ADDON_PATH});
        ASSERT_TRUE(host.ok()) << host.failure().message;
        fHost = std::move(*host);
    }

    // Writes through PrefsStore directly, past the host's range check, so that a test can also
    // store values the host would refuse. A failed ASSERT leaves only this helper, not the calling
    // test.
    void Store(const std::string& name, int32 value)
    {
        auto store = PrefsStore::Open(fHost->GetSettings().SetName());
        ASSERT_TRUE(store.ok()) << store.failure().message;
        ASSERT_TRUE((*store)->SetInt32(name, value).ok());
        ASSERT_TRUE((*store)->Save().ok());
    }

    // Declared before the host, so the folder is removed only after the host is gone.
    ScratchDir fDir;
    std::unique_ptr<EffectHost> fHost;
};

// Throws when the name is absent, which googletest reports as a failure. The reference points into
// the run, so the run must outlive it.
const ResolvedSetting& Named(const ResolvedRun& run, const std::string& name)
{
    for (const ResolvedSetting& r : run.settings)
        if (r.spec->name == name)
            return r;
    throw std::runtime_error("no setting " + name);
}

TEST_F(EffectHostTest, SettingsResolveFromTheOptionTheStoreAndTheDefault)
{
    Store("noise", 44);
    auto given = fHost->CheckGiven({{"depth", 31}});
    ASSERT_TRUE(given.ok());
    const ResolvedRun run = fHost->Resolve(*given);
    EXPECT_TRUE(run.stored.ok());
    EXPECT_TRUE(run.notice.empty());
    EXPECT_STREQ(Named(run, "depth").source, "option");
    EXPECT_EQ(Named(run, "noise").value, 44);
    EXPECT_STREQ(Named(run, "noise").source, "stored");
    EXPECT_STREQ(Named(run, "repeats").source, "default");

    // The store is usable, so only what was given is sent.
    const RunSpec spec = fHost->MakeSpec(run, 5);
    EXPECT_TRUE(spec.Find("depth")->send);
    EXPECT_FALSE(spec.Find("noise")->send);
    EXPECT_EQ(spec.seed, 5u);
    // MakeHeldSpec sends every setting, given or not, so the run does not depend on what the store
    // holds.
    EXPECT_TRUE(fHost->MakeHeldSpec({{"depth", 31}}, 5).Find("noise")->send);

    EXPECT_EQ(fHost->CheckGiven({{"depth", 256}}).failure().message, "--depth must be between 0 and 255, not 256");
    // An unknown name ends with a different exit code from a value out of range: the add-on does
    // not offer it.
    EXPECT_EQ(fHost->CheckGiven({{"weft", 1}}).failure().exitCode, EX_UNAVAILABLE);
}

TEST_F(EffectHostTest, AStoredValueOutOfRangeStopsTheRunAndADamagedStoreSendsEverything)
{
    Store("repeats", 500);
    // 500 was stored without a check; resolving refuses it instead of clipping it.
    EXPECT_EQ(fHost->Resolve({}).stored.failure().exitCode, EX_CONFIG);

    WriteFile(fDir / "prefs.sqlite", "not a database at all, and long enough to look like one");
    const ResolvedRun damaged = fHost->Resolve({});
    // Damage is no failure: stored stays ok, and the trouble and notice fields carry the news.
    EXPECT_TRUE(damaged.stored.ok());
    EXPECT_EQ(damaged.trouble, PrefsStore::Trouble::Damaged);
    EXPECT_NE(damaged.notice.find("nubrel prefs reset"), std::string::npos) << damaged.notice;
    // Noise was not given, yet it is sent, because the add-on cannot take it from a damaged store.
    EXPECT_TRUE(fHost->MakeSpec(damaged, 1).Find("noise")->send);
}

TEST_F(EffectHostTest, ARunGoesThroughTheAddOn)
{
    std::unique_ptr<Picture> picture = MakePicture(16, 12, PixelKind::RGB, 3);
    RunSpec spec = fHost->MakeHeldSpec({{"max_shift", 40}}, 9);
    spec.stdoutTo = RunStdout::Discard;
    const RunOutcome outcome = fHost->Run(*picture, spec);
    EXPECT_TRUE(outcome.Done()) << outcome.failure.message;
    // The smaller side of 16 x 12 limits the shift, so 40 becomes 12.
    EXPECT_EQ(outcome.notes, (std::vector<std::string>{"max-shift 40 reduced to 12 to fit the 16 x 12 picture"}));
}

}  // namespace
