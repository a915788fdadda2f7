// Named presets: their names, their text (what export writes and import and
// the store read back, checked whole), the store (built-in ones read-only,
// many programs saving at once), the resolution order, a setting the table
// gains, and the command's round trips.

#include "Presets.h"
#include "PrefsStore.h"
#include "Settings.h"
#include "support/HostTestSupport.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// Points the process's store at a scratch folder for the test's lifetime.
class ScratchStore {
public:
    // The old value is copied into a string, because setenv may overwrite what getenv points to.
    // Only the path is set here and no file is made, and child processes forked during the test
    // inherit it.
    ScratchStore() : fOld(std::getenv("LIBPREFS_DB") ? std::getenv("LIBPREFS_DB") : "")
    {
        ::setenv("LIBPREFS_DB", (fDir / "prefs.sqlite").c_str(), 1);
    }
    // Runs before the members are destroyed, so the variable no longer names a file in the scratch
    // folder when fDir goes.
    ~ScratchStore() { ::setenv("LIBPREFS_DB", fOld.c_str(), 1); }
    const ScratchDir& Dir() const { return fDir; }

private:
    ScratchDir fDir;
    std::string fOld;
};

Preset Mine(const std::string& name = "mine")
{
    Preset preset;
    preset.name = name;
    // In the order of the settings table, which is also the order in which Presets::FromText
    // returns them; the round-trip checks compare whole vectors, so another order here would fail
    // them. The sixteen-program test relies on depth being first.
    preset.values = {{"depth", 41}, {"noise", 17}, {"max_shift", 2}, {"repeats", 3}};
    preset.seed = 9;
    return preset;
}

TEST(PresetNames, CheckedAndFoldedToOneKey)
{
    const struct {
        std::string name;
        std::string key;    // empty: refused
        std::string error;  // part of the refusal
    } cases[] = {
        {"Mine", "mine", ""},
        {"Fine LINEN 2", "fine linen 2", ""},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", ""},  // "Été": case folded beyond ASCII
        {std::string(64, 'x'), std::string(64, 'x'), ""},
        {"", "", "needs a name"},
        {std::string(65, 'x'), "", "65 characters long; at most 64"},
        {"tab\there", "", "control character (U+0009)"},
        {"bell\x07", "", "\\x07"},  // shown escaped, never sent to the terminal
        {"c1\xC2\x85", "", "control character (U+0085)"},
        {"\xFF\xFE", "", "not UTF-8"},
        {"\xC0\xAF", "", "not UTF-8"},  // an overlong '/'
        {" lead", "", "begins or ends with a space"},
    };
    for (const auto& c : cases) {
        // CheckName returns the case-folded key and leaves the name alone, so two spellings with
        // one key are one preset. Length is counted in characters: 64 pass and 65 fail.
        Result<std::string> key = Presets::CheckName(c.name);
        if (c.key.empty()) {
            ASSERT_FALSE(key.ok()) << c.name;
            EXPECT_EQ(key.failure().exitCode, EX_USAGE);
            EXPECT_NE(key.failure().message.find(c.error), std::string::npos) << key.failure().message;
        } else {
            ASSERT_TRUE(key.ok()) << c.name << ": " << key.failure().message;
            EXPECT_EQ(*key, c.key);
        }
    }
    // Sixty-four characters of two bytes each are still a name.
    std::string wide;
    for (int i = 0; i < 64; ++i)
        wide += "\xC3\xA9";
    EXPECT_TRUE(Presets::CheckName(wide).ok());
}

