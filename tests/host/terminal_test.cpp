// What a user sees in a terminal: nubrel run on a pseudo-terminal, its
// output played onto a small screen model. One progress line per picture
// that ends full or says "cancelled", never a stale bar; a batch's overall
// line that is gone at the end; nothing of either when not a terminal.

#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TerminalRun {
    int exitCode = -1;
    int signal = 0;
    std::string raw;                  // everything written, as written
    std::vector<std::string> screen;  // the lines as they stand at the end
};

// The screen the bytes leave: '\r' goes to the line's start, "\033[K"
// clears the rest of the line, '\n' starts the next.
std::vector<std::string> Play(const std::string& raw)
{
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        std::string& line = lines.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\033' && raw.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (line.size() <= column)
                line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// Runs nubrel with a terminal of `columns` columns as its standard input, output
// and error; watch sees the output so far and may signal the process.
TerminalRun RunInTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::function<void(const std::string&, pid_t)>& watch = {}, int columns = 100)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 30;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ExecNubrel(args, env);
    }
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the last holder of the terminal has gone
        run.raw.append(buffer, size_t(n));
        if (watch)
            watch(run.raw, pid);
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else
        run.signal = WTERMSIG(status);
    // The terminal turns each '\n' into "\r\n"; the model needs only '\n'.
    std::string plain;
    for (size_t i = 0; i < run.raw.size(); ++i)
        if (!(run.raw[i] == '\r' && i + 1 < run.raw.size() && run.raw[i + 1] == '\n'))
            plain += run.raw[i];
    run.raw = plain;
    run.screen = Play(plain);
    return run;
}

std::vector<std::string> BarLines(const std::vector<std::string>& screen)
{
    std::vector<std::string> bars;
    for (const std::string& line : screen)
        if (line.find(" [") != std::string::npos && line.find("] ") != std::string::npos)
            bars.push_back(line);
    return bars;
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
    ScratchDir dir;
};

TEST_F(Terminal, OneLinePerPictureThroughThePhasesEndingFull)
{
    WritePng(*MakePicture(300, 200, PixelKind::RGB, 3), dir / "in.png");
    TerminalRun run = RunInTerminal({"apply", "--seed", "5", "--max-shift", "500", dir / "in.png", dir / "out.png"},
                                    PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.raw;
    for (const char* phase : {"in.png: Reading [", "in.png: Generating nubrel [", "in.png: Applying repetitions [",
                              "in.png: Writing ["})
        EXPECT_NE(run.raw.find(phase), std::string::npos) << phase << "\n" << run.raw;
    // The max-shift note stands above the line, and one bar is left: full.
    EXPECT_EQ(run.screen.front(), "nubrel: " + dir / "in.png" + ": max-shift 500 reduced to 200 to fit the 300 x 200 picture")
        << run.raw;
    const std::vector<std::string> bars = BarLines(run.screen);
    ASSERT_EQ(bars.size(), 1u) << run.raw;
    EXPECT_EQ(bars[0].rfind("in.png: done [####", 0), 0u) << bars[0];
    EXPECT_EQ(bars[0].find('-'), std::string::npos) << bars[0];
    EXPECT_EQ(bars[0].substr(bars[0].size() - 6), "] 100%") << bars[0];

    // --quiet draws nothing.
    TerminalRun quiet = RunInTerminal({"apply", "-q", dir / "in.png", dir / "out.png"}, PrefsEnv(dir));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.raw, "");
}

TEST_F(Terminal, ACancelledRunSaysSoOnItsLine)
{
    WritePng(*MakePicture(1600, 1200, PixelKind::RGB, 4), dir / "big.png");
    bool sent = false;
    TerminalRun run = RunInTerminal({"apply", "--repeats", "100", "--max-shift", "400", dir / "big.png", dir / "out.png"},
                                    PrefsEnv(dir), [&sent](const std::string& raw, pid_t pid) {
                                        if (!sent && raw.find("Applying repetitions [") != std::string::npos) {
                                            ::kill(pid, SIGINT);
                                            sent = true;
                                        }
                                    });
    EXPECT_EQ(run.signal, SIGINT) << run.raw;
    const std::vector<std::string> bars = BarLines(run.screen);
    ASSERT_EQ(bars.size(), 1u) << run.raw;
    EXPECT_EQ(bars[0].rfind("big.png: Applying repetitions [#", 0), 0u) << bars[0];
    EXPECT_EQ(bars[0].substr(bars[0].size() - 11), "] cancelled") << bars[0];
    EXPECT_EQ(run.screen.back(), "nubrel: " + dir / "big.png" + ": cancelled; nothing written");
    EXPECT_FALSE(Exists(dir / "out.png"));
}

TEST_F(Terminal, BatchShowsOneOverallLineAndLeavesOnlyTheMessages)
{
    ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    for (int i = 0; i < 4; ++i)
        WritePng(*MakePicture(200, 150, PixelKind::RGB, uint32_t(i)), dir / ("in/p" + std::to_string(i) + ".png"));
    WriteFile(dir / "in/bad.png", "not a picture");
    std::vector<std::string> args = {"apply", "-o", dir / "out", "-j", "2"};
    for (const char* name : {"p0.png", "bad.png", "p1.png", "p2.png", "p3.png"})
        args.push_back(dir / "in" + "/" + name);
    TerminalRun run = RunInTerminal(args, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 65) << run.raw;
    EXPECT_NE(run.raw.find(" of 5 pictures, "), std::string::npos) << run.raw;
    // At the end: the bad picture's message and the summary, whole lines,
    // and no overall line and no picture's bar.
    ASSERT_EQ(run.screen.size(), 2u) << run.raw;
    EXPECT_EQ(run.screen[0], "nubrel: " + dir / "in/bad.png" + ": not a picture nubrel reads (PNG, JPEG, TIFF, WebP, HEIF, AVIF, "
                                                     "JPEG XL, GIF)");
    EXPECT_EQ(run.screen[1], "nubrel: 4 of 5 pictures written to " + dir / "out" + "; 1 failed: " + dir / "in/bad.png" +
                                 " (bad data)");
    EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"p0.png", "p1.png", "p2.png", "p3.png"}));

    // All written: on a terminal the batch ends with a closing line.
    args.erase(args.begin() + 6);  // bad.png
    TerminalRun good = RunInTerminal(args, PrefsEnv(dir));
    EXPECT_EQ(good.exitCode, 0) << good.raw;
    ASSERT_EQ(good.screen.size(), 1u) << good.raw;
    EXPECT_EQ(good.screen[0].rfind("nubrel: 4 pictures written to " + dir / "out" + " in ", 0), 0u) << good.screen[0];
}

