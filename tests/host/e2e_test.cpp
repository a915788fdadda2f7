// End to end: bin/nubrel with the built add-on. Results are checked against
// the independent model of the effect, byte for byte.

#include "support/EffectModel.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace {

// Runs the built command line program on pictures in scratch folders and checks its exit codes,
// messages, files and pixels. In the parameterised cases a ModelCase becomes command line
// arguments, the program writes a PNG, and the same input picture then goes through ApplyModel in
// memory; the two results must agree. The model draws on the C library's generator, so std::srand
// with the run's seed comes right before each ApplyModel. The remaining tests cover what lies
// around the effect: stored settings, overwriting, batches and interruption.
struct ModelCase {
    PixelKind kind;
    int32 width, height;
    ModelSettings settings;
    bool select;
    ModelRect rect;
    unsigned seed;
};

// The names are picked by the enum's integer value, so kKinds must keep the order of PixelKind.
// The index keeps names unique, as googletest requires: the fifth case, a grey picture with a
// selection, becomes "grey_select_4".
std::string CaseName(const ::testing::TestParamInfo<ModelCase>& info)
{
    static const char* const kKinds[] = {"grey", "greyalpha", "rgb", "rgba"};
    return std::string(kKinds[int(info.param.kind)]) + (info.param.select ? "_select_" : "_") +
           std::to_string(info.index);
}

class MatchesModel : public ::testing::TestWithParam<ModelCase> {
protected:
    // A skip in SetUp also keeps the test body from running, so nothing tries to start the program
    // without its add-on.
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
};

TEST_P(MatchesModel, ByteForByte)
{
    const ModelCase c = GetParam();
    ScratchDir dir;
    // The picture's seed is derived from the case's seed but differs from it: case seed 2 gives
    // picture seed 27.
    auto input = MakePicture(c.width, c.height, c.kind, c.seed * 13 + 1);
    WritePng(*input, dir / "in.png");
    std::vector<std::string> args = {"apply", "--seed", std::to_string(c.seed), "--depth",
                                     std::to_string(c.settings.depth), "--noise", std::to_string(c.settings.noise),
                                     "--max-shift", std::to_string(c.settings.maxShift), "--repeats",
                                     std::to_string(c.settings.repeats)};
    // Both edges are inclusive, so a 37 x 29 picture has the full rectangle 0,0,36,28.
    ModelRect rect{0, 0, c.width - 1, c.height - 1};
    if (c.select) {
        args.push_back("--select");
        args.push_back(std::to_string(c.rect.left) + "," + std::to_string(c.rect.top) + "," +
                       std::to_string(c.rect.right) + "," + std::to_string(c.rect.bottom));
        // The program gets the selection as written, the model gets it already clipped. On the 40
        // x 30 picture, -4,10,17,90 becomes 0,10,17,29, so the case also checks the program's own
        // clipping.
        rect = {std::max(0, c.rect.left), std::max(0, c.rect.top), std::min(c.width - 1, c.rect.right),
                std::min(c.height - 1, c.rect.bottom)};
    }
    args.push_back(dir / "in.png");
    args.push_back(dir / "out.png");
    RunResult run = RunNubrel(args, PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::srand(c.seed);
    // The model changes the picture in place. It must come after WritePng and the run, or the
    // program would read a picture that already has the effect.
    ApplyModel(*input, c.settings, rect);
    auto output = ReadPicture(dir / "out.png");
    ASSERT_TRUE(output);
    EXPECT_TRUE(SamePixels(*input, *output));
}

// The settings stand in the order depth, noise, max shift, repeats. The cases reach for edges: a
// selection of one pixel (10,10,10,10, inclusive), one that sticks out of the picture, a 1 x 1
// picture, and a shift of 9 on a picture 9 rows high, which is the largest that still fits. The
// rectangle is ignored where select is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchesModel,
    ::testing::Values(ModelCase{PixelKind::Grey, 37, 29, {20, 10, 1, 2}, false, {}, 1},
                      ModelCase{PixelKind::RGB, 37, 29, {20, 10, 1, 2}, false, {}, 2},
                      ModelCase{PixelKind::RGBA, 37, 29, {20, 10, 1, 2}, false, {}, 3},
                      ModelCase{PixelKind::GreyAlpha, 23, 31, {35, 60, 3, 3}, false, {}, 4},
                      ModelCase{PixelKind::Grey, 40, 30, {100, 80, 5, 4}, true, {5, 3, 30, 21}, 5},
                      ModelCase{PixelKind::RGB, 40, 30, {7, 0, 2, 1}, true, {-4, 10, 17, 90}, 6},
                      ModelCase{PixelKind::RGBA, 40, 30, {255, 255, 0, 0}, true, {10, 10, 10, 10}, 7},
                      ModelCase{PixelKind::RGB, 1, 1, {20, 10, 1, 2}, false, {}, 8},
                      ModelCase{PixelKind::RGB, 64, 9, {20, 10, 9, 3}, false, {}, 9}),
    CaseName);

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
};

