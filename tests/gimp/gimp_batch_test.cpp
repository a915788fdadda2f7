// The plug-in inside GIMP, in batch mode: gimp-console-2.10 with a private
// profile loads small pictures, runs plug-in-nubrel non-interactively and
// exports PNG; each export must hold the very pixels that nubrel apply
// writes for the same settings, seed and selection. Refused runs must
// leave the layer as it was and say why.

#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool HaveGimp()
{
    return std::system("command -v gimp-console-2.10 >/dev/null 2>&1") == 0;
}

// One gimp-console run over a fresh profile inside dir; the script's lines
// run in order and GIMP quits after them. Returns what GIMP printed.
std::string RunGimp(const ScratchDir& dir, const std::string& script, const std::string& env = "")
{
    {
        std::ofstream rc(dir / "gimprc");
        rc << "(plug-in-path \"${gimp_plug_in_dir}/plug-ins:" << NUBREL_GIMP_PLUGIN_DIR << "/..\")\n";
        std::ofstream scm(dir / "script.scm");
        scm << script;
    }
    const std::string log = dir / "gimp.log";
    // GIMP and GTK keep allocations until they exit: a sanitized plug-in
    // checks memory errors here, not leaks.
    const std::string command = "env ASAN_OPTIONS=detect_leaks=0 GIMP2_DIRECTORY='" + (dir / "profile") + "' " + env +
                                " gimp-console-2.10 -i --no-data --no-fonts --gimprc='" + (dir / "gimprc") +
                                "' -b '(load \"" + (dir / "script.scm") + "\")' -b '(gimp-quit 0)' >'" + log +
                                "' 2>&1 </dev/null";
    std::system(command.c_str());
    return ReadFile(log);
}

struct Case {
    const char* name;
    PixelKind kind;
    int depth, noise, maxShift, repeats;
    long long seed;          // as the procedure takes it (int32)
    int left, top, right, bottom;  // the selection in layer coordinates; left < 0: none
    int offsetX, offsetY;    // the layer's offsets in the image
    const char* precision = nullptr;  // the image converted to this first
};

const Case kCases[] = {
    {"rgb", PixelKind::RGB, 20, 10, 1, 2, 101, -1, 0, 0, 0, 0, 0},
    {"grey", PixelKind::Grey, 30, 15, 2, 3, 7, -1, 0, 0, 0, 0, 0},
    {"rgba", PixelKind::RGBA, 30, 15, 2, 3, -7, -1, 0, 0, 0, 0, 0},
    {"grey_alpha", PixelKind::GreyAlpha, 5, 40, 3, 1, 12345, -1, 0, 0, 0, 0, 0},
    {"selection", PixelKind::RGB, 25, 12, 2, 2, 77, 10, 7, 49, 36, 0, 0},
    {"offset_selection", PixelKind::RGBA, 25, 12, 2, 2, 78, 17, 11, 56, 35, 13, 9},
    // A shift wider than the picture is brought within it by both hosts alike.
    {"wide_shift", PixelKind::RGB, 20, 10, 1000, 1, 5, -1, 0, 0, 0, 0, 0},
    // 16-bit perceptual values: each 8-bit value converts to 16 bits and back
    // exactly, so the run at 8 bits gives the same picture.
    {"rgb_16bit", PixelKind::RGB, 20, 10, 1, 2, 33, 10, 7, 49, 36, 0, 0, "PRECISION-U16-GAMMA"},
};

std::string LoadLayer(const std::string& path)
{
    return "(image (car (gimp-file-load RUN-NONINTERACTIVE \"" + path + "\" \"" + path +
           "\")))\n       (layer (car (gimp-image-get-active-drawable image)))";
}

// Exported with the colour of transparent pixels kept, as nubrel apply keeps it.
std::string Export(const std::string& path)
{
    return "(file-png-save2 RUN-NONINTERACTIVE image layer \"" + path + "\" \"" + path + "\" 0 1 0 0 0 0 0 0 1)";
}

class GimpBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveGimp())
            GTEST_SKIP() << "gimp-console-2.10 is not installed";
    }
    ScratchDir fDir;
};