TEST_F(Terminal, AWaitForABusyStoreIsSaidAtOnceAndItsEndAsBusy)
{
    ASSERT_EQ(RunNubrel({"prefs", "set", "depth=30"}, PrefsEnv(dir)).exitCode, 0);
    HeldStore held(dir / "prefs.sqlite");
    ASSERT_TRUE(held.Locked());
    std::vector<std::string> env = PrefsEnv(dir);
    env.push_back("LIBPREFS_BUSY_TIMEOUT_MS=2500");
    TerminalRun run = RunInTerminal({"prefs", "set", "depth=13"}, env);
    EXPECT_EQ(run.exitCode, 75) << run.raw;
    ASSERT_EQ(run.screen.size(), 2u) << run.raw;
    EXPECT_EQ(run.screen[0], "nubrel: waiting for the settings store " + dir / "prefs.sqlite" +
                                 ", which another program is using...");
    EXPECT_EQ(run.screen[1].rfind("nubrel: settings store " + dir / "prefs.sqlite" +
                                      " is in use by another program; waited ", 0),
              0u)
        << run.screen[1];
}

// Every line drawn in place, as drawn: the text after each '\r', up to the
// next control character.
std::vector<std::string> DrawnLines(const std::string& raw)
{
    std::vector<std::string> drawn;
    for (size_t at = raw.find('\r'); at != std::string::npos; at = raw.find('\r', at + 1)) {
        size_t end = at + 1;
        while (end < raw.size() && raw[end] != '\r' && raw[end] != '\n' && raw[end] != '\033')
            ++end;
        if (end > at + 1)
            drawn.push_back(raw.substr(at + 1, end - at - 1));
    }
    return drawn;
}

bool ValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TEST_F(Terminal, ANarrowTerminalKeepsWhatMattersOfEachLine)
{
    // The overall line keeps its count; a progress line keeps its bar and
    // never shows half a character of a name cut short.
    ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    for (int i = 0; i < 3; ++i)
        WritePng(*MakePicture(300, 200, PixelKind::RGB, uint32_t(i)), dir / ("in/p" + std::to_string(i) + ".png"));
    WriteFile(dir / "in/bad.png", "not a picture");
    TerminalRun batch = RunInTerminal({"apply", "-o", dir / "out", "--max-shift", "100", "--repeats", "20",
                                       dir / "in/bad.png", dir / "in/p0.png", dir / "in/p1.png", dir / "in/p2.png"},
                                      PrefsEnv(dir), {}, 30);
    EXPECT_EQ(batch.exitCode, 65) << batch.raw;
    const std::vector<std::string> overall = DrawnLines(batch.raw);
    ASSERT_FALSE(overall.empty()) << batch.raw;
    for (const std::string& line : overall) {
        EXPECT_LE(line.size(), 29u) << line;
        EXPECT_NE(line.find(" of 4 pictures"), std::string::npos) << line;
    }

    const std::string name = "\xc3\xa9t\xc3\xa9-\xc3\xa0-la-plage-\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.png";
    WritePng(*MakePicture(300, 200, PixelKind::RGB, 7), dir / name);
    for (int columns : {30, 31, 32, 33}) {
        TerminalRun one = RunInTerminal({"apply", dir / name, dir / "out.png"}, PrefsEnv(dir), {}, columns);
        EXPECT_EQ(one.exitCode, 0) << one.raw;
        for (const std::string& line : DrawnLines(one.raw)) {
            EXPECT_TRUE(ValidUtf8(line)) << columns << ": " << line;
            EXPECT_NE(line.find("] "), std::string::npos) << line;
        }
    }
}

TEST_F(Terminal, NoLinesDrawnWhenStderrIsNotATerminal)
{
    WritePng(*MakePicture(100, 80, PixelKind::RGB, 3), dir / "in.png");
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    for (std::vector<std::string> args : {std::vector<std::string>{"apply", dir / "in.png", dir / "out.png"},
                                          {"apply", "-o", dir / "out", dir / "in.png"}}) {
        RunResult run = RunNubrel(args, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace

namespace {

TEST(AddOnLines, DebugMarksThemAndKeepsThemOffStandardOutput)
{
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    ScratchDir dir;
    WritePng(*MakePicture(30, 20, PixelKind::RGB, 3), dir / "in.png");
    RunResult run = RunNubrel({"apply", "--debug", "--format", "png", dir / "in.png", "-"}, PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_NE(run.err.find("nubrel: add-on: CancelQueue: 0x"), std::string::npos) << run.err;
    // -v is for the user: the add-on's own lines (a memory address) stay out.
    RunResult verbose = RunNubrel({"apply", "-v", "--format", "png", dir / "in.png", "-"}, PrefsEnv(dir));
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.err.find("add-on:"), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.err.find("0x"), std::string::npos) << verbose.err;
}

}  // namespace
