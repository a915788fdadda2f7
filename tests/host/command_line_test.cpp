// The parser's own words: each mistake gives one line, exactly as written
// here, and exit status 64, before anything is read or written.

#include "ApplyCommand.h"
#include "ArgParser.h"
#include "HelpText.h"
#include "Settings.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <regex>

namespace {

// Holds the command line to its exact words, from parsing through help to shell completion. The
// mistake cases run nubrel and compare its exit code and both output streams, while the parser and
// help tests call ParseArgs, OptionLine, ManPage and BashCompletion directly. Options, manual and
// completion are checked against the same command and setting tables, one test swapping in a
// longer setting table for its own duration. The last test loads the completion script into an
// interactive bash on a pseudo-terminal and reads what appears there; it also changes PATH for the
// rest of the process.
struct Mistake {
    std::vector<std::string> args;
    // Compared as a whole, so an extra line or a changed comma fails the case.
    std::string message;  // the whole of standard error, without "nubrel: " and "\n"
};

// Two lists, Words and Numbers, feed the one test body below.
class ParserMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(ParserMistakes, OneLineOfOurOwnAndExit64)
{
    const Mistake m = GetParam();
    ScratchDir dir;
    // The environment is built from the scratch folder, so the check at the end that the folder is
    // still empty shows the mistake was caught before anything was stored there.
    RunResult run = RunNubrel(m.args, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.err, "nubrel: " + m.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// The cases also fix some rules of the parser. A following option is not taken as a value, so
// "--depth --noise 3" lacks one, whereas "--depth=" has an empty value and fails as a number. A
// name close to a known one gets a suggestion, and one that is close to nothing gets the list or a
// pointer to the help. A case with empty braces runs nubrel with no arguments at all.
INSTANTIATE_TEST_SUITE_P(
    Words, ParserMistakes,
    ::testing::Values(
        Mistake{{"apply", "--depth", "abc", "a.png", "b.png"}, "--depth: 'abc' is not a whole number (0..255)"},
        Mistake{{"apply", "--seed", "-1", "a.png", "b.png"}, "--seed: -1 is not a seed (0..4294967295)"},
        Mistake{{"apply", "--seed", "4294967296", "a.png", "b.png"}, "--seed: 4294967296 is not a seed (0..4294967295)"},
        Mistake{{"apply", "a.png", "b.png", "--depth"}, "--depth needs a value"},
        Mistake{{"apply", "--depth", "--noise", "3", "a.png", "b.png"}, "--depth needs a value"},
        Mistake{{"apply", "--depth=", "a.png", "b.png"}, "--depth: '' is not a whole number (0..255)"},
        Mistake{{"apply", "--depth", "1", "--depth=2", "a.png", "b.png"}, "--depth given twice"},
        Mistake{{"apply"}, "apply needs IN and OUT (nubrel apply --help)"},
        Mistake{{"apply", "a.png"}, "apply needs IN and OUT (nubrel apply --help)"},
        Mistake{{"-V"}, "unknown option -V (did you mean --version?)"},
        Mistake{{"--frobnicate"}, "unknown option --frobnicate (nubrel --help lists them)"},
        Mistake{{}, "nubrel needs a command: apply, info, prefs, preset, panel or gui (nubrel --help)"},
        Mistake{{"aply"}, "unknown command 'aply' (did you mean 'apply'?)"},
        Mistake{{"frobnicate"}, "unknown command 'frobnicate' (the commands are apply, info, prefs, preset, panel and gui)"},
        Mistake{{"apply", "--dept", "3", "a.png", "b.png"}, "unknown option --dept for apply (did you mean --depth?)"},
        Mistake{{"apply", "--max_shift", "3", "a.png", "b.png"},
                "unknown option --max_shift for apply (did you mean --max-shift?)"},
        Mistake{{"apply", "--bogus", "a.png", "b.png"}, "unknown option --bogus for apply (nubrel apply --help lists them)"},
        Mistake{{"apply", "--quiet=yes", "a.png", "b.png"}, "--quiet takes no value"},
        Mistake{{"apply", "--format", "gif", "a.png", "b.png"}, "--format: 'gif' is not one of png, jpeg, tiff, webp, heif, avif, jxl"},
        Mistake{{"prefs", "sho"}, "unknown prefs action 'sho' (did you mean 'show'?)"},
        Mistake{{"prefs"}, "prefs needs an action: show, set, reset or path (nubrel prefs --help)"},
        Mistake{{"info", "extra"}, "info takes no names, not 'extra' (nubrel info --help)"},
        Mistake{{"apply", "-j", "2", "a.png", "b.png"}, "-j needs -o DIR or --suffix TEXT (several pictures)"},
        Mistake{{"apply", "--suffix", "-v", "a.png"},
                "--suffix needs a value (for one that starts with '-', write --suffix=-v)"},
        // Other picture tools' spelling: one dash before a long name.
        Mistake{{"apply", "-quality", "50", "a.png", "b.jpg"},
                "unknown option -quality for apply (nubrel options start with --: did you mean --quality?)"},
        Mistake{{"apply", "-no-clobber", "a.png", "b.png"},
                "unknown option -no-clobber for apply (nubrel options start with --: did you mean --no-clobber?)"},
        Mistake{{"apply", "-resize", "50%", "a.png", "b.png"},
                "unknown option -resize for apply (nubrel options start with --; nubrel apply --help lists them)"},
        Mistake{{"apply", "-o", "o", "-"}, "standard input ('-') has no name to write under -o o; for a picture "
                                           "from standard input give OUT instead: nubrel apply - OUT"},
        Mistake{{"help", "aply"}, "help: unknown command 'aply' (did you mean 'apply'?)"}));

// One syntax for every number: decimal digits, an optional '-', nothing else.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParserMistakes,
    ::testing::Values(Mistake{{"apply", "--depth", "0x10", "a.png", "b.png"}, "--depth: '0x10' is not a whole number (0..255)"},
                      Mistake{{"apply", "--depth", " 5", "a.png", "b.png"}, "--depth: ' 5' is not a whole number (0..255)"},
                      Mistake{{"apply", "--depth", "+5", "a.png", "b.png"}, "--depth: '+5' is not a whole number (0..255)"},
                      Mistake{{"apply", "--depth", "5.0", "a.png", "b.png"}, "--depth: '5.0' is not a whole number (0..255)"},
                      Mistake{{"apply", "--depth", "256", "a.png", "b.png"}, "--depth: 256 is outside 0..255"},
                      Mistake{{"apply", "--noise", "99999999999999999999", "a.png", "b.png"},
                              "--noise: 99999999999999999999 is outside 0..255"},
                      Mistake{{"apply", "-j0", "-o", ".", "a.png"}, "--jobs: 0 is outside 1..256"},
                      Mistake{{"apply", "--select", "0x1,2,3,4", "a.png", "b.png"},
                              "--select: '0x1,2,3,4' is not L,T,R,B (four whole numbers)"},
                      Mistake{{"apply", "--select", "1, 2,3,4", "a.png", "b.png"},
                              "--select: '1, 2,3,4' is not L,T,R,B (four whole numbers)"}));

TEST(Parser, ReadsEveryFormOfOption)
{
    // One line mixes the accepted forms: two flags in one word (-qv), a value attached to a short
    // option (-j4), a value after a space and one after "=". After "--" a word starting with a
    // dash is a name, so -odd.png is a picture.
    Result<ParsedArgs> parsed = ParseArgs({"apply", "in.png", "-qv", "-j4", "-o", "out", "--depth=7", "--format",
                                           "JPG", "--suffix", "-nubrel", "--", "-odd.png"});
    ASSERT_TRUE(parsed.ok()) << parsed.failure().message;
    EXPECT_EQ(parsed->command->name, "apply");
    EXPECT_TRUE(parsed->Has("--quiet") && parsed->Has("--verbose"));
    EXPECT_EQ(parsed->Number("--jobs"), 4);
    EXPECT_EQ(parsed->Text("--out-dir"), "out");
    EXPECT_EQ(parsed->Number("--depth"), 7);
    // The value was typed as JPG; the parser hands on the format's own word.
    EXPECT_EQ(parsed->Text("--format"), "jpeg");
    // A value may start with a dash if it is not itself an option: -nubrel is taken here, while
    // "--suffix -v" is refused among the mistakes above.
    EXPECT_EQ(parsed->Text("--suffix"), "-nubrel");
    // Names keep the order they were typed in, on both sides of the options.
    EXPECT_EQ(parsed->words, (std::vector<std::string>{"in.png", "-odd.png"}));
    // 4294967295 is the largest seed, one below the value refused among the mistakes. A lone "-"
    // counts as a name, so two of them fill both IN and OUT.
    ASSERT_TRUE(ParseArgs({"apply", "--seed", "4294967295", "-", "-"}).ok());
}

TEST(Help, SettingsWithTheAddOnsDefaultsAndTheSameTableEverywhere)
{
    RunResult help = RunNubrel({"apply", "--help", "--addon", NUBREL_ADDON_PATH});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    // The numbers 20 and 1 are the add-on's own defaults, so they can be expected only when it was
    // built.
    if (AddOnBuilt()) {
        // The column the texts start in follows the longest option.
        EXPECT_TRUE(std::regex_search(help.out, std::regex("--depth N +0\\.\\.255, default 20: height of the woven relief")))
            << help.out;
        EXPECT_TRUE(std::regex_search(help.out, std::regex("--max-shift N +0\\.\\.1000, default 1: "))) << help.out;
    }
    // Without an add-on, help still answers and says whose default it is.
    const CommandSpec* apply = FindCommand("apply");
    ASSERT_TRUE(apply);
    // The second argument maps setting names to defaults. With nothing in it for noise the line
    // says the default is the add-on's; with noise at 10 it prints 10.
    EXPECT_EQ(OptionLine(*FindOption(*apply, "--noise"), {}), "--noise N  0..255, default the add-on's: strength of the grey grain");
    EXPECT_EQ(OptionLine(*FindOption(*apply, "--noise"), {{"noise", 10}}), "--noise N  0..255, default 10: strength of the grey grain");

    // Every option of every command is in the manual and the completion.
    const std::string man = ManPage({{"depth", 20}}, "1.0");
    const std::string completion = BashCompletion();
    for (const CommandSpec& command : Commands())
        for (const OptionSpec& option : command.options) {
            // The manual writes each hyphen as a backslash and a hyphen, so --max-shift has to be
            // looked for as \-\-max\-shift. The completion holds the plain name.
            std::string roff;
            for (char c : option.name)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(man.find(roff), std::string::npos) << option.name;
            EXPECT_NE(completion.find(option.name), std::string::npos) << option.name;
        }
    // The prefs command takes settings as name=value with an underscore, a different spelling from
    // the option --max-shift, so the loop above does not cover it.
    EXPECT_NE(completion.find("max_shift="), std::string::npos);
}

TEST(Help, TheManualHasTheReferenceSectionsInOrder)
{
    const std::string man = ManPage({{"depth", 20}}, "1.0");
    size_t at = 0;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "STORED SETTINGS",
                                "EXIT STATUS", "ENVIRONMENT", "FILES", "SIGNALS", "EXAMPLES", "SEE ALSO"}) {
        // Each search starts at the heading found last, so a section that comes too early is not
        // found. The line break in the pattern keeps a heading from matching a longer one that
        // begins the same way.
        const size_t found = man.find(".SH " + std::string(section) + "\n", at);
        EXPECT_NE(found, std::string::npos) << section << " missing or out of order";
        // A missing section leaves the position alone, so the sections after it are still checked
        // and only the missing one is reported.
        at = found == std::string::npos ? at : found;
    }
    // It says more than --help: what OUT may be, the store's waits, the signals.
    for (const char* fact : {"FIFO", "up to 30 s", "nohup", "\\-\\-no\\-clobber", ".B nubrel help\n"})
        EXPECT_NE(man.find(fact), std::string::npos) << fact;
}

