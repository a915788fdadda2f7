#include "XErrors.h"

// Only the types: libX11 is reached through the copy SDL loaded, so the kit
// does not link it.
#include <X11/Xlib.h>

#include <dlfcn.h>

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler gNext = nullptr;
constexpr unsigned char kBadWindow = 3;

int LetBadWindowPass(Display* display, XErrorEvent* event)
{
    if (event->error_code == kBadWindow)
        return 0;
    return gNext ? gNext(display, event) : 0;
}

}  // namespace

void LetVanishedWindowsPass()
{
    static bool installed = false;
    if (installed)
        return;
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11)
        return;
    using SetHandler = ErrorHandler (*)(ErrorHandler);
    auto set = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetErrorHandler"));
    if (set) {
        gNext = set(LetBadWindowPass);
        installed = true;
    }
    // The handle stays open: SDL keeps the library loaded for the process.
}
