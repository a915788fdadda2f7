#include "GuiCommand.h"

#include "DisplayCheck.h"
#include "EffectHost.h"
#include "GuiWindow.h"
#include "Messages.h"
#include "WindowMemory.h"
#include "WindowSlot.h"

#include <app/Application.h>

#include <fcntl.h>
#include <sysexits.h>
#include <unistd.h>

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
    if (!options.image.empty())
        window->OpenFile(options.image);
    window->Show();
    app.Run();
    window.reset();
    return EX_OK;
}
