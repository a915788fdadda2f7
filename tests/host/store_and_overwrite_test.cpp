// Nothing lost by surprise. A damaged or foreign settings store: apply says
// so in one line and goes on as without a store; prefs show says so; prefs
// reset moves the file aside, byte for byte as it was, and starts anew.
// A store another program holds is said as busy and no run goes on with
// other settings; reading never makes a store. Outputs that would replace
// inputs are refused and no input changes.

#include "PrefsStore.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The parameter names a kind of damage, which DamagedStore turns into bytes. gtest builds a new
// fixture for each parameter, so every kind starts in an empty directory of its own.
class Store : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so the body can run apply
        // without asking again.
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
    ScratchDir dir;
};

// The names of the damaged stores moved aside in dir, sorted.
std::vector<std::string> Aside(const ScratchDir& dir)
{
    // A directory that cannot be opened gives an empty list, the same as one where nothing was
    // moved aside.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.Path().c_str())) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test. The live prefs.sqlite lacks the rest of the prefix and is not listed.
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind("prefs.sqlite.damaged-", 0) == 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The store's damaged bytes: what another program or a crash left there.
std::string DamagedStore(const std::string& kind, const ScratchDir& dir)
{
    if (kind == "text")
        return "depth=30\nnoise=5\n";
    // Six bytes of the longer text that opens every SQLite file: a header cut short, where "text"
    // has no such header at all.
    if (kind == "short")
        return "SQLite";
    // A real store with a page overwritten in the middle.
    EXPECT_EQ(RunNubrel({"prefs", "set", "depth=30", "noise=5"}, PrefsEnv(dir)).exitCode, 0);
    std::string bytes = ReadFile(dir / "prefs.sqlite");
    // The overwrite below needs bytes past 4096 to hit. EXPECT does not stop the function, hence
    // the second bound in the loop.
    EXPECT_GT(bytes.size(), 8192u);
    // Bytes 4096 to 4159 change and the file header at the front stays whole, so the file still
    // looks like a database when it is opened.
    for (size_t i = 4096; i < 4096 + 64 && i < bytes.size(); ++i)
        bytes[i] = char(0xA5);
    ::unlink((dir / "prefs.sqlite").c_str());
    // The file itself is gone by now; the test writes these bytes back, so all three kinds reach
    // it by the same path.
    return bytes;
}

TEST_P(Store, ApplyGoesOnShowSaysSoResetMovesItAside)
{
    WritePng(*MakePicture(40, 30, PixelKind::RGB, 2), dir / "in.png");
    // A second directory that never had a store gives the reference picture. The seed is the same
    // in both runs, so the two files can be compared byte for byte.
    ScratchDir clean;
    ASSERT_EQ(RunNubrel({"apply", "--seed", "9", dir / "in.png", clean / "expected.png"}, PrefsEnv(clean)).exitCode, 0);

    const std::string damaged = DamagedStore(GetParam(), dir);
    WriteFile(dir / "prefs.sqlite", damaged);

    RunResult apply = RunNubrel({"apply", "--seed", "9", dir / "in.png", dir / "out.png"}, PrefsEnv(dir));
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    // Counting newlines holds the whole message to one line; the searches that follow only look
    // for its parts.
    EXPECT_EQ(std::count(apply.err.begin(), apply.err.end(), '\n'), 1) << apply.err;
    EXPECT_NE(apply.err.find("nubrel: settings store " + dir / "prefs.sqlite" + ": "), std::string::npos) << apply.err;
    EXPECT_NE(apply.err.find("going on with the built-in settings"), std::string::npos) << apply.err;
    EXPECT_NE(apply.err.find("'nubrel prefs reset'"), std::string::npos) << apply.err;
    EXPECT_EQ(ReadFile(dir / "out.png"), ReadFile(clean / "expected.png"));  // as without a store

    RunResult show = RunNubrel({"prefs", "show"}, PrefsEnv(dir));
    EXPECT_EQ(show.exitCode, 78);
    EXPECT_NE(show.err.find("'nubrel prefs reset'"), std::string::npos) << show.err;
    // The dash stands in the column where a stored value is printed further down, so nothing was
    // taken from the damaged file.
    EXPECT_NE(show.out.find("depth        -        20       20"), std::string::npos) << show.out;
    RunResult set = RunNubrel({"prefs", "set", "depth=40"}, PrefsEnv(dir));
    EXPECT_EQ(set.exitCode, 78);
    EXPECT_NE(set.err.find("nothing changed"), std::string::npos) << set.err;
    // Checked after apply, show and set have all run: none of the three may touch the damaged
    // bytes, because reset has to keep them as they were.
    EXPECT_EQ(ReadFile(dir / "prefs.sqlite"), damaged);

    RunResult reset = RunNubrel({"prefs", "reset"}, PrefsEnv(dir));
    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    // ASSERT rather than EXPECT, since the next line takes element 0.
    ASSERT_EQ(Aside(dir).size(), 1u) << reset.err;
    const std::string aside = Aside(dir)[0];
    EXPECT_EQ(ReadFile(dir / aside), damaged);
    EXPECT_NE(reset.err.find("kept, unchanged, as " + dir / aside), std::string::npos) << reset.err;

    // The new store works; a second repair never takes the first one's name.
    EXPECT_EQ(RunNubrel({"prefs", "set", "depth=40"}, PrefsEnv(dir)).exitCode, 0);
    EXPECT_NE(RunNubrel({"prefs", "show"}, PrefsEnv(dir)).out.find("depth        40"), std::string::npos);
    // The same bytes are damaged again straight after the first reset, so a name made from the
    // content alone would collide with the first one. The old file must keep its bytes and a
    // second must appear beside it.
    WriteFile(dir / "prefs.sqlite", damaged);
    EXPECT_EQ(RunNubrel({"prefs", "reset"}, PrefsEnv(dir)).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / aside), damaged);
    EXPECT_EQ(Aside(dir).size(), 2u);
}

