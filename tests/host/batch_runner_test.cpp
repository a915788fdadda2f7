// The batch runner knows nothing of what a job does: it runs the job for
// each (input, output) pair in a worker process of its own, goes on past
// failures and names them. The plan of outputs refuses what would lose a
// file before anything runs.

#include "AtomicFile.h"
#include "BatchRunner.h"
#include "CancelSignals.h"
#include "OutputPlan.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sysexits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes the input's name into the output; inputs named bad* fail.
int CopyName(const std::string& in, const std::string& out)
{
    // Returning before WriteFile means a failed job leaves no output, so a folder listing tells
    // which jobs succeeded.
    if (in.find("bad") != std::string::npos)
        return EX_DATAERR;
    WriteFile(out, in);
    return EX_OK;
}

TEST(BatchRunner, RunsEveryJobAndTheFirstFailureIsTheStatus)
{
    ScratchDir dir;
    BatchOptions options;
    // The failing item stands between two good ones: two.png can appear only if the runner went on
    // after the failure.
    options.items = {{"one.png", dir / "one.png"}, {"bad.jpg", dir / "bad.jpg"}, {"two", dir / "two.png"}};
    options.jobs = 2;
    BatchRunner runner(options, CopyName);
    EXPECT_EQ(runner.Workers(), 2);
    EXPECT_EQ(runner.Run(), EX_DATAERR);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"one.png", "two.png"}));
    EXPECT_EQ(ReadFile(dir / "one.png"), "one.png");

    options.items = {{"x.png", dir / "x.jpg"}};
    options.jobs = 8;
    BatchRunner all(options, CopyName);
    // Eight jobs were asked for but there is one item, so the number of workers is capped at the
    // number of items.
    EXPECT_EQ(all.Workers(), 1);
    EXPECT_EQ(all.Run(), EX_OK);
    EXPECT_EQ(ReadFile(dir / "x.jpg"), "x.png");
}

// Runs a batch in a child process (a cancel ends the runner by its signal):
// its standard error, and the signal or exit status.
struct Ended {
    // Everything written to standard error until the last writer closed the pipe.
    std::string err;
    // The raw status from waitpid, to be taken apart with WIFEXITED, WTERMSIG and the like.
    int status = 0;
};
// Forks, points the child's standard error at a pipe and runs the batch there, while the parent
// collects the text. The child leaves through _exit, so the test program's exit handlers and
// buffered output do not run a second time in the copy. A job given as a lambda needs no passing
// over, as fork copies the memory it lives in.
Ended RunInChild(const BatchOptions& options, const BatchJob& job)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        BatchRunner runner(options, job);
        ::_exit(runner.Run());
    }
    ::close(fds[1]);
    Ended ended;
    char buffer[4096];
    // read returns 0 only once each copy of the write end is closed, which is why the parent
    // closes its own first. Waiting for the child before reading could hang: a child that fills
    // the pipe blocks until someone reads.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        ended.err.append(buffer, size_t(n));
    ::close(fds[0]);
    ::waitpid(pid, &ended.status, 0);
    return ended;
}

TEST(BatchRunner, AWorkerKilledOutrightLeavesNoTemporaryFile)
{
    ScratchDir dir;
    BatchOptions options;
    options.items = {{"a.png", dir / "a.png"}, {"b.png", dir / "b.png"}};
    options.jobs = 2;
    const Ended ended = RunInChild(options, [](const std::string& in, const std::string& out) {
        Result<AtomicFile> file = AtomicFile::Create(out);
        // b.png takes this return and commits an empty file. a.png goes on to the SIGKILL with its
        // AtomicFile still open, the moment at which a temporary file could be left.
        if (!file || in == "b.png")
            return file ? int(file->Commit().ok() ? EX_OK : EX_IOERR) : EX_CANTCREAT;
        ::raise(SIGKILL);  // as the OOM killer would: no cleanup runs
        return EX_OK;
    });
    ASSERT_TRUE(WIFEXITED(ended.status)) << ended.err;
    // Death by a signal is reported as shells do, 128 plus its number: SIGKILL is 9, so 137.
    EXPECT_EQ(WEXITSTATUS(ended.status), 128 + SIGKILL) << ended.err;
    EXPECT_NE(ended.err.find("a.png (killed)"), std::string::npos) << ended.err;
    // No destructor ran for a.png's AtomicFile, yet neither its target nor a temporary name may be
    // listed.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b.png"}));
}