TEST(Help, ASettingAddedToTheTableIsAnOptionInHelpTheManualAndTheCompletion)
{
    // Declared before the scoped tables made from it, so it is destroyed after both of them.
    std::vector<SettingInfo> table(SettingTable().begin(), SettingTable().end());
    // The final 15 is the value that the examples in the prefs help and the manual show below.
    table.push_back({"weave_angle", 0, 90, "slant of the weave, in degrees", "_Weave angle", "Slant of the weave", 45,
                     false, 15});
    ScopedSettingTable scoped(table);

    // Looked up only after the longer table is in place, so that the command's options include the
    // new row.
    const CommandSpec* apply = FindCommand("apply");
    ASSERT_TRUE(apply);
    const OptionSpec* weave = FindOption(*apply, "--weave-angle");
    ASSERT_TRUE(weave);
    // The setting keeps its underscore while its option is spelled with a dash: weave_angle
    // becomes --weave-angle.
    EXPECT_EQ(weave->setting, "weave_angle");
    // The default comes from the map handed in, here 30, and not from the row in the table.
    EXPECT_EQ(OptionLine(*weave, {{"weave_angle", 30}}), "--weave-angle N  0..90, default 30: slant of the weave, in degrees");
    EXPECT_NE(CommandHelp(*apply, {}).find("--weave-angle N"), std::string::npos);
    EXPECT_NE(CommandHelp(*FindCommand("prefs"), {}).find("(depth=30 max_shift=2 weave_angle=15)"), std::string::npos);
    EXPECT_NE(ManPage({}, "1.0").find("\\-\\-weave\\-angle N"), std::string::npos);
    EXPECT_NE(ManPage({}, "1.0").find("nubrel prefs set depth=30 max_shift=2 weave_angle=15\n"), std::string::npos);
    // The new name follows repeats=, so the completion lists the settings in table order with the
    // added row last.
    EXPECT_NE(BashCompletion().find("max_shift= repeats= weave_angle="), std::string::npos);

    Result<ParsedArgs> parsed = ParseArgs({"apply", "--weave-angle", "12", "--depth=3", "in.png", "out.png"});
    ASSERT_TRUE(parsed.ok()) << parsed.failure().message;
    // The depth comes out first although it was typed second, so the result does not follow the
    // order on the command line.
    EXPECT_EQ(SettingsGiven(*parsed), (std::vector<std::pair<std::string, long long>>{{"depth", 3}, {"weave_angle", 12}}));
    // 91 is one past the new row's upper bound, which shows that the parser takes its range from
    // the table too.
    EXPECT_EQ(ParseArgs({"apply", "--weave-angle", "91", "a", "b"}).failure().message,
              "--weave-angle: 91 is outside 0..90");

    // The built-in table's commands are still there, unchanged.
    ScopedSettingTable builtIn(std::span<const SettingInfo>(table).first(table.size() - 1));
    // The command is looked up afresh, because the earlier pointer was found under the longer
    // table.
    EXPECT_FALSE(FindOption(*FindCommand("apply"), "--weave-angle"));
}