TEST(PresetText, WrittenAndReadBackInTheTablesOrder)
{
    const std::string text = Presets::ToText(Mine("Fine linen"));
    EXPECT_NE(text.find("name = Fine linen\n"), std::string::npos) << text;
    EXPECT_NE(text.find("max_shift = 2\n"), std::string::npos) << text;
    Result<Preset> back = Presets::FromText(text, "x.preset");
    ASSERT_TRUE(back.ok()) << back.failure().message;
    EXPECT_EQ(back->name, "Fine linen");
    EXPECT_EQ(back->values, Mine().values);
    EXPECT_EQ(back->seed, 9u);

    // Written by hand: comments, blank lines, CRLF, any order, option spelling.
    Result<Preset> hand = Presets::FromText("# mine\r\n\r\n  repeats=1\r\nmax-shift = 4\r\nname = \"Hand\"\r\n", "h");
    ASSERT_TRUE(hand.ok()) << hand.failure().message;
    EXPECT_EQ(hand->name, "Hand");
    // The text gives repeats before max-shift, yet the values come back in the table's order and
    // with underscores; the quotes around Hand are gone too.
    const std::vector<std::pair<std::string, int32>> expected = {{"max_shift", 4}, {"repeats", 1}};
    EXPECT_EQ(hand->values, expected);
    // Without a seed line the seed is absent, which is not the same as a seed of 0.
    EXPECT_FALSE(hand->seed);
}

TEST(PresetText, DamagedOrHostileTextIsRefusedNamingWhatIsWrong)
{
    // Some rows sit just past a limit: 256 for a range ending at 255, and 4294967296, which is
    // 2^32 and one more than 32 bits hold. max-shift and max_shift count as one key given twice.
    // The explicit length 20 keeps the zero byte, 9 + 10 characters for the two lines and 1 for
    // the zero, which a plain literal would lose. The last row is valid but for its size, since
    // the excess is in a comment line.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"depth = 3\n", "has no name = line"},
        {"name = a\n", "sets no setting"},
        {"name = a\ndepth = 256\n", "line 2: depth \"256\" is not a whole number between 0 and 255"},
        {"name = a\ndepth = -1\n", "between 0 and 255"},
        {"name = a\ndepth = 1e3\n", "between 0 and 255"},
        {"name = a\ndepth = 99999999999999999999\n", "between 0 and 255"},
        {"name = a\ndepth = 3\ndepth = 4\n", "line 3: \"depth\" is given twice"},
        {"name = a\ndepth = 3\nmax-shift = 1\nmax_shift = 1\n", "given twice"},
        {"name = a\nname = b\ndepth = 3\n", "given twice"},
        {"name = a\ncolour = 3\n", "unknown key \"colour\" (known: name, seed, depth, noise, max_shift, repeats)"},
        {"name = a\njust words\n", "line 2: \"just words\" is not key = value"},
        {"name = a\ndepth = 3\nseed = 4294967296\n", "is not a seed"},
        {"name = \x1b[2J\ndepth = 3\n", "control character"},
        {"name = " + std::string(65, 'n') + "\ndepth = 3\n", "at most 64"},
        {std::string("name = a\ndepth = 3\n\0", 20), "NUL byte"},
        {"name = \xFF\ndepth = 3\n", "not UTF-8"},
        {"name = a\ndepth = 3\n#" + std::string(Presets::kMaxTextBytes, '#'), "too large"},
    };
    for (const auto& c : cases) {
        Result<Preset> preset = Presets::FromText(c.text, "in.preset");
        ASSERT_FALSE(preset.ok()) << c.text;
        EXPECT_EQ(preset.failure().exitCode, EX_DATAERR);
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with the label passed to FromText.
        EXPECT_EQ(preset.failure().message.rfind("in.preset: ", 0), 0u) << preset.failure().message;
        EXPECT_NE(preset.failure().message.find(c.error), std::string::npos) << preset.failure().message;
    }
}