TEST(BatchRunner, ACancelSaysHowManyWereWrittenAndThatTheRestWereNot)
{
    ScratchDir dir;
    BatchOptions options;
    for (const char* name : {"1", "2", "3", "4", "5", "6", "7"})
        options.items.push_back({name, dir / name});
    options.where = "to " + dir.Path();
    const Ended ended = RunInChild(options, [](const std::string& in, const std::string& out) {
        // The job runs in a worker, so its parent is the runner's process, not the test. The
        // worker then polls its own cancel flag every millisecond, and so returns only after the
        // cancel has reached it too. 130 is 128 plus SIGINT, which is 2.
        if (in == "3") {
            ::kill(::getppid(), SIGINT);  // Ctrl-C while the third runs
            while (!CancelSignals::Requested())
                ::usleep(1000);
            return 130;
        }
        WriteFile(out, in);
        return EX_OK;
    });
    // The runner must die of the signal itself and not merely exit with a status, so that a
    // calling shell sees an interruption.
    ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.err;
    EXPECT_EQ(WTERMSIG(ended.status), SIGINT);
    // Items 1 and 2 were written before the third cancelled. The interrupted one counts as not
    // written: 7 - 2 = 5.
    EXPECT_NE(ended.err.find("nubrel: cancelled: 2 pictures written to " + dir.Path() + "; the other 5 were not\n"),
              std::string::npos)
        << ended.err;
}

TEST(BatchRunner, ASuccessfulBatchMaySayWhatItDidAndWhatItSkipped)
{
    ScratchDir dir;
    BatchOptions options;
    options.items = {{"one", dir / "one"}};
    options.where = "to out";
    options.skipped = 2;
    options.statusLine = false;
    const Ended ended = RunInChild(options, CopyName);
    // The elapsed time between "in " and " s" differs from run to run, so the line is checked in
    // two pieces around it.
    EXPECT_EQ(ended.err.rfind("nubrel: 1 picture written to out in ", 0), 0u) << ended.err;
    EXPECT_NE(ended.err.find(" s; 2 skipped: their outputs exist (--no-clobber)\n"), std::string::npos) << ended.err;
    // Only the count of skipped files changes here, and the summary disappears with it.
    options.skipped = 0;
    EXPECT_EQ(RunInChild(options, CopyName).err, "");  // off a terminal, unless verbose
}

TEST(BatchRunner, OverallLineCountsAndTimeLeft)
{
    // The arguments come in the order of the text, the seconds left last. A failed count of 0 and
    // a negative time drop their parts, and 125 seconds become 2 min 5 s.
    EXPECT_EQ(BatchRunner::OverallText(12, 20, 3, 2, 8.2), "12 of 20 pictures, 3 running, 2 failed, about 8 s left");
    EXPECT_EQ(BatchRunner::OverallText(0, 20, 4, 0, -1), "0 of 20 pictures, 4 running");
    EXPECT_EQ(BatchRunner::OverallText(1, 400, 4, 0, 125), "1 of 400 pictures, 4 running, about 2 min 5 s left");
}

// Takes the value without asking whether there is one, so callers assert planned.ok() first.
std::vector<std::string> Outputs(const Result<std::vector<PlannedOutput>>& planned)
{
    std::vector<std::string> outs;
    for (const PlannedOutput& p : planned.value())
        outs.push_back(p.out);
    return outs;
}

TEST(OutputPlan, NamesEachOutput)
{
    ScratchDir dir;
    OutputRequest request;
    request.inputs = {"a/one.PNG", "two.jpeg", "c/three", "d/anim.gif"};
    request.outDir = dir.Path();
    Result<std::vector<PlannedOutput>> planned = PlanOutputs(request);
    ASSERT_TRUE(planned.ok()) << planned.failure().message;
    // The input's own extension when nubrel writes it, else PNG.
    EXPECT_EQ(Outputs(planned), (std::vector<std::string>{dir / "one.PNG", dir / "two.jpeg", dir / "three.png",
                                                          dir / "anim.png"}));
    EXPECT_EQ((*planned)[1].format, PictureFormat::Jpeg);

    request.format = PictureFormat::Jpeg;
    request.suffix = "-nubrel";
    planned = PlanOutputs(request);
    ASSERT_TRUE(planned.ok());
    // The requested format sets the extension and the suffix goes before it: a/one.PNG loses its
    // folder and extension and becomes one-nubrel.jpg.
    EXPECT_EQ(Outputs(planned).front(), dir / "one-nubrel.jpg");

    // Without a folder, beside each input.
    request.outDir.clear();
    request.format.reset();
    // Three shapes of parent: a named folder, none at all, and the root, which must not turn into
    // a double slash. The suffix set above still applies and keeps the outputs apart from their
    // inputs.
    request.inputs = {"a/one.png", "two.jpg", "/three.png"};
    planned = PlanOutputs(request);
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(Outputs(planned), (std::vector<std::string>{"a/one-nubrel.png", "two-nubrel.jpg", "/three-nubrel.png"}));
}

