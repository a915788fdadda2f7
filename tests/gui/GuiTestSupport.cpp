/*
 * Gives the offscreen window tests a private world and a reference result to compare with. SetUp
 * makes the scratch folder, points LIBPREFS_DB at a store inside it and opens the add-on, in that
 * order, so that the host, the window and the commands run later all see the same store.
 * ShowWindow needs that open host, and ApplyCommand runs the command-line program on the same
 * add-on.
 */
#include "GuiTestSupport.h"

#include "PictureFiles.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

std::unique_ptr<Picture> Pattern(int32 width, int32 height, PixelKind kind)
{
    auto picture = std::make_unique<Picture>(width, height, kind);
    // Pixel (1, 2) in channel 1 gets 7 + 26 + 61 + (1 ^ 2) = 97; larger sums wrap at 256.
    for (int32 y = 0; y < height; ++y) {
        uint8_t* row = picture->Row(y);
        for (int32 x = 0; x < width; ++x)
            for (int c = 0; c < picture->BytesPerPixel(); ++c)
                row[x * picture->BytesPerPixel() + c] = uint8_t((x * 7 + y * 13 + c * 61 + (x ^ y)) & 0xff);
    }
    return picture;
}

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GuiTest::SetUp()
{
    char name[] = "/tmp/nubrel-gui-XXXXXX";
    // A failure here leaves fDir empty, which TearDown checks before it removes anything.
    ASSERT_TRUE(::mkdtemp(name));
    fDir = name;
    ::setenv("LIBPREFS_DB", (fDir + "/prefs.sqlite").c_str(), 1);
    AddOnSearch search;
    search.path = NUBREL_ADDON_PATH;
    auto host = EffectHost::Open(search);
    ASSERT_TRUE(host.ok()) << host.failure().message;
    fHost = std::move(*host);
}

void GuiTest::TearDown()
{
    fWindow.reset();
    fHost.reset();
    if (!fDir.empty())
        Shell("rm -rf '" + fDir + "'");
}

GuiWindow* GuiTest::ShowWindow(BRect frame, uint32 seed, int32 scale)
{
    fWindow = std::make_unique<GuiWindow>(frame, *fHost, seed, B_OFFSCREEN_WINDOW);
    if (scale != 1)
        fWindow->SetScreenScale(scale);
    fWindow->Show();
    return fWindow.get();
}

std::unique_ptr<Picture> GuiTest::ApplyCommand(const std::string& in, const std::string& extra)
{
    const std::string out = fDir + "/cli-out.png";
    const std::string command = std::string(NUBREL_BIN) + " apply --quiet --addon " + NUBREL_ADDON_PATH + " '" + in +
                                "' '" + out + "' " + extra + " > /dev/null";
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(Shell(command), 0) << command;
    auto loaded = ReadPicture(out, DecodeLimits{});
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? std::move(loaded->picture) : nullptr;
}
