// X errors under a private X server: an answer about a window that is already
// gone never ends the process, neither while the application runs nor when
// it stops and SDL closes its connections; other errors still reach the
// handler that was there before. Skips itself when Xvfb is missing.

#include <app/Application.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <optional>

#include "support/XvfbSupport.h"

namespace {

// The few Xlib calls the test makes, through the same library SDL loads.
struct Xlib {
    void* library = ::dlopen("libX11.so.6", RTLD_LAZY);
    template <typename F>
    F Get(const char* name) { return reinterpret_cast<F>(::dlsym(library, name)); }
    decltype(&XOpenDisplay) open = Get<decltype(&XOpenDisplay)>("XOpenDisplay");
    decltype(&XSetErrorHandler) setHandler = Get<decltype(&XSetErrorHandler)>("XSetErrorHandler");
    decltype(&XCreateSimpleWindow) create = Get<decltype(&XCreateSimpleWindow)>("XCreateSimpleWindow");
    decltype(&XDestroyWindow) destroy = Get<decltype(&XDestroyWindow)>("XDestroyWindow");
    decltype(&XSendEvent) send = Get<decltype(&XSendEvent)>("XSendEvent");
    decltype(&XGetAtomName) atomName = Get<decltype(&XGetAtomName)>("XGetAtomName");
    decltype(&XSync) sync = Get<decltype(&XSync)>("XSync");
    decltype(&XDefaultRootWindow) root = Get<decltype(&XDefaultRootWindow)>("XDefaultRootWindow");
};

int gOtherErrors = 0;
int CountError(Display*, XErrorEvent*)
{
    gOtherErrors++;
    return 0;
}

// Sends an event to a window that was just destroyed; the server answers
// BadWindow, which arrives with the sync.
void SendToVanishedWindow(Xlib& x, Display* display)
{
    Window gone = x.create(display, x.root(display), 0, 0, 10, 10, 0, 0, 0);
    x.destroy(display, gone);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    x.send(display, gone, False, NoEventMask, &event);
    x.sync(display, False);
}

TEST(RealWindowXErrors, AVanishedWindowNeverEndsTheProcessAndOtherErrorsGoOn)
{
    if (!OnPath("Xvfb"))
        GTEST_SKIP() << "needs Xvfb";
    Xvfb server;
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    setenv("DISPLAY", server.display.c_str(), 1);
    Xlib x;
    ASSERT_TRUE(x.library && x.open && x.setHandler) << "libX11 could not be loaded";

    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            Display* display = x.open(nullptr);
            if (!display)
                std::_Exit(3);
            x.setHandler(CountError);
            {
                status_t error = B_ERROR;
                std::optional<BApplication> app;
                app.emplace("application/x-vnd.nubrel-kit-test", B_SDL_BACKEND, &error);
                if (error != B_OK)
                    std::_Exit(4);
                SendToVanishedWindow(x, display);
                // An atom that does not exist: BadAtom, for the handler
                // that was there first.
                x.atomName(display, 0x7fffffff);
                x.sync(display, False);
            }
            // SDL has stopped; an answer still on its way comes now.
            SendToVanishedWindow(x, display);
            std::_Exit(gOtherErrors == 1 ? 0 : 10 + gOtherErrors);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