TEST(PresetStore, SavedFoundListedAndDeletedWhatEverTheCase)
{
    ScratchStore store;
    // Listing an absent store shows the built-in ones and makes no file.
    Result<PresetList> empty = Presets::List();
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->presets.size(), Presets::BuiltIn().size());
    EXPECT_FALSE(PrefsStore::Exists());

    ASSERT_TRUE(Presets::Save(Mine("Mine"), false).ok());
    Result<Preset> found = Presets::Find("MINE");
    ASSERT_TRUE(found.ok()) << found.failure().message;
    EXPECT_EQ(found->name, "Mine");
    EXPECT_EQ(found->values, Mine().values);
    EXPECT_FALSE(found->builtIn);

    // The same name in another case is the same preset: kept unless replaced.
    Preset other = Mine("mINE");
    other.values = {{"depth", 1}};
    // The second argument is whether an existing preset may be replaced. A refused save leaves the
    // old values in place; an allowed one takes over the new values and the new spelling, and the
    // number of presets stays the same.
    Result<void> again = Presets::Save(other, false);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.failure().message.find("--replace"), std::string::npos);
    EXPECT_EQ(Presets::Find("mine")->values, Mine().values);
    ASSERT_TRUE(Presets::Save(other, true).ok());
    EXPECT_EQ(Presets::Find("mine")->name, "mINE");
    EXPECT_EQ(Presets::List()->presets.size(), Presets::BuiltIn().size() + 1);

    // Names that look like the text's own marks come back as they were.
    for (const std::string name : {"\"quoted\"", "# not a comment", "a = b", "=\""}) {
        // The text format strips quotes around a name and gives # and = a meaning, so these names
        // come back intact only if the stored text guards them. Each is deleted again, which keeps
        // the lists below free of them.
        ASSERT_TRUE(Presets::Save(Mine(name), false).ok()) << name;
        Result<Preset> back = Presets::Find(name);
        ASSERT_TRUE(back.ok()) << name << ": " << back.failure().message;
        EXPECT_EQ(back->name, name);
        ASSERT_TRUE(Presets::Delete(name).ok());
    }

    // The add-on's own set is untouched by presets.
    EXPECT_TRUE(PrefsStore::Open("nubrel").value()->Keys().empty());

    // Renamed in one save: to another case, to a new name; never onto another
    // preset or a built-in one.
    ASSERT_TRUE(Presets::Save(Mine("other"), false).ok());
    // Both targets are taken: other by a saved preset, found in whatever case, and Linen by a
    // built-in one. The third call fails from the other side, since a built-in preset cannot be
    // renamed away.
    EXPECT_FALSE(Presets::Rename("mine", "OTHER").ok());
    EXPECT_FALSE(Presets::Rename("mine", "Linen").ok());
    EXPECT_FALSE(Presets::Rename("linen", "flax").ok());
    // mINE and Mine share the key mine, so the check for a taken name must not count the preset
    // itself.
    ASSERT_TRUE(Presets::Rename("mine", "Mine").ok());
    EXPECT_EQ(Presets::Find("mine")->name, "Mine");
    ASSERT_TRUE(Presets::Rename("mine", "flax").ok());
    EXPECT_FALSE(Presets::Find("mine").ok());
    // other.values holds just depth 1, from the replacing save above, so the rename has carried
    // the values along.
    EXPECT_EQ(Presets::Find("flax")->values, other.values);
    ASSERT_TRUE(Presets::Rename("flax", "Mine").ok());
    ASSERT_TRUE(Presets::Delete("other").ok());

    ASSERT_TRUE(Presets::Delete("Mine").ok());
    Result<Preset> gone = Presets::Find("mine");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.failure().exitCode, EX_USAGE);
    EXPECT_NE(gone.failure().message.find("there are: batiste, linen"), std::string::npos) << gone.failure().message;
    EXPECT_FALSE(Presets::Delete("mine").ok());
}