TEST_F(GimpBatch, SameSeedGivesTheCommandLinesPixels)
{
    std::ostringstream script;
    for (const Case& c : kCases) {
        WritePng(*MakePicture(97, 61, c.kind, 11), fDir / (std::string(c.name) + ".png"));
        script << "(catch #f (let* (" << LoadLayer(fDir / (std::string(c.name) + ".png")) << ")\n";
        if (c.precision)
            script << "  (gimp-image-convert-precision image " << c.precision << ")\n";
        if (c.offsetX || c.offsetY)
            script << "  (gimp-layer-set-offsets layer " << c.offsetX << " " << c.offsetY << ")\n";
        if (c.left >= 0)
            script << "  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE " << c.left + c.offsetX << " "
                   << c.top + c.offsetY << " " << c.right - c.left + 1 << " " << c.bottom - c.top + 1 << ")\n";
        script << "  (plug-in-nubrel RUN-NONINTERACTIVE image layer " << c.depth << " " << c.noise << " "
               << c.maxShift << " " << c.repeats << " " << c.seed << " \"\")\n  "
               << Export(fDir / (std::string(c.name) + "-gimp.png")) << "))\n";
    }
    const std::string log = RunGimp(fDir, script.str());

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string in = fDir / (std::string(c.name) + ".png");
        const std::string cli = fDir / (std::string(c.name) + "-cli.png");
        std::vector<std::string> args = {"apply", "--quiet", "--seed", std::to_string(uint32_t(c.seed)),
                                         "--depth", std::to_string(c.depth), "--noise", std::to_string(c.noise),
                                         "--max-shift", std::to_string(c.maxShift), "--repeats",
                                         std::to_string(c.repeats), in, cli};
        if (c.left >= 0)
            args.insert(args.begin() + 1, {"--select", std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                                                           std::to_string(c.right) + "," + std::to_string(c.bottom)});
        RunResult applied = RunNubrel(args, PrefsEnv(fDir));
        ASSERT_EQ(applied.exitCode, 0) << applied.err;

        std::unique_ptr<Picture> fromGimp = ReadPicture(fDir / (std::string(c.name) + "-gimp.png"));
        ASSERT_TRUE(fromGimp) << "GIMP exported nothing:\n" << log;
        std::unique_ptr<Picture> fromCli = ReadPicture(cli);
        ASSERT_TRUE(fromCli);
        EXPECT_TRUE(SamePixels(*fromGimp, *fromCli));
        EXPECT_FALSE(SamePixels(*fromGimp, *ReadPicture(in))) << "the effect changed nothing";
    }
}

