// The GEGL operation through the gegl command: nubrel:weave, loaded from the
// build tree (GEGL_PATH), must write the very pixels of nubrel apply for the
// same seed and settings, from the command's chain and from an XML graph;
// without its add-on it passes the picture through and says where it looked.

#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool HaveGegl()
{
    return std::system("command -v gegl >/dev/null 2>&1") == 0;
}

// Runs gegl with the given arguments; returns what it printed.
std::string RunGegl(const ScratchDir& dir, const std::string& arguments, const std::string& env = "")
{
    const std::string log = dir / "gegl.log";
    const std::string command = "env GEGL_PATH='" NUBREL_GEGL_PATH "' " + env + " gegl " + arguments + " >'" + log +
                                "' 2>&1 </dev/null";
    std::system(command.c_str());
    return ReadFile(log);
}

class GeglCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveGegl())
            GTEST_SKIP() << "gegl is not installed";
    }
    // nubrel apply with these options on in: the picture it writes.
    std::unique_ptr<Picture> Applied(const std::string& in, std::vector<std::string> options)
    {
        const std::string out = fDir / "cli.png";
        options.insert(options.begin(), {"apply", "--quiet"});
        options.insert(options.end(), {in, out});
        RunResult applied = RunNubrel(options, PrefsEnv(fDir));
        EXPECT_EQ(applied.exitCode, 0) << applied.err;
        return ReadPicture(out);
    }
    ScratchDir fDir;
};

TEST_F(GeglCommand, WeaveGivesTheCommandLinesPixels)
{
    struct Case {
        const char* name;
        PixelKind kind;
        const char* properties;
        std::vector<std::string> options;
    } const cases[] = {
        {"rgb", PixelKind::RGB, "seed=77 depth=37", {"--seed", "77", "--depth", "37"}},
        {"grey", PixelKind::Grey, "seed=4294967295 noise=40 max-shift=3",
         {"--seed", "4294967295", "--noise", "40", "--max-shift", "3"}},
        {"rgba", PixelKind::RGBA, "seed=5 repeats=4", {"--seed", "5", "--repeats", "4"}},
        // A shift wider than the picture is brought within it, as the command does.
        {"wide", PixelKind::RGB, "seed=9 max-shift=1000", {"--seed", "9", "--max-shift", "1000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = fDir / (std::string(c.name) + ".png"), out = fDir / (std::string(c.name) + "-gegl.png");
        WritePng(*MakePicture(83, 57, c.kind, 3), in);
        const std::string log = RunGegl(fDir, "'" + in + "' -o '" + out + "' -- nubrel:weave " + c.properties);
        std::unique_ptr<Picture> fromGegl = ReadPicture(out);
        ASSERT_TRUE(fromGegl) << log;
        std::unique_ptr<Picture> fromCli = Applied(in, c.options);
        ASSERT_TRUE(fromCli);
        EXPECT_TRUE(SamePixels(*fromGegl, *fromCli)) << log;
        EXPECT_FALSE(SamePixels(*fromGegl, *ReadPicture(in))) << "the operation changed nothing";
    }
}

TEST_F(GeglCommand, AnXmlGraphRunsTheSameOperation)
{
    const std::string in = fDir / "in.png", out = fDir / "out.png", graph = fDir / "graph.xml";
    WritePng(*MakePicture(64, 48, PixelKind::RGB, 8), in);
    WriteFile(graph, "<?xml version='1.0' encoding='UTF-8'?>\n<gegl>\n"
                     "  <node operation='nubrel:weave'><params><param name='seed'>77</param>"
                     "<param name='depth'>37</param></params></node>\n"
                     "  <node operation='gegl:load'><params><param name='path'>" + in +
                     "</param></params></node>\n</gegl>\n");
    const std::string log = RunGegl(fDir, "'" + graph + "' -o '" + out + "'");
    std::unique_ptr<Picture> fromGegl = ReadPicture(out);
    ASSERT_TRUE(fromGegl) << log;
    std::unique_ptr<Picture> fromCli = Applied(in, {"--seed", "77", "--depth", "37"});
    ASSERT_TRUE(fromCli);
    EXPECT_TRUE(SamePixels(*fromGegl, *fromCli)) << log;
}

TEST_F(GeglCommand, WithoutItsAddOnThePictureGoesThroughAndTheLogSaysWhere)
{
    const std::string in = fDir / "in.png", out = fDir / "out.png";
    WritePng(*MakePicture(30, 20, PixelKind::RGB, 2), in);
    const std::string log = RunGegl(fDir, "'" + in + "' -o '" + out + "' -- nubrel:weave seed=3",
                                    "NUBREL_ADDON_PATH=/nonexistent-nubrel-folder");
    EXPECT_NE(log.find("no add-on Nubrel.so found: the GEGL operation nubrel:weave looked in "
                       "/nonexistent-nubrel-folder"),
              std::string::npos)
        << log;
    std::unique_ptr<Picture> fromGegl = ReadPicture(out);
    ASSERT_TRUE(fromGegl) << log;
    EXPECT_TRUE(SamePixels(*fromGegl, *ReadPicture(in)));
}

}  // namespace