TEST(PresetStore, BuiltInOnesAreListedAndReadOnly)
{
    ScratchStore store;
    const std::vector<Preset>& builtIn = Presets::BuiltIn();
    ASSERT_GE(builtIn.size(), 4u);
    ASSERT_LE(builtIn.size(), 6u);
    for (const Preset& preset : builtIn) {
        EXPECT_TRUE(preset.builtIn);
        // Each is a full look within the table's ranges.
        EXPECT_TRUE(Presets::FromText(Presets::ToText(preset), preset.name).ok()) << preset.name;
        // One value for each row of the table, so a built-in preset leaves no setting to the
        // stored or default values.
        EXPECT_EQ(preset.values.size(), SettingTable().size());
    }
    EXPECT_EQ(builtIn.front().name, "batiste");
    EXPECT_EQ(builtIn.back().name, "burlap");
    EXPECT_TRUE(Presets::Find("Linen")->builtIn);
    Result<void> deleted = Presets::Delete("LINEN");
    ASSERT_FALSE(deleted.ok());
    EXPECT_NE(deleted.failure().message.find("built in and cannot be deleted"), std::string::npos);
    // Even with replacing allowed, a built-in name is refused, in another case too.
    EXPECT_FALSE(Presets::Save(Mine("Burlap"), true).ok());
    EXPECT_FALSE(PrefsStore::Exists());  // nothing was written
}

TEST(PresetStore, DamagedStoredPresetIsNamedAndTheOthersStillList)
{
    ScratchStore store;
    ASSERT_TRUE(Presets::Save(Mine(), false).ok());
    {
        // Writes the text through the store itself, under the key broken, which gets depth 900 in
        // without going through Presets; FromText accepts 255 at most. The block ends the set's
        // lifetime before List reads the store.
        auto set = std::move(PrefsStore::Open(Presets::kSetName).value());
        ASSERT_TRUE(set->SetText("broken", "name = broken\ndepth = 900\n").ok());
        ASSERT_TRUE(set->Save().ok());
    }
    Result<PresetList> list = Presets::List();
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->presets.size(), Presets::BuiltIn().size() + 1);
    ASSERT_EQ(list->problems.size(), 1u);
    EXPECT_NE(list->problems[0].find("nubrel preset delete broken"), std::string::npos) << list->problems[0];
    Result<Preset> broken = Presets::Find("broken");
    ASSERT_FALSE(broken.ok());
    // EX_DATAERR says that the preset is there but unreadable; a name that does not exist gives
    // EX_USAGE. Delete works without readable text, so a damaged preset can still be removed.
    EXPECT_EQ(broken.failure().exitCode, EX_DATAERR);
    EXPECT_TRUE(Presets::Delete("broken").ok());
}

TEST(PresetStore, ADamagedStoreLeavesTheBuiltInOnesAndIsNeverWritten)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    const std::vector<std::string> env = PrefsEnv(dir);
    const std::string damage = "not a preferences database, only some bytes\n";
    WriteFile(dir / "prefs.sqlite", damage);
    // The names go to standard output and the complaint to standard error, so a script reading the
    // list gets the built-in names and nothing else.
    RunResult listed = RunNubrel({"preset", "list", "--names"}, env);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "batiste\nlinen\ncanvas\ntweed\nburlap\n");
    EXPECT_NE(listed.err.find("nubrel prefs reset"), std::string::npos) << listed.err;
    // Each of these depends on the user's own presets, which cannot be read. show mine must not
    // answer that no such preset exists, since the store may have held it; EX_CONFIG keeps that
    // case apart from the EX_USAGE of an unknown name.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"preset", "save", "x", "--depth", "3"}, {"preset", "show", "mine"}, {"preset", "delete", "mine"}}) {
        RunResult run = RunNubrel(args, env);
        EXPECT_EQ(run.exitCode, EX_CONFIG) << args[1] << ": " << run.err;
        EXPECT_NE(run.err.find("nubrel prefs reset"), std::string::npos) << args[1] << ": " << run.err;
    }
    EXPECT_EQ(ReadFile(dir / "prefs.sqlite"), damage);
}

