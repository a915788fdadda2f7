#include "XErrors.h"

// Only the types: libX11 is reached through the dynamic loader, the same copy
// SDL loads, so the kit does not link it.
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <cstdlib>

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
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    // The handle stays open: the handler must outlive SDL's own unloading of
    // the library when it stops.
    static void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11)
        return;
    using SetHandler = ErrorHandler (*)(ErrorHandler);
    static auto set = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetErrorHandler"));
    if (!set)
        return;
    ErrorHandler previous = set(LetBadWindowPass);
    // Already installed (put back by SDL when a previous session stopped):
    // the handler it hands errors on to stays the one it first replaced.
    if (previous != LetBadWindowPass)
        gNext = previous;
}