// A kind added here needs its own branch in DamagedStore, where a name it does not know falls
// through to the overwritten page.
INSTANTIATE_TEST_SUITE_P(Kinds, Store, ::testing::Values("text", "short", "page"));

// Gives two cells of one b-tree leaf page the same bytes, on a page that
// holds `marker` and not `absent`: damage that loading a set elsewhere in
// the file never reads. False when there is no such page.
bool OverlapTwoCells(std::string* file, const std::string& marker, const std::string& absent)
{
    // char may be signed, so the detour through uint8_t keeps a byte such as 0xA5 at 165 instead
    // of a huge unsigned number.
    auto byte = [&](size_t at) { return unsigned(uint8_t((*file)[at])); };
    // The header keeps the page size big-endian in two bytes: 0x10 0x00 gives 4096. 65536 does not
    // fit, so the format writes it as 1.
    size_t pageSize = byte(16) << 8 | byte(17);
    if (pageSize == 1)
        pageSize = 65536;
    // Starts at the second page, because the first begins with the file header and not with a
    // b-tree header. A partial page at the end is left out.
    for (size_t start = pageSize; start + pageSize <= file->size(); start += pageSize) {
        const std::string page = file->substr(start, pageSize);
        const unsigned cells = byte(start + 3) << 8 | byte(start + 4);
        // 0x0a marks a leaf page of an index b-tree. Its header takes eight bytes, so the first
        // cell pointer lies at offsets 8 and 9 and the second at 10 and 11; with fewer than two
        // cells there is nothing to overlap.
        if (byte(start) != 0x0a || cells < 2 || page.find(marker) == std::string::npos ||
            page.find(absent) != std::string::npos)
            continue;
        (*file)[start + 10] = (*file)[start + 8];  // the second cell pointer takes the first's
        (*file)[start + 11] = (*file)[start + 9];
        // One damaged page is enough, so later matches stay as they are.
        return true;
    }
    return false;
}