TEST(PresetStore, SixteenProgramsSavingAtOnceKeepAllSixteen)
{
    ScratchStore store;
    ASSERT_TRUE(Presets::Save(Mine("first"), false).ok());  // the file exists: all sixteen race on saves
    std::vector<pid_t> children;
    // A starting gate: nothing is ever written to the pipe. Each child blocks in read until the
    // last write end is closed, and the parent's close after the loop releases them together. That
    // needs every child to close its own copy of go[1] first, or its read would wait for itself.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    for (int i = 0; i < 16; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit. Returning would run the destructor of its copy of
        // store, on the folder that the parent and the other children use, and then go on with the
        // remaining tests.
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            (void)!::read(go[0], &byte, 1);  // all start together
            Preset preset = Mine("look " + std::to_string(i));
            // Element 0 is depth. A different value in each child shows later that every name came
            // back with its own preset and not a neighbour's.
            preset.values[0].second = i;
            ::_exit(Presets::Save(preset, false).ok() ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 16; ++i) {
        Result<Preset> preset = Presets::Find("LOOK " + std::to_string(i));
        ASSERT_TRUE(preset.ok()) << preset.failure().message;
        EXPECT_EQ(preset->Value("depth"), i);
    }
    EXPECT_EQ(Presets::List()->presets.size(), Presets::BuiltIn().size() + 17);
}

TEST(PresetResolution, GivenThenPresetThenStoredThenDefault)
{
    ScratchStore store;
    BMessage extension;
    // The message gives every setting the default 1, which differs from all the values given
    // below, so a value alone already shows whether the default was used.
    for (const SettingInfo& info : SettingTable())
        extension.AddInt32((std::string("nubrel/") + info.name).c_str(), 1);
    Result<Settings> settings = Settings::FromMessage(extension, "test.so");
    ASSERT_TRUE(settings.ok());
    auto stored = std::move(PrefsStore::Open("nubrel").value());
    ASSERT_TRUE(stored->SetInt32("noise", 70).ok());
    ASSERT_TRUE(stored->SetInt32("max_shift", 7).ok());
    const std::vector<std::pair<std::string, int32>> preset = {{"depth", 41}, {"noise", 17}};
    // The sources overlap in steps, so each rank is tested against the next: depth is in given and
    // preset (50 beats 41), noise in preset and stored (17 beats 70), max_shift in stored and
    // default (7 beats 1), and repeats in the default alone.
    const std::vector<std::pair<std::string, int32>> given = {{"depth", 50}};
    std::map<std::string, std::pair<int32, std::string>> seen;
    for (const ResolvedSetting& r : settings->Resolve(given, stored.get(), preset))
        seen[r.spec->name] = {r.value, r.source};
    EXPECT_EQ(seen["depth"], std::make_pair(50, std::string("option")));
    EXPECT_EQ(seen["noise"], std::make_pair(17, std::string("preset")));
    EXPECT_EQ(seen["max_shift"], std::make_pair(7, std::string("stored")));
    EXPECT_EQ(seen["repeats"], std::make_pair(1, std::string("default")));
}

