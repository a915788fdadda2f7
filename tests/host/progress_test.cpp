// The command-line progress bar: a run that succeeds ends with the bar full
// even when the add-on's last report falls short of the end; a run that does
// not, or one drawn with drawing off, never claims 100 %.

#include "ProgressLooper.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the looper writes on standard error while it runs the reports given.
std::string DrawnBar(bool draw, bool completed, const ScratchDir& dir)
{
    const std::string path = dir / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    {
        ProgressLooper looper(draw);
        looper.Run();
        BMessage phase(ProgressLooper::kProgress);
        phase.AddString("label", "Applying repetitions");
        looper.Invoker()->Invoke(&phase);
        BMessage report(ProgressLooper::kProgress);
        report.AddFloat("percentage", 0.9f);  // the last column reported
        looper.Invoker()->Invoke(&report);
        looper.Finish(completed);
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return ReadFile(path);
}

TEST(ProgressBar, EndsFullOnlyWhenTheRunSucceededAndTheBarIsShown)
{
    ScratchDir dir;
    const std::string succeeded = DrawnBar(true, true, dir);
    EXPECT_NE(succeeded.find("Applying repetitions ["), std::string::npos) << succeeded;
    const size_t last = succeeded.rfind('\r');
    ASSERT_NE(last, std::string::npos) << succeeded;
    EXPECT_EQ(succeeded.substr(last).find("-]"), std::string::npos) << succeeded;  // no empty cell
    EXPECT_NE(succeeded.find("100%\n", last), std::string::npos) << succeeded;

    const std::string failed = DrawnBar(true, false, dir);
    EXPECT_NE(failed.find("Applying repetitions ["), std::string::npos) << failed;
    EXPECT_EQ(failed.find("100%"), std::string::npos) << failed;

    EXPECT_EQ(DrawnBar(false, true, dir), "");
}

}  // namespace
