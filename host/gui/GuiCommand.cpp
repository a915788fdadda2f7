#include "GuiCommand.h"

#include "DisplayCheck.h"
#include "EffectHost.h"
#include "GuiWindow.h"
#include "Messages.h"
#include "WindowMemory.h"
#include "WindowSlot.h"

#include <app/Application.h>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <sysexits.h>
#include <unistd.h>

namespace {

// Whether the screen, in kit pixels at the application's scale, holds a
// window of minimum's size with the frame a window manager adds.
bool ScreenHolds(const BApplication& app, BPoint minimum)
{
    const BRect screen = app.ScreenFrame();
    return !screen.IsValid() || (minimum.x <= screen.Width() + 1 - 16 && minimum.y <= screen.Height() + 1 - 40);
}

// The window at a lower scale when its smallest size would not fit the
// screen at the scale asked for (an unusable window is no sharper), placed
// and sized for the screen again.
void FitScale(BApplication& app, BWindow& window, BRect frame)
{
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    window.GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    const BPoint minimum(minWidth + 1, minHeight + 1);
    const int32 asked = app.ScreenScale();
    int32 scale = asked;
    while (scale > 1 && !ScreenHolds(app, minimum))
        app.SetScreenScale(--scale);
    if (scale == asked)
        return;
    PrintNote("the window is drawn at scale " + std::to_string(scale) + ": at " + std::to_string(asked) +
              " it would not fit the screen");
    window.SetScreenScale(scale);
    const BRect fitted = WindowSlot::FitToScreen(frame, app.ScreenFrame());
    window.MoveTo(fitted.LeftTop());
    window.ResizeTo(std::max(fitted.Width(), minWidth), std::max(fitted.Height(), minHeight));
}

}  // namespace

int RunGui(const GuiOptions& options)
{
    AddOnSearch search;
    search.path = options.addon;
    Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(search);
    if (!host) {
        PrintError(host.failure().message);
        return host.failure().exitCode;
    }

    if (Result<void> display = CheckDisplay("a window"); !display) {
        PrintError(display.failure().message);
        return display.failure().exitCode;
    }

    // The add-on writes a diagnostic line to standard output at every run;
    // in a window it is only noise.
    std::fflush(stdout);
    if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }

    status_t initError = B_OK;
    BApplication app("application/x-vnd.nubrel-gui", B_SDL_BACKEND, &initError);
    if (initError != B_OK) {
        PrintError(std::string("cannot open a window: ") + app.InitError());
        return EX_UNAVAILABLE;
    }
    // The option before the desktop's own (GDK_SCALE, else Xft.dpi / 96),
    // which the application took when it started; the screen's size below
    // is then in the window's own pixels, so a remembered size still fits.
    if (options.scale)
        app.SetScreenScale(*options.scale);
    const uint32 seed = options.seed ? *options.seed : RunController::RandomSeed();
    // The size the last window had, placed down and to the right of the
    // windows already open.
    WindowMemory memory = WindowMemory::Load();
    if (!memory.Problem().empty())
        PrintNote(memory.Problem() + "; the window starts with its own defaults");
    const WindowSlot slot;
    const BPoint at = slot.Place(BPoint(80, 60));
    const float width = float(memory.Get().width.value_or(1100)), height = float(memory.Get().height.value_or(740));
    const BRect frame = WindowSlot::FitToScreen(BRect(at.x, at.y, at.x + width - 1, at.y + height - 1), app.ScreenFrame());
    auto window = std::make_unique<GuiWindow>(frame, **host, seed,
                                              B_QUIT_ON_WINDOW_CLOSE, std::move(memory));
    FitScale(app, *window, BRect(at.x, at.y, at.x + width - 1, at.y + height - 1));
    if (!options.image.empty())
        window->OpenFile(options.image);
    window->Show();
    app.Run();
    window.reset();
    return EX_OK;
}