TEST(PresetTable, ASettingTheTableGainsIsAKeyOfEveryPreset)
{
    ScratchStore store;
    std::vector<SettingInfo> table(SettingTable().begin(), SettingTable().end());
    table.push_back({"weave_angle", 0, 90, "slant of the weave, in degrees", "_Weave angle", "Slant of the weave",
                     45, false, 15});
    // From here SettingTable() gives the longer table, without which weave_angle would be an
    // unknown key. Declared after table, scoped is destroyed before it.
    ScopedSettingTable scoped(table);

    Result<Preset> read = Presets::FromText("name = slanted\nweave-angle = 30\ndepth = 5\n", "s");
    ASSERT_TRUE(read.ok()) << read.failure().message;
    // weave_angle was pushed last, so it follows depth although the text names it first.
    const std::vector<std::pair<std::string, int32>> expected = {{"depth", 5}, {"weave_angle", 30}};
    EXPECT_EQ(read->values, expected);
    Result<Preset> tooSteep = Presets::FromText("name = steep\nweave_angle = 91\n", "s");
    ASSERT_FALSE(tooSteep.ok());
    EXPECT_NE(tooSteep.failure().message.find("between 0 and 90"), std::string::npos);
    EXPECT_NE(Presets::FromText("name = x\nfoo = 1\n", "s").failure().message.find("repeats, weave_angle"),
              std::string::npos);

    ASSERT_TRUE(Presets::Save(*read, false).ok());
    Result<Preset> found = Presets::Find("slanted");
    ASSERT_TRUE(found.ok()) << found.failure().message;
    EXPECT_EQ(found->Value("weave_angle"), 30);

    BMessage extension;
    // The default 3 differs from the preset's 30, so the value checked below can only have come
    // from the preset.
    for (const SettingInfo& info : table)
        extension.AddInt32((std::string("nubrel/") + info.name).c_str(), 3);
    Result<Settings> settings = Settings::FromMessage(extension, "test.so");
    ASSERT_TRUE(settings.ok());
    for (const ResolvedSetting& r : settings->Resolve({}, nullptr, found->values))
        if (r.spec->name == "weave_angle") {
            EXPECT_EQ(r.value, 30);
            EXPECT_STREQ(r.source, "preset");
        }
}

// The command, with the add-on: a preset's run is the run with its values
// given, an option given wins, and export/import carries it to another store.
TEST(PresetCommand, ApplyWithAPresetIsTheRunWithItsValuesGiven)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    const std::vector<std::string> env = PrefsEnv(dir);
    WritePng(*MakePicture(40, 30, PixelKind::RGB, 3), dir / "in.png");
    RunResult saved = RunNubrel({"preset", "save", "mine", "--depth", "41", "--noise", "17", "--max-shift", "2",
                                 "--repeats", "3", "--seed", "9"},
                                env);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    // Without -q, because the line on standard error that names the values is checked. The preset
    // is found as Mine and reported as mine, the spelling it was saved with.
    RunResult byPreset = RunNubrel({"apply", "--preset", "Mine", dir / "in.png", dir / "preset.png"}, env);
    ASSERT_EQ(byPreset.exitCode, 0) << byPreset.err;
    EXPECT_NE(byPreset.err.find("using preset \"mine\": depth 41, noise 17, max-shift 2, repeats 3, seed 9"),
              std::string::npos)
        << byPreset.err;
    ASSERT_EQ(RunNubrel({"apply", "-q", "--depth", "41", "--noise", "17", "--max-shift", "2", "--repeats", "3",
                         "--seed", "9", dir / "in.png", dir / "given.png"},
                        env)
                  .exitCode,
              0);
    // With the same seed and values the files must agree to the byte; a value lost on the way from
    // preset to run could show here.
    EXPECT_EQ(ReadFile(dir / "preset.png"), ReadFile(dir / "given.png"));

    // An option on the line wins over the preset, and the run says so.
    RunResult overridden =
        RunNubrel({"apply", "--preset", "mine", "--noise", "60", dir / "in.png", dir / "over.png"}, env);
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_NE(overridden.err.find("(given on the line: noise 60)"), std::string::npos) << overridden.err;
    // The comparison run changes noise to 60 and keeps the preset's other three settings and its
    // seed, since an option replaces its own setting and no other.
    ASSERT_EQ(RunNubrel({"apply", "-q", "--depth", "41", "--noise", "60", "--max-shift", "2", "--repeats", "3",
                         "--seed", "9", dir / "in.png", dir / "over-given.png"},
                        env)
                  .exitCode,
              0);
    EXPECT_EQ(ReadFile(dir / "over.png"), ReadFile(dir / "over-given.png"));

    // Several pictures: the preset holds for every one.
    std::filesystem::create_directory(dir / "out");
    ASSERT_EQ(RunNubrel({"apply", "-q", "--preset", "mine", "-o", dir / "out", dir / "in.png"}, env).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "out/in.png"), ReadFile(dir / "given.png"));

    RunResult unknown = RunNubrel({"apply", "--preset", "nope", dir / "in.png", dir / "x.png"}, env);
    EXPECT_EQ(unknown.exitCode, EX_USAGE);
    EXPECT_NE(unknown.err.find("no preset \"nope\""), std::string::npos) << unknown.err;
    EXPECT_FALSE(Exists(dir / "x.png"));
}