TEST_F(EndToEnd, SameSeedSameBytesAndPipesMatchFiles)
{
    ScratchDir dir;
    WritePng(*MakePicture(50, 40, PixelKind::RGB, 1), dir / "in.png");
    auto env = PrefsEnv(dir);
    ASSERT_EQ(RunNubrel({"apply", "--seed", "42", dir / "in.png", dir / "a.png"}, env).exitCode, 0);
    ASSERT_EQ(RunNubrel({"apply", "--seed", "42", dir / "in.png", dir / "b.png"}, env).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "a.png"), ReadFile(dir / "b.png"));
    // Standard input to standard output: the add-on's own lines stay out of
    // the image bytes, even with --verbose.
    RunResult piped = RunNubrel({"apply", "-v", "--seed", "42", "--format", "png", "-", "-"}, env, dir / "in.png");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // The piped run has the same seed as the run that made a.png, so the encoded bytes must be
    // equal too, not just the pixels.
    EXPECT_EQ(piped.out, ReadFile(dir / "a.png"));
}

TEST_F(EndToEnd, ShiftLargerThanThePictureIsReducedToFit)
{
    ScratchDir dir;
    auto input = MakePicture(10, 8, PixelKind::RGB, 6);
    WritePng(*input, dir / "in.png");
    RunResult run = RunNubrel({"apply", "--seed", "3", "--max-shift", "50", dir / "in.png", dir / "out.png"}, PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The limit is the smaller side of the picture: for 10 x 8 it is 8, so 50 comes down to 8.
    EXPECT_NE(run.err.find("max-shift 50 reduced to 8"), std::string::npos) << run.err;
    std::srand(3);
    // Only the shift was given. The other three numbers are the defaults for depth, noise and
    // repeats, and must follow them if they change.
    ApplyModel(*input, {20, 10, 8, 2}, {0, 0, 9, 7});
    EXPECT_TRUE(SamePixels(*input, *ReadPicture(dir / "out.png")));
}

TEST_F(EndToEnd, InAndOutTheSameFileOnlyWithOverwrite)
{
    ScratchDir dir;
    WritePng(*MakePicture(30, 20, PixelKind::Grey, 2), dir / "p.png");
    WritePng(*MakePicture(30, 20, PixelKind::Grey, 2), dir / "copy.png");
    // The link's target is relative, so it resolves within the scratch folder itself.
    ASSERT_EQ(::symlink("p.png", (dir / "link.png").c_str()), 0);
    const std::string original = ReadFile(dir / "p.png");
    auto env = PrefsEnv(dir);
    // copy.png holds the same picture as p.png. It yields the result an in-place run should give
    // while p.png stays untouched for the refusals below.
    ASSERT_EQ(RunNubrel({"apply", "--seed", "5", dir / "copy.png", dir / "expected.png"}, env).exitCode, 0);
    // Three spellings of one file: the same name, a symbolic link, and a path with "./" in it.
    // Comparing the argument strings would catch only the first.
    for (const std::string& out : {dir / "p.png", dir / "link.png", dir.Path() + "/./p.png"}) {
        RunResult refused = RunNubrel({"apply", "--seed", "5", dir / "p.png", out}, env);
        EXPECT_EQ(refused.exitCode, 64) << refused.err;
        EXPECT_NE(refused.err.find("will not write over its input"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadFile(dir / "p.png"), original);
    }
    ASSERT_EQ(RunNubrel({"apply", "--overwrite", "--seed", "5", dir / "p.png", dir / "p.png"}, env).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "p.png"), ReadFile(dir / "expected.png"));
    // The full listing shows that neither the refused runs nor the overwriting one left another
    // file behind.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"copy.png", "expected.png", "link.png", "p.png"}));
}

TEST_F(EndToEnd, StoredSettingsApplyAndOptionsOverrideThem)
{
    ScratchDir dir;
    auto env = PrefsEnv(dir);
    auto input = MakePicture(30, 20, PixelKind::RGB, 3);
    WritePng(*input, dir / "in.png");
    // The shift is left unset on purpose, so the later run with --depth takes it from the
    // defaults.
    ASSERT_EQ(RunNubrel({"prefs", "set", "depth=0", "noise=0", "repeats=0"}, env).exitCode, 0);
    RunResult shown = RunNubrel({"prefs", "show"}, env);
    ASSERT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("the store"), std::string::npos) << shown.out;

    // depth 0, noise 0, no repeats: the picture comes back unchanged.
    ASSERT_EQ(RunNubrel({"apply", "--seed", "1", dir / "in.png", dir / "same.png"}, env).exitCode, 0);
    EXPECT_TRUE(SamePixels(*input, *ReadPicture(dir / "same.png")));
    ASSERT_EQ(RunNubrel({"apply", "--seed", "1", "--depth", "9", dir / "in.png", dir / "changed.png"}, env).exitCode, 0);
    std::srand(1);
    // Each source shows in the numbers: depth 9 comes from the option over the stored 0, noise 0
    // and repeats 0 from the store, and shift 1 from the default.
    ApplyModel(*input, {9, 0, 1, 0}, {0, 0, 29, 19});
    EXPECT_TRUE(SamePixels(*input, *ReadPicture(dir / "changed.png")));

    ASSERT_EQ(RunNubrel({"prefs", "reset"}, env).exitCode, 0);
    EXPECT_EQ(RunNubrel({"prefs", "show"}, env).out.find("the store"), std::string::npos);

    // The valid depth comes first, so a program that stored values while still checking them would
    // leave depth behind.
    RunResult bad = RunNubrel({"prefs", "set", "depth=5", "repeats=1000"}, env);
    EXPECT_EQ(bad.exitCode, 64);
    EXPECT_NE(bad.err.find("repeats"), std::string::npos) << bad.err;
    // Nothing of a refused set is stored, not even the valid part.
    EXPECT_EQ(RunNubrel({"prefs", "show"}, env).out.find("the store"), std::string::npos);
}

