#pragma once
// BApplication: the process's application object, a looper that runs on the
// thread that calls Run() (the main thread) rather than a thread of its own.
//
// With the SDL backend it owns SDL: SDL is initialised by the constructor and
// shut down by the destructor, and Run() pumps SDL's events, posts them to
// each window's looper as input messages, and presents the frames the windows
// draw. SDL wants all of that on one thread; windows only hand their frames
// over, so they never call SDL themselves. Messages posted to the application
// are dispatched in Run()'s loop as well. With the offscreen backend Run()
// only dispatches messages and windows stay offscreen.
//
// There is at most one application at a time; be_app points to it. Whoever
// makes it deletes it, after the windows it showed.
//
// Threads: construct, Run and delete on the main thread. PostMessage and
// Quit from any thread.

#include <app/Looper.h>
#include <interface/Rect.h>

#include <memory>

enum app_backend : uint32 {
    B_SDL_BACKEND = 0,
    B_OFFSCREEN_BACKEND = 1,
};

class SDLHost;

class B_EXPORT BApplication : public BLooper {
public:
    // error (may be null) receives InitCheck(). With the SDL backend a
    // failure leaves the application usable as an offscreen one (Backend()
    // is then B_OFFSCREEN_BACKEND and windows are offscreen) and says why on
    // stderr and in InitError(). Having no display is such a failure (B_ERROR,
    // InitError() beginning "no display: "), although SDL itself would settle
    // for a video driver that shows nothing; SDL_VIDEODRIVER set in the
    // environment (or as SDL's hint by the program) is taken as chosen on
    // purpose, so SDL_VIDEODRIVER=offscreen or dummy still succeeds.
    explicit BApplication(const char* signature, status_t* error = nullptr);
    BApplication(const char* signature, app_backend backend, status_t* error = nullptr);
    ~BApplication() override;

    status_t InitCheck() const { return fInitError; }
    const char* InitError() const { return fInitMessage.String(); }
    const char* Signature() const { return fSignature.String(); }
    app_backend Backend() const { return fBackend; }

    // Loops on the calling thread until Quit(); returns B_OK then, or
    // B_NOT_ALLOWED when already running.
    status_t Run() override;
    // From the loop's thread: ends the loop after the current message. From
    // another thread: asks the loop to end and returns at once.
    void Quit() override;
    // Called for B_QUIT_REQUESTED; the default agrees.
    bool QuitRequested() override;
    // Called once when Run() starts.
    virtual void ReadyToRun();

    // Main thread: the screen area that windows may take (the first
    // display's, without panels and docks), in the kit's pixels at
    // ScreenScale(); an invalid rect offscreen or when the display cannot
    // tell.
    BRect ScreenFrame() const;

    // Screen pixels per kit pixel for the windows made from now on (see
    // BWindow::SetScreenScale): with a display, the desktop's to begin with
    // (DesktopScale), else 1. SetScreenScale keeps it within 1..4.
    int32 ScreenScale() const { return fScale; }
    void SetScreenScale(int32 scale);
    // What the desktop asks for: GDK_SCALE when it holds a number, else the X
    // resource Xft.dpi (as xrdb sets it) divided by 96; rounded to the
    // nearest whole number (halves up), within 1..4; 1 when neither is set.
    static int32 DesktopScale();
    // The same rule over given values (null or empty: not set).
    static int32 DesktopScaleFrom(const char* gdkScale, const char* xftDpi);

    // The SDL side (kit use).
    SDLHost* Host() const { return fHost.get(); }

private:
    void Init(app_backend backend);

    BString fSignature;
    app_backend fBackend;
    status_t fInitError = B_OK;
    BString fInitMessage;
    std::unique_ptr<SDLHost> fHost;
    int32 fScale = 1;
    std::atomic<bool> fRunLoop{false};
    std::atomic<bool> fQuit{false};
};

extern B_EXPORT BApplication* be_app;