TEST(PresetCommand, ExportImportCarriesAPresetAndADamagedFileChangesNothing)
{
    ScratchDir dir;
    const std::vector<std::string> first = PrefsEnv(dir);
    const std::vector<std::string> second = {"LIBPREFS_DB=" + (dir / "other.sqlite")};
    WriteFile(dir / "mine.preset", Presets::ToText(Mine()));
    ASSERT_EQ(RunNubrel({"preset", "import", dir / "mine.preset"}, first).exitCode, 0);
    ASSERT_EQ(RunNubrel({"preset", "export", "mine", dir / "out.preset"}, first).exitCode, 0);
    RunResult refused = RunNubrel({"preset", "export", "mine", dir / "out.preset"}, first);
    EXPECT_EQ(refused.exitCode, EX_CANTCREAT) << refused.err;  // an existing file is kept
    ASSERT_EQ(RunNubrel({"preset", "import", dir / "out.preset"}, second).exitCode, 0);
    EXPECT_EQ(RunNubrel({"preset", "show", "mine"}, second).out, RunNubrel({"preset", "show", "mine"}, first).out);
    // show prints exactly the text that ToText makes, so after import, export and import again not
    // a byte has changed.
    EXPECT_EQ(RunNubrel({"preset", "show", "mine"}, second).out, Presets::ToText(Mine()));

    const std::string listed = RunNubrel({"preset", "list"}, second).out;
    // The file's bytes are kept as well as the listing, so that a refused import is noticed even
    // if it wrote something the list does not display.
    const std::string storeBytes = ReadFile(dir / "other.sqlite");
    // A value beyond 255, bytes that are not text, and a file cut off in the middle of a key. The
    // explicit length 10 keeps the zero bytes, at the first of which the literal would otherwise
    // end.
    const struct {
        std::string file;
        std::string bytes;
    } damaged[] = {
        {"range.preset", "name = other\ndepth = 300\n"},
        {"binary.preset", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"half.preset", "name = other\ndep"},
    };
    for (const auto& d : damaged) {
        WriteFile(dir / d.file, d.bytes);
        RunResult run = RunNubrel({"preset", "import", dir / d.file}, second);
        EXPECT_EQ(run.exitCode, EX_DATAERR) << d.file << ": " << run.err;
        EXPECT_NE(run.err.find(d.file), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing imported"), std::string::npos) << run.err;
    }
    RunResult folder = RunNubrel({"preset", "import", dir.Path()}, second);
    EXPECT_EQ(folder.exitCode, EX_NOINPUT) << folder.err;
    EXPECT_EQ(ReadFile(dir / "other.sqlite"), storeBytes);
    EXPECT_EQ(RunNubrel({"preset", "list"}, second).out, listed);

    // A built-in preset is listed and cannot be deleted.
    EXPECT_NE(listed.find("burlap           built-in"), std::string::npos) << listed;
    RunResult builtIn = RunNubrel({"preset", "delete", "burlap"}, second);
    EXPECT_EQ(builtIn.exitCode, EX_USAGE);
    EXPECT_NE(builtIn.err.find("built in and cannot be deleted"), std::string::npos) << builtIn.err;
    // The built-in presets come first, in their own order, and the imported one after them.
    EXPECT_EQ(RunNubrel({"preset", "list", "--names"}, second).out, "batiste\nlinen\ncanvas\ntweed\nburlap\nmine\n");
}

}  // namespace