TEST(BusyStore, EveryCommandSaysBusyAndApplyWritesNothing)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    ASSERT_EQ(RunNubrel({"prefs", "set", "depth=30"}, PrefsEnv(dir)).exitCode, 0);
    WritePng(*MakePicture(20, 20, PixelKind::RGB, 1), dir / "in.png");
    ASSERT_EQ(::mkdir((dir / "o").c_str(), 0755), 0);
    const std::string stored = ReadFile(dir / "prefs.sqlite");
    std::vector<std::string> env = PrefsEnv(dir);
    // Every command below has to run into the lock, so a short wait keeps the test quick.
    env.push_back("LIBPREFS_BUSY_TIMEOUT_MS=300");
    {
        // The lock lasts as long as this block; the checks after it read the store once the holder
        // has ended.
        HeldStore held(dir / "prefs.sqlite");
        // Without the lock the commands would simply run, and the failures below would point at
        // the wrong cause.
        ASSERT_TRUE(held.Locked());
        // Writing, resetting, reading, and apply in both its forms, with a named output and with
        // -o.
        const std::vector<std::vector<std::string>> commands = {
            {"prefs", "set", "depth=13"}, {"prefs", "reset"}, {"prefs", "show"},
            {"apply", dir / "in.png", dir / "out.png"}, {"apply", "-o", dir / "o", dir / "in.png"},
        };
        for (const std::vector<std::string>& args : commands) {
            RunResult run = RunNubrel(args, env);
            // A busy store has its own exit code, apart from the 78 of a damaged one, so a script
            // can tell waiting from repairing.
            EXPECT_EQ(run.exitCode, 75) << args[1] << ": " << run.err;
            EXPECT_NE(run.err.find("settings store " + dir / "prefs.sqlite" + " is in use by another program; waited"),
                      std::string::npos)
                << run.err;
        }
    }
    EXPECT_FALSE(Exists(dir / "out.png"));
    EXPECT_EQ(ListDir(dir / "o"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(dir / "prefs.sqlite"), stored);
    // ListDir leaves out names that begin with prefs.sqlite, so a store moved aside by reset would
    // show only here.
    EXPECT_EQ(Aside(dir), std::vector<std::string>{});
}