TEST(OutputPlan, RefusesPlansThatWouldLoseAFile)
{
    ScratchDir dir;
    WriteFile(dir / "p.png", "input");
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    // A hard link gives the same file a second name in another folder. Comparing path strings
    // would miss it; only the file's identity gives it away.
    ASSERT_EQ(::link((dir / "p.png").c_str(), (dir / "sub/q.png").c_str()), 0);
    struct Case {
        std::vector<std::string> inputs;
        std::string outDir;
        std::string suffix;
        int exitCode;  // EX_OK: allowed
        // Besides being looked for in the message, this text steers the loop: "q.png" swaps in
        // other inputs, and the two "is an input" rows are tried again with overwrite.
        std::string mentions;
    };
    const Case cases[] = {
        {{"a/p.png", "b/p.png"}, dir.Path(), "", EX_USAGE, "both"},
        {{"-"}, dir.Path(), "", EX_USAGE, "standard input"},
        {{}, dir.Path(), "", EX_USAGE, "at least one input"},
        {{"p.png"}, dir / "missing", "", EX_CANTCREAT, "missing"},
        {{dir / "p.png"}, dir.Path(), "", EX_USAGE, "p.png is an input"},
        {{dir / "p.png"}, "", "", EX_USAGE, "is an input"},  // beside itself, no suffix
        {{dir / "p.png"}, dir / "sub", "", EX_USAGE, "q.png"},  // no: a new name; see below
        {{dir / "p.png"}, dir.Path(), "-x", EX_OK, ""},
    };
    for (const Case& c : cases) {
        OutputRequest request;
        request.inputs = c.inputs;
        request.outDir = c.outDir;
        request.suffix = c.suffix;
        // The outputs would be sub/p.png, which is new, and sub/q.png, which is one of the inputs,
        // so the refusal has to name q.png.
        if (c.mentions == "q.png")
            request.inputs = {dir / "p.png", dir / "sub/q.png"};  // sub/q.png is p.png by another name
        Result<std::vector<PlannedOutput>> planned = PlanOutputs(request);
        if (c.exitCode == EX_OK) {
            EXPECT_TRUE(planned.ok()) << planned.failure().message;
            continue;
        }
        ASSERT_FALSE(planned.ok()) << c.mentions;
        EXPECT_EQ(planned.failure().exitCode, c.exitCode) << planned.failure().message;
        EXPECT_NE(planned.failure().message.find(c.mentions), std::string::npos) << planned.failure().message;
        // The same request passes once overwrite is set, so what was refused is the replacing of
        // an input and nothing else in the plan.
        if (c.mentions == "is an input" || c.mentions == "p.png is an input") {
            OutputRequest allowed = request;
            allowed.overwrite = true;
            EXPECT_TRUE(PlanOutputs(allowed).ok());
        }
    }
    // Planning writes nothing: even the plans allowed to overwrite p.png have left it as it was.
    EXPECT_EQ(ReadFile(dir / "p.png"), "input");
}

TEST(OutputPlan, FormatForOutput)
{
    struct Case {
        std::string out;
        std::optional<PictureFormat> format;
        std::optional<PictureFormat> expected;  // none: refused
        std::string mentions;
    };
    // A known extension and an explicit format must agree, while an unknown extension such as .dat
    // yields to the format. GIF is refused even when PNG is asked for, and "-" has no name to go
    // by, so it needs the format.
    const Case cases[] = {
        {"x.png", std::nullopt, PictureFormat::Png, ""},
        {"x.JPG", std::nullopt, PictureFormat::Jpeg, ""},
        {"x.png", PictureFormat::Png, PictureFormat::Png, ""},
        {"x.dat", PictureFormat::Jpeg, PictureFormat::Jpeg, ""},
        {"-", PictureFormat::Png, PictureFormat::Png, ""},
        {"x.png", PictureFormat::Jpeg, std::nullopt, "--format jpeg contradicts the name x.png"},
        {"x.gif", std::nullopt, std::nullopt, "x.gif: GIF is read but not written; nubrel writes PNG, JPEG"},
        {"x.gif", PictureFormat::Png, std::nullopt, "GIF is read but not written"},
        {"x.bmp", std::nullopt, std::nullopt, "x.bmp: BMP is not supported; nubrel writes PNG, JPEG"},
        {"x.dat", std::nullopt, std::nullopt, "x.dat: cannot tell the output format"},
        {"-", std::nullopt, std::nullopt, "standard output needs --format"},
    };
    for (const Case& c : cases) {
        Result<PictureFormat> format = FormatForOutput(c.out, c.format);
        if (c.expected) {
            ASSERT_TRUE(format.ok()) << c.out << ": " << format.failure().message;
            EXPECT_EQ(*format, *c.expected) << c.out;
        } else {
            ASSERT_FALSE(format.ok()) << c.out;
            EXPECT_EQ(format.failure().exitCode, EX_USAGE);
            EXPECT_NE(format.failure().message.find(c.mentions), std::string::npos) << format.failure().message;
        }
    }
}

}  // namespace