TEST_F(GimpBatch, RefusedRunsLeaveTheLayerAndSayWhy)
{
    struct Refusal {
        const char* name;
        const char* arguments;  // depth noise max-shift repeats seed preset
        const char* env;
        const char* message;
    } const refusals[] = {
        {"depth", "9999 10 1 2 5 \"\"", "", "depth must be between 0 and 255, not 9999"},
        {"repeats", "20 10 1 -1 5 \"\"", "", "repeats must be between 0 and 100, not -1"},
        {"preset", "20 10 1 2 5 \"nope\"", "", "no preset \"nope\" (there are: batiste, linen"},
        // Where the plug-in looked, each folder once and normalised, and
        // what to set in GIMP's environment.
        {"no_addon", "20 10 1 2 5 \"\"", "NUBREL_ADDON_PATH=/nonexistent-nubrel-folder//",
         "no add-on Nubrel.so found: the GIMP plug-in looked in /nonexistent-nubrel-folder and "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        ScratchDir dir;
        const std::string in = dir / "in.png";
        WritePng(*MakePicture(40, 30, PixelKind::RGB, 3), in);
        const std::string script = "(let* (" + LoadLayer(in) + ")\n  (catch #f (plug-in-nubrel RUN-NONINTERACTIVE image layer " +
                                   r.arguments + "))\n  " + Export(dir / "out.png") + ")\n";
        const std::string log = RunGimp(dir, script, r.env);
        EXPECT_NE(log.find(r.message), std::string::npos) << log;
        EXPECT_EQ(log.find("/../"), std::string::npos) << log;
        EXPECT_EQ(log.find("--addon"), std::string::npos) << log;
        std::unique_ptr<Picture> out = ReadPicture(dir / "out.png");
        ASSERT_TRUE(out) << log;
        EXPECT_TRUE(SamePixels(*out, *ReadPicture(in)));
    }
}

// The values of one session are the last values of the next: a new
// gimp-console over the same profile repeats them on another picture.
TEST_F(GimpBatch, LastValuesOutliveTheSession)
{
    const std::string first = fDir / "first.png", second = fDir / "second.png";
    WritePng(*MakePicture(50, 40, PixelKind::RGB, 1), first);
    WritePng(*MakePicture(61, 47, PixelKind::RGB, 2), second);
    RunGimp(fDir, "(let* (" + LoadLayer(first) + ")\n  (plug-in-nubrel RUN-NONINTERACTIVE image layer 37 21 3 4 9090 \"\"))\n");
    const std::string log = RunGimp(fDir, "(let* (" + LoadLayer(second) +
                                              ")\n  (plug-in-nubrel RUN-WITH-LAST-VALS image layer 0 0 0 0 0 \"\")\n  " +
                                              Export(fDir / "gimp.png") + ")\n");
    RunResult applied = RunNubrel({"apply", "--quiet", "--seed", "9090", "--depth", "37", "--noise", "21",
                                   "--max-shift", "3", "--repeats", "4", second, fDir / "cli.png"},
                                  PrefsEnv(fDir));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    std::unique_ptr<Picture> fromGimp = ReadPicture(fDir / "gimp.png");
    ASSERT_TRUE(fromGimp) << log;
    EXPECT_TRUE(SamePixels(*fromGimp, *ReadPicture(fDir / "cli.png")));
}

// A script's preset (in any case) gives the pixels of nubrel apply --preset:
// its values and seed in place of those given.
TEST_F(GimpBatch, APresetGivesTheCommandsPixels)
{
    const std::vector<std::string> env = PrefsEnv(fDir);
    ASSERT_EQ(RunNubrel({"preset", "save", "mine", "--depth", "41", "--noise", "17", "--max-shift", "2", "--repeats",
                         "3", "--seed", "9"},
                        env)
                  .exitCode,
              0);
    const std::string in = fDir / "in.png";
    WritePng(*MakePicture(50, 40, PixelKind::RGB, 4), in);
    const std::string log = RunGimp(fDir, "(let* (" + LoadLayer(in) +
                                              ")\n  (plug-in-nubrel RUN-NONINTERACTIVE image layer 0 0 0 0 0 \"Mine\")\n  " +
                                              Export(fDir / "gimp.png") + ")\n",
                                    "'" + env[0] + "'");
    RunResult applied = RunNubrel({"apply", "--quiet", "--preset", "mine", in, fDir / "cli.png"}, env);
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    std::unique_ptr<Picture> fromGimp = ReadPicture(fDir / "gimp.png");
    ASSERT_TRUE(fromGimp) << log;
    EXPECT_TRUE(SamePixels(*fromGimp, *ReadPicture(fDir / "cli.png")));
    EXPECT_FALSE(SamePixels(*fromGimp, *ReadPicture(in)));
}

// A 16-bit layer reaches the effect as GIMP reduces it to 8 bits, which must
// be the rounding the command uses, (v * 255 + 32767) / 65535, for every
// 16-bit value: the plug-in's run on a 16-bit picture equals nubrel apply on
// that picture rounded to 8 bits.
TEST_F(GimpBatch, SixteenBitLayersAreRoundedAsTheCommandRoundsThem)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const int32 side = 256;  // side * side pixels: each 16-bit value once in every channel
    std::string raw;
    Picture rounded(side, side, PixelKind::RGB);
    for (int32 y = 0; y < side; ++y) {
        for (int32 x = 0; x < side; ++x) {
            const uint32_t i = uint32_t(y * side + x);
            const uint16_t rgb[3] = {uint16_t(i), uint16_t(i * 7919u), uint16_t(65535u - i)};
            for (int c = 0; c < 3; ++c) {
                raw += char(rgb[c] >> 8);
                raw += char(rgb[c] & 0xff);
                rounded.Row(y)[3 * x + (2 - c)] = uint8_t((uint32_t(rgb[c]) * 255 + 32767) / 65535);
            }
        }
    }
    WriteFile(fDir / "in.raw", raw);
    const std::string in16 = fDir / "in16.png", in8 = fDir / "in8.png";
    const std::string convert = "convert -size 256x256 -depth 16 -endian MSB 'rgb:" + (fDir / "in.raw") +
                                "' 'PNG48:" + in16 + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    WritePng(rounded, in8);

    const std::string log = RunGimp(fDir, "(let* (" + LoadLayer(in16) +
                                              ")\n  (plug-in-nubrel RUN-NONINTERACTIVE image layer 20 10 1 2 33 \"\")\n  " +
                                              Export(fDir / "gimp.png") + ")\n");
    RunResult applied = RunNubrel({"apply", "--quiet", "--seed", "33", in8, fDir / "cli.png"}, PrefsEnv(fDir));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    // GIMP writes the 8-bit result back into the 16-bit layer as v * 257,
    // which any reduction to 8 bits takes back to v.
    std::unique_ptr<Picture> fromGimp = ReadPicture(fDir / "gimp.png");
    ASSERT_TRUE(fromGimp) << log;
    EXPECT_TRUE(SamePixels(*fromGimp, *ReadPicture(fDir / "cli.png")));
}

}  // namespace