TEST(StoredSettings, ReadingMakesNoStoreAndARunSaysWhatItTookFromIt)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    WritePng(*MakePicture(20, 20, PixelKind::RGB, 1), dir / "in.png");
    // The three commands share one directory with no store in it, so a store made by any of them
    // would still be there after the loop.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prefs", "show"}, {"prefs", "reset"}, {"apply", dir / "in.png", dir / "a.png"}}) {
        RunResult run = RunNubrel(args, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("stored"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(dir / "prefs.sqlite"));

    ASSERT_EQ(RunNubrel({"prefs", "set", "depth=30", "max_shift=3"}, PrefsEnv(dir)).exitCode, 0);
    // --depth overrides the stored 30, so only max-shift is left to name. The exact comparison
    // also rules out any other output.
    RunResult run = RunNubrel({"apply", "--depth", "31", dir / "in.png", dir / "b.png"}, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "nubrel: using stored settings: max-shift 3 — nubrel prefs show\n");
    // The store still holds both values here; -q alone silences the line.
    RunResult quiet = RunNubrel({"apply", "-q", dir / "in.png", dir / "c.png"}, PrefsEnv(dir));
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(DamagedStore, DamageFoundOnlyBeforeAWriteSaysHowToRepairIt)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    ASSERT_EQ(RunNubrel({"prefs", "set", "depth=30"}, PrefsEnv(dir)).exitCode, 0);
    // Another program's set, on pages of its own, damaged there.
    ASSERT_EQ(::setenv("LIBPREFS_DB", (dir / "prefs.sqlite").c_str(), 1), 0);
    {
        // This store is opened inside the test process, which is why LIBPREFS_DB was set here too
        // and not only for the child.
        Result<std::unique_ptr<PrefsStore>> other = PrefsStore::Open("bystander");
        ASSERT_TRUE(other.ok()) << other.failure().message;
        // Forty names of more than 400 bytes come to over 16000 bytes, too much for one page of
        // 4096, so some leaf pages hold only this set. The run of Qs is the marker that finds
        // them.
        for (int i = 0; i < 40; i++)
            ASSERT_TRUE((*other)->SetInt32("b" + std::to_string(i) + std::string(400, 'Q'), i).ok());
        ASSERT_TRUE((*other)->Save().ok());
    }
    // Read after the block has destroyed the other store object, so the saved file is no longer
    // open through it.
    std::string damaged = ReadFile(dir / "prefs.sqlite");
    // Shunning pages that contain "depth" keeps nubrel's own values readable.
    ASSERT_TRUE(OverlapTwoCells(&damaged, std::string(400, 'Q'), "depth"));
    WriteFile(dir / "prefs.sqlite", damaged);
    // Proves the premise: reading gets past the damage, so the failure below comes from set and
    // not from loading.
    ASSERT_NE(RunNubrel({"prefs", "show"}, PrefsEnv(dir)).out.find("depth        30"), std::string::npos);

    RunResult set = RunNubrel({"prefs", "set", "depth=40"}, PrefsEnv(dir));
    EXPECT_EQ(set.exitCode, 78);
    EXPECT_EQ(std::count(set.err.begin(), set.err.end(), '\n'), 1) << set.err;
    EXPECT_NE(set.err.find(dir / "prefs.sqlite"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("'nubrel prefs reset'"), std::string::npos) << set.err;
    EXPECT_EQ(ReadFile(dir / "prefs.sqlite"), damaged);

    RunResult reset = RunNubrel({"prefs", "reset"}, PrefsEnv(dir));
    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    ASSERT_EQ(Aside(dir).size(), 1u) << reset.err;
    EXPECT_EQ(ReadFile(dir / Aside(dir)[0]), damaged);
    EXPECT_EQ(RunNubrel({"prefs", "set", "depth=40"}, PrefsEnv(dir)).exitCode, 0);
}

// Checksums stand in for "unchanged": the bytes of every input, before and after.
std::vector<std::string> Contents(const ScratchDir& dir, const std::vector<std::string>& names)
{
    // Contents follow the order of names, so before[1] further down is b.png.
    std::vector<std::string> contents;
    for (const std::string& name : names)
        contents.push_back(ReadFile(dir / name));
    return contents;
}

TEST(Overwrite, OutputsThatWouldReplaceInputsAreRefused)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    WritePng(*MakePicture(20, 20, PixelKind::RGB, 1), dir / "a.png");
    WritePng(*MakePicture(20, 20, PixelKind::Grey, 2), dir / "b.png");
    ASSERT_EQ(::symlink((dir / "a.png").c_str(), (dir / "link.png").c_str()), 0);
    // link.png is left out because reading it would give the bytes of a.png again.
    const std::vector<std::string> inputs = {"a.png", "b.png"};
    const std::vector<std::string> before = Contents(dir, inputs);
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    // The input is recognised however it is reached: by its directory, by a path ending in "/.",
    // or through a link. An empty suffix would give the output its input's name, and a '/' in one
    // would lead out of the directory.
    const Case cases[] = {
        {{"-o", dir.Path(), dir / "a.png", dir / "b.png"}, dir / "a.png is an input"},
        {{"-o", dir.Path() + "/.", dir / "b.png"}, "b.png is an input"},
        {{"--suffix=", dir / "a.png"}, "--suffix needs a value"},
        {{"--suffix", "/../../escaped", dir / "a.png"}, "holds a '/'"},
        {{"--overwrite", "-n", dir / "a.png", dir / "c.png"}, "contradict"},
        {{"-o", dir.Path(), "--format", "png", dir / "link.png"}, "link.png is an input"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = RunNubrel(args, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 64) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        // Compared after each run, so a changed input is reported with the case that changed it.
        EXPECT_EQ(Contents(dir, inputs), before);
    }
    // A refused run leaves no partial or extra file either.
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a.png", "b.png", "link.png"}));

    // Said plainly, it is allowed; and --suffix writes beside the inputs.
    RunResult over = RunNubrel({"apply", "-o", dir.Path(), "--overwrite", dir / "b.png"}, PrefsEnv(dir));
    EXPECT_EQ(over.exitCode, 0) << over.err;
    // The effect really ran, since the bytes differ from the original picture.
    EXPECT_NE(ReadFile(dir / "b.png"), before[1]);
    RunResult suffix = RunNubrel({"apply", "--suffix", "-nubrel", dir / "a.png"}, PrefsEnv(dir));
    EXPECT_EQ(suffix.exitCode, 0) << suffix.err;
    EXPECT_EQ(ReadFile(dir / "a.png"), before[0]);
    EXPECT_TRUE(Exists(dir / "a-nubrel.png"));

    // --no-clobber keeps what exists, one picture or a batch.
    const std::string kept = ReadFile(dir / "a-nubrel.png");
    // Keeping an existing output is no error: the exit code stays 0 and the file is named in a
    // message.
    RunResult one = RunNubrel({"apply", "-n", dir / "b.png", dir / "a-nubrel.png"}, PrefsEnv(dir));
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.err.find(dir / "a-nubrel.png: exists; kept"), std::string::npos) << one.err;
    // a-nubrel.png is there from the run before and b-nubrel.png is not, which makes one written
    // and one skipped.
    RunResult batch = RunNubrel({"apply", "--no-clobber", "--suffix", "-nubrel", dir / "a.png", dir / "b.png"},
                                PrefsEnv(dir));
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_NE(batch.err.find("1 picture written beside their inputs in "), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find("; 1 skipped"), std::string::npos) << batch.err;
    EXPECT_EQ(ReadFile(dir / "a-nubrel.png"), kept);
    EXPECT_TRUE(Exists(dir / "b-nubrel.png"));
}

}  // namespace