TEST_F(EndToEnd, BatchGoesOnPastFailuresAndNamesThem)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    WritePng(*MakePicture(20, 20, PixelKind::RGB, 1), dir / "a.png");
    WritePng(*MakePicture(20, 20, PixelKind::Grey, 2), dir / "b.png");
    // The bytes begin with the full PNG signature, so a look at the signature alone does not
    // reveal that the rest is unusable.
    WriteFile(dir / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    // The broken file stands between two good ones, so b.png in the output shows that the batch
    // went on after it.
    RunResult run = RunNubrel({"apply", "-j", "2", "--seed", "3", "-o", dir / "out", dir / "a.png", dir / "broken.png",
                               dir / "b.png"},
                              PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 65) << run.err;
    EXPECT_NE(run.err.find("2 of 3"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("broken.png"), std::string::npos);
    EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"a.png", "b.png"}));
    // A file from the batch must have the same bytes as a run of its own with the same seed,
    // whatever the number of jobs.
    ASSERT_EQ(RunNubrel({"apply", "--seed", "3", dir / "a.png", dir / "single.png"}, PrefsEnv(dir)).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "out/a.png"), ReadFile(dir / "single.png"));
}

TEST_F(EndToEnd, CtrlCCancelsRemovesTheTemporaryAndDiesOfSigint)
{
    ScratchDir dir;
    // Long enough that the interrupt lands while the effect runs.
    WritePng(*MakePicture(1200, 900, PixelKind::RGB, 4), dir / "in.png");
    WriteFile(dir / "out.png", "keep me");
    bool sent = false;
    // No seed is given, since the pixels are never compared. The callback sees the program's lines
    // while it runs, and the sent flag limits it to one signal even if the line turns up again.
    RunResult run = RunNubrel({"apply", "--debug", "--repeats", "100", "--max-shift", "500", dir / "in.png", dir / "out.png"},
                              PrefsEnv(dir), "", [&](const std::string& line, int pid) {
                                  // The add-on prints its queue line as the run starts.
                                  if (!sent && line.find("CancelQueue:") != std::string::npos) {
                                      sent = true;
                                      ::kill(pid, SIGINT);
                                  }
                              });
    ASSERT_TRUE(sent) << run.err;
    // The process must end by the signal itself, not by an exit code, so that a calling shell can
    // tell it was interrupted.
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    // The earlier content survives because a cancelled run must not touch the target; the listing
    // below shows that no temporary file remains either.
    EXPECT_EQ(ReadFile(dir / "out.png"), "keep me");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
}

}  // namespace
