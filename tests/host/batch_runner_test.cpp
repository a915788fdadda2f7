// The batch runner knows nothing of what a job does: it plans DIR/<name>.<ext>
// for each input, runs the job in a worker process of its own, goes on past
// failures and names them, and refuses plans that would lose an output.

#include "BatchRunner.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sysexits.h>

namespace {

// Writes the input's name into the output; inputs named bad* fail.
int CopyName(const std::string& in, const std::string& out)
{
    if (in.find("bad") != std::string::npos)
        return EX_DATAERR;
    WriteFile(out, in);
    return EX_OK;
}

TEST(BatchRunner, RunsEveryJobAndTheFirstFailureIsTheStatus)
{
    ScratchDir dir;
    BatchOptions options;
    options.inputs = {"a/one.png", "b/bad.jpg", "two.jpeg", "c/three"};
    options.outDir = dir.Path();
    options.jobs = 2;
    BatchRunner runner(options, CopyName);
    EXPECT_EQ(runner.Workers(), 2);
    EXPECT_EQ(runner.Run(), EX_DATAERR);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"one.png", "three.", "two.jpeg"}));
    EXPECT_EQ(ReadFile(dir / "one.png"), "a/one.png");

    options.inputs = {"x.png", "y.jpg"};
    options.extension = "jpg";
    options.jobs = 8;
    BatchRunner all(options, CopyName);
    EXPECT_EQ(all.Workers(), 2);
    EXPECT_EQ(all.Run(), EX_OK);
    EXPECT_EQ(ReadFile(dir / "x.jpg"), "x.png");
}

TEST(BatchRunner, PlansThatCannotWorkRunNothing)
{
    ScratchDir dir;
    struct Case {
        std::vector<std::string> inputs;
        std::string outDir;
        int exitCode;
    };
    const Case cases[] = {
        {{"a/p.png", "b/p.png"}, dir.Path(), EX_USAGE},  // both would be DIR/p.png
        {{"-"}, dir.Path(), EX_USAGE},
        {{}, dir.Path(), EX_USAGE},
        {{"p.png"}, dir / "missing", EX_CANTCREAT},
    };
    for (const Case& c : cases) {
        BatchOptions options;
        options.inputs = c.inputs;
        options.outDir = c.outDir;
        BatchRunner runner(options, CopyName);
        EXPECT_EQ(runner.Run(), c.exitCode);
    }
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