// What an interactive bash with the completion loaded shows after `typed`
// (Tab as '\t') in folder `cwd`: everything it echoed, escapes included.
std::string CompleteInBash(const std::string& script, const std::string& cwd, const std::string& typed)
{
    int master = -1;
    // The child gets the pseudo-terminal as its input, output and controlling terminal. Bash needs
    // one to edit lines as it does for a user, and without that a Tab would complete nothing.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    // The child reads no startup files and no personal key bindings, so the completion loaded
    // below and the prompt set with it do not depend on the machine's setup.
    if (pid == 0) {
        // The child leaves with _exit, so none of the test program's exit handlers run a second
        // time in it.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::setenv("INPUTRC", "/dev/null", 1);
        ::setenv("TERM", "dumb", 1);
        ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    // Reads until the shell has been quiet for a while.
    auto drain = [&] {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        // Every read starts a new wait of 250 ms, and the loop ends when one passes without
        // output. A shell that pauses for longer in the middle of an answer would have the rest
        // counted towards the next step.
        while (::poll(&p, 1, 250) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // Once the shell has gone, the read gives end of file or an error; both mean there is
            // nothing more to collect.
            if (n <= 0)
                return;
            seen.append(buffer, size_t(n));
        }
    };
    // Sends the text as if typed and waits for the reaction, so each step sees the shell settled
    // after the one before.
    auto type = [&](const std::string& text) {
        EXPECT_EQ(::write(master, text.data(), text.size()), ssize_t(text.size()));
        drain();
    };
    // The path goes into the command unquoted, so it must not contain spaces or other characters
    // special to the shell.
    type("source " + script + "; PS1='$ '\n");
    // Drops the startup output and the echo of the source command, which could otherwise satisfy a
    // search for a file name.
    seen.clear();
    type(typed);
    // Copied before the shell is told to leave, so that the echo of "exit" is not part of the
    // result.
    const std::string shown = seen;
    // The literal is in two pieces because a hex escape takes every hex digit that follows, and
    // the "e" of exit would be read as part of it.
    type("\x15" "exit\n");  // Ctrl-U clears the line
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return shown;
}

TEST(Completion, OffersWhatEachPlaceTakesAsBashShowsIt)
{
    // Both this test and CompleteInBash name bash by this path, so a machine without it skips the
    // test.
    if (::access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no bash";
    ScratchDir dir;
    WriteFile(dir / "completion.bash", BashCompletion());
    // The only name here that starts with zz, so "zz" completes to it alone, and seeing it
    // elsewhere shows that files were offered.
    WriteFile(dir / "zz-picture.png", "");
    // Cutting at the last slash leaves the folder of the built nubrel. It goes to the front of
    // PATH, which each bash started below inherits, so the preset names come from this build and
    // not from an installed one.
    const std::string bin = NUBREL_BIN;
    ::setenv("PATH", (bin.substr(0, bin.rfind('/')) + ":" + std::getenv("PATH")).c_str(), 1);
    // A folder, which is why its completions are expected to end in a slash.
    ASSERT_EQ(::mkdir((dir / "sp ace").c_str(), 0755), 0);
    // Cases with two Tabs ask for the list of choices, since bash normally prints it only at the
    // second Tab when there is no single answer.
    const struct {
        std::string typed;
        std::string shows;     // what the line or the list must hold
        std::string notShown;  // and must not
    } cases[] = {
        {"nubrel ap\t", "nubrel apply ", ""},
        {"nubrel apply zz\t", "zz-picture.png", ""},
        {"nubrel apply --form\t", "--format ", ""},
        {"nubrel apply --format \t\t", "jpeg", "zz-picture"},
        {"nubrel prefs set max\t", "max_shift=", "max_shift\\="},
        {"nubrel prefs r\t", "reset", ""},
        // Preset names come from the built nubrel (put first on PATH below).
        {"nubrel apply --preset bur\t", "burlap ", ""},
        {"nubrel preset show li\t", "linen ", ""},
        {"nubrel preset sh\t", "show ", ""},
        // A name with a space is one name, typed as it stands or escaped.
        {"nubrel apply sp\t", "nubrel apply sp\\ ace/", ""},
        {"nubrel apply sp\\ a\t", "nubrel apply sp\\ ace/", ""},
        {"nubrel apply \"sp a\t", "nubrel apply \"sp ace\"/", ""},
        {"nubrel help ap\t", "nubrel help apply ", ""},
        // info and panel take no names, so no file is offered.
        {"nubrel info \t\t", "", "zz-picture"},
        {"nubrel panel \t\t", "", "zz-picture"},
    };
    // Each case starts a bash of its own, so nothing typed in one case can affect the next.
    for (const auto& c : cases) {
        const std::string shown = CompleteInBash(dir / "completion.bash", dir.Path(), c.typed);
        EXPECT_NE(shown.find(c.shows), std::string::npos) << c.typed << " showed: " << shown;
        // An empty text is found at the start of any string, so a case that forbids nothing has to
        // skip this check.
        if (!c.notShown.empty())
            EXPECT_EQ(shown.find(c.notShown), std::string::npos) << c.typed << " showed: " << shown;
    }
}

}  // namespace
