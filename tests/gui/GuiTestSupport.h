#pragma once
// What the window's offscreen tests share: the time they wait, a patterned
// picture, a fixture holding a scratch folder with its own preferences
// store, the built add-on and the window, and the command's own result to
// compare with.

#include "GuiWindow.h"

#include "EffectHost.h"
#include "Picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

constexpr bigtime_t kLimit = 120000000;  // generous: sanitizer builds are slow

// A picture with structure in every channel, so that shifts and relief show.
std::unique_ptr<Picture> Pattern(int32 width, int32 height, PixelKind kind = PixelKind::RGB);

// The exit status of command run by the shell (-1 when it did not exit).
int Shell(const std::string& command);

// Each test in a fresh folder (fDir) whose prefs.sqlite is the store, with
// the built add-on open (fHost). TearDown closes the window, then the
// add-on, then removes the folder.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An offscreen window of the given frame and seed, shown at the given
    // screen scale; it replaces the one before.
    GuiWindow* ShowWindow(BRect frame, uint32 seed, int32 scale = 1);

    // What `nubrel apply` with the options in extra writes for the file in
    // (read back from the folder), or null.
    std::unique_ptr<Picture> ApplyCommand(const std::string& in, const std::string& extra);

    std::string fDir;
    std::unique_ptr<EffectHost> fHost;
    std::unique_ptr<GuiWindow> fWindow;
};
