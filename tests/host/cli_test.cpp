// What a user meets when something is wrong: the exit status from sysexits,
// one "nubrel:" message naming the value or file at fault, and no output
// file left behind (an existing one untouched).

#include "PrefsStore.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// One command line with the exit status and the piece of text its message must hold. Besides IN
// and OUT, an argument that starts with DIR/ is turned into a path in the test's scratch folder.
struct UsageCase {
    std::vector<std::string> args;  // "IN" and "OUT" are replaced by paths
    // A number from sysexits: 64 is bad usage, 65 bad data, 66 no input, 69 unavailable, 73 cannot
    // create.
    int exitCode;
    std::string mentions;
};

// GoogleTest accepts only letters, digits and underscores in these names, which the arguments
// would break, so the row's index is used. A row put in the middle renumbers those after it.
std::string CaseName(const ::testing::TestParamInfo<UsageCase>& param)
{
    return "case" + std::to_string(param.index);
}

class CommandErrors : public ::testing::TestWithParam<UsageCase> {};

// Runs one row against a folder prepared afresh. Both tables below share this body, so the files
// made here are those that their DIR/ paths may name, and a new fixture file must be added to the
// listing at the end too.
TEST_P(CommandErrors, ExitStatusMessageAndNothingWritten)
{
    const UsageCase c = GetParam();
    ScratchDir dir;
    // The size matters to two rows: 30 x 20 is 600 pixels, one more than --max-pixels 599 allows,
    // and a selection starting at x = 40 lies wholly to its right.
    WritePng(*MakePicture(30, 20, PixelKind::RGB, 1), dir / "in.png");
    WriteFile(dir / "out.png", "keep");
    WriteFile(dir / "text.png", "this is not a picture");
    WriteFile(dir / "empty.png", "");
    WriteFile(dir / "notaddon.so", "not a shared object");
    std::vector<std::string> args;
    // IN and OUT are replaced only as whole arguments. DIR/ counts only at the start, and its four
    // characters are cut off: "DIR/" alone leaves an empty name and so stands for the scratch
    // folder itself.
    for (const std::string& a : c.args) {
        if (a == "IN")
            args.push_back(dir / "in.png");
        else if (a == "OUT")
            args.push_back(dir / "out.png");
        else if (a.rfind("DIR/", 0) == 0)
            args.push_back(dir / a.substr(4));
        else
            args.push_back(a);
    }
    RunResult run = RunNubrel(args, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err.rfind("nubrel: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    // Since the output exists beforehand, a command that opened it for writing before finding the
    // error would have emptied it.
    EXPECT_EQ(ReadFile(dir / "out.png"), "keep");
    // The full listing catches a partial output under a new name as well as a temporary file.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"empty.png", "in.png", "notaddon.so", "out.png", "text.png"}));
}

// Mistakes in the command line itself. Several values lie just past a limit, such as 256 for
// --depth and 1001 for --max-shift. The selection 9,9,1,1 ends before it begins, whereas
// 40,0,50,10 is well formed and can be refused only once the picture's size is known.
INSTANTIATE_TEST_SUITE_P(
    Usage, CommandErrors,
    ::testing::Values(
        UsageCase{{"apply", "--depth", "256", "IN", "OUT"}, 64, "--depth"},
        UsageCase{{"apply", "--repeats", "-1", "IN", "OUT"}, 64, "--repeats"},
        UsageCase{{"apply", "--max-shift", "1001", "IN", "OUT"}, 64, "--max-shift"},
        UsageCase{{"apply", "--noise", "ten", "IN", "OUT"}, 64, "--noise"},
        UsageCase{{"apply", "--select", "1,2,3", "IN", "OUT"}, 64, "--select"},
        UsageCase{{"apply", "--select", "9,9,1,1", "IN", "OUT"}, 64, "--select"},
        UsageCase{{"apply", "--select", "40,0,50,10", "IN", "OUT"}, 64, "lies outside the 30 x 20"},
        UsageCase{{"apply", "--format", "gif", "IN", "OUT"}, 64, "--format"},
        UsageCase{{"apply", "IN", "DIR/out.gif"}, 64, "out.gif"},
        UsageCase{{"apply", "IN"}, 64, "IN and OUT"},
        UsageCase{{"apply", "--bogus", "IN", "OUT"}, 64, "--bogus"},
        UsageCase{{"apply", "-j", "2", "IN", "OUT"}, 64, "-o DIR"},
        UsageCase{{"prefs", "set", "depth"}, 64, "KEY=VALUE"},
        UsageCase{{"prefs", "set", "colour=3"}, 64, "colour"},
        UsageCase{{"prefs", "set", "noise=300"}, 64, "noise"},
        UsageCase{{"frobnicate"}, 64, "frobnicate"},
        UsageCase{{"apply", "-strip", "IN", "OUT"}, 64, "-strip for apply (nubrel options start with --"}),
    CaseName);

// Mistakes that show only when a path is tried. The two kinds of bad add-on differ: notaddon.so is
// not a shared object at all, while NUBREL_PLATFORM_LIB loads but lacks the symbols an add-on must
// have, and the message names them.
INSTANTIATE_TEST_SUITE_P(
    Files, CommandErrors,
    ::testing::Values(UsageCase{{"apply", "DIR/missing.png", "OUT"}, 66, "missing.png"},
                      UsageCase{{"apply", "DIR/", "OUT"}, 66, "folder"},
                      UsageCase{{"apply", "DIR/text.png", "OUT"}, 65, "text.png: not a picture nubrel reads"},
                      UsageCase{{"apply", "DIR/empty.png", "OUT"}, 65, "empty.png"},
                      UsageCase{{"apply", "--max-pixels", "599", "IN", "OUT"}, 65, "--max-pixels 599"},
                      UsageCase{{"apply", "IN", "DIR/no/such/folder/out.png"}, 73, "out.png"},
                      UsageCase{{"apply", "-o", "DIR/none", "IN"}, 73, "none: no such folder (-o needs"},
                      UsageCase{{"apply", "-o", "DIR/text.png", "IN"}, 73, "text.png: not a folder (-o names a folder"},
                      UsageCase{{"apply", "-o", "DIR/x.png", "IN"}, 73,
                                "x.png: no such folder (-o names a folder for the outputs; to write "},
                      UsageCase{{"apply", "IN", "DIR/"}, 73, "/: a folder, not a file to write (give a file name, as "},
                      UsageCase{{"apply", "IN", "DIR/new/"}, 73, "new/: no such folder, and OUT is a file to write"},
                      UsageCase{{"apply", "--addon", "DIR/none.so", "IN", "OUT"}, 69, "none.so"},
                      UsageCase{{"apply", "--addon", "DIR/notaddon.so", "IN", "OUT"}, 69, "notaddon.so: not a loadable add-on"},
                      UsageCase{{"apply", "--addon", NUBREL_PLATFORM_LIB, "IN", "OUT"}, 69, "lacks addonName"},
                      UsageCase{{"info", "--addon", NUBREL_PLATFORM_LIB}, 69, "lacks addonName, addonInfo"}),
    CaseName);

TEST(CommandLine, HelpAndVersionSucceed)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"apply", "--help"}, {"info", "--help"},
                                          {"prefs", "--help"}}) {
        RunResult run = RunNubrel(args);
        EXPECT_EQ(run.exitCode, 0) << args.back();
        // Help that was asked for belongs on standard output, so run.out is searched and not
        // run.err.
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
    }
    RunResult help = RunNubrel({"apply", "--help"});
    for (const char* option : {"--depth", "--noise", "--max-shift", "--repeats", "--seed", "--select", "--quality",
                               "--max-pixels", "--out-dir", "--jobs"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // help COMMAND and --help COMMAND say what COMMAND --help says.
    for (std::vector<std::string> args : {std::vector<std::string>{"help", "apply"}, {"--help", "apply"}})
        EXPECT_EQ(RunNubrel(args).out, help.out) << args[0];
    EXPECT_EQ(RunNubrel({"help"}).out, RunNubrel({"--help"}).out);
    RunResult version = RunNubrel({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("nubrel ", 0), 0u);
}

TEST(CommandLine, AddOnFoundThroughTheSearchPath)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    std::string folder = NUBREL_ADDON_PATH;
    // NUBREL_ADDON_PATH the macro is the add-on file's full path, while the environment variable
    // of the same name is a list of folders. Cutting at the last slash turns the one into an entry
    // for the other.
    folder = folder.substr(0, folder.find_last_of('/'));
    // The scratch folder comes first and holds no add-on, so the search succeeds only if it goes
    // on to the second entry.
    const std::vector<std::string> env = {"NUBREL_ADDON_PATH=" + dir.Path() + ":" + folder,
                                          "LIBPREFS_DB=" + (dir / "prefs.sqlite")};
    // What a user needs: one version, each setting's range and default, the
    // formats, where the add-on and the store are; the add-on's own terms
    // (its number, type codes, pointers) only with --debug.
    RunResult run = RunNubrel({"info"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("nubrel 1.", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("/Nubrel.so (Nubrel)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(dir / "prefs.sqlite (none yet"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--max-shift N  0..1000, default 1: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(".jpg .jpeg   reads and writes, with --quality"), std::string::npos) << run.out;
    // The same kind of terms is looked for twice: absent here, present in the --debug output
    // below.
    for (const char* internal : {"Version:", "1.01", "B_RGB24", "PNTR", "nubrel/max_shift"})
        EXPECT_EQ(run.out.find(internal), std::string::npos) << internal << " in " << run.out;
    RunResult debug = RunNubrel({"info", "--debug"}, env);
    ASSERT_EQ(debug.exitCode, 0) << debug.err;
    for (const char* internal : {"Version:  101", "nubrel/max_shift", "B_RGBA32", "cancel_queue"})
        EXPECT_NE(debug.out.find(internal), std::string::npos) << internal << " not in " << debug.out;
    // Asking for information must not create the store it reports as "none yet".
    EXPECT_FALSE(Exists(dir / "prefs.sqlite"));
}

TEST(CommandLine, WindowCommandsWithoutADisplayEndAtOnceWithOneLine)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    // The variables are taken out of the test process's own environment and stay unset for tests
    // that run later in it.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        ::unsetenv(name);
    ScratchDir dir;
    WritePng(*MakePicture(10, 10, PixelKind::RGB, 1), dir / "in.png");
    for (std::vector<std::string> args : {std::vector<std::string>{"gui", dir / "in.png"}, {"panel"}}) {
        // Naming the add-on outright leaves the missing display as the thing that fails, not the
        // search for the add-on.
        args.insert(args.end(), {"--addon", NUBREL_ADDON_PATH});
        RunResult run = RunNubrel(args, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 69) << args[0] << ": " << run.err;
        EXPECT_EQ(run.err.rfind("nubrel: cannot open ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
        // Counting newlines proves the message is a single line, with no library chatter around
        // it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(CommandLine, AbsurdStoredSettingIsReportedNotUsed)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    WritePng(*MakePicture(10, 10, PixelKind::Grey, 1), dir / "in.png");
    // Another program stored a value the command itself would refuse.
    ::setenv("LIBPREFS_DB", (dir / "prefs.sqlite").c_str(), 1);
    {
        // The store is opened in the test process, which is why LIBPREFS_DB was set in its own
        // environment just above. The block closes the store before the command opens the same
        // file.
        Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open("nubrel");
        ASSERT_TRUE(store.ok()) << store.failure().message;
        ASSERT_TRUE((*store)->SetInt32("repeats", 5000).ok());
        ASSERT_TRUE((*store)->Save().ok());
    }
    RunResult run = RunNubrel({"apply", dir / "in.png", dir / "out.png"}, PrefsEnv(dir));
    // 78 is EX_CONFIG: the fault lies in the stored settings, not in the command line, which would
    // be 64.
    EXPECT_EQ(run.exitCode, 78) << run.err;
    EXPECT_NE(run.err.find("repeats = 5000"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir / "out.png"));
    // An option given for it wins over the store.
    EXPECT_EQ(RunNubrel({"apply", "--repeats", "1", dir / "in.png", dir / "out.png"}, PrefsEnv(dir)).exitCode, 0);
    // Showing the settings has to work although one of them is refused, since that is how a user
    // finds the bad value.
    RunResult shown = RunNubrel({"prefs", "show"}, PrefsEnv(dir));
    EXPECT_NE(shown.out.find("refuses it"), std::string::npos) << shown.out;
}

}  // namespace
