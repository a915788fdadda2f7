/*
 * Runs the application's main loop and owns the SDL host, when there is one. Construction claims
 * be_app and tries to create the host; if that fails, the object falls back to the offscreen
 * backend and keeps the error and its text. Run() then alternates between queued messages and SDL
 * events, or just waits on the queue without a host. Quit() sets fQuit and wakes whichever of the
 * two Run() is waiting in.
 */
#include <app/Application.h>

#include "DesktopScale.h"
#include "SDLHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BApplication* be_app = nullptr;

namespace {
// Posted only to end a wait on the queue; Run() drops it without dispatching.
constexpr uint32 kWakeMessage = B_FOURCC('_', 'W', 'A', 'K');
}

BApplication::BApplication(const char* signature, status_t* error) : BApplication(signature, B_SDL_BACKEND, error)
{
}

BApplication::BApplication(const char* signature, app_backend backend, status_t* error)
    : BLooper(signature), fSignature(signature ? signature : ""), fBackend(backend)
{
    // A second application leaves be_app alone and gets no host, only B_NOT_ALLOWED.
    if (be_app) {
        fInitError = B_NOT_ALLOWED;
        fInitMessage = "there is already an application";
        std::fprintf(stderr, "platform: %s\n", fInitMessage.String());
    } else {
        be_app = this;
        Init(backend);
    }
    if (error)
        *error = fInitError;
}

void BApplication::Init(app_backend backend)
{
    if (backend != B_SDL_BACKEND)
        return;
    fHost = SDLHost::Create(&fInitMessage);
    if (!fHost) {
        fInitError = B_ERROR;
        fBackend = B_OFFSCREEN_BACKEND;
        std::fprintf(stderr, "platform: %s\n", fInitMessage.String());
        return;
    }
    fScale = DesktopScale();
}

BRect BApplication::ScreenFrame() const
{
    BRect pixels = fHost ? fHost->UsableScreenFrame() : BRect();
    if (!pixels.IsValid() || fScale == 1)
        return pixels;
    // Whole kit pixels inside the screen's.
    const float s = float(fScale);
    // Edges are inclusive, hence the + 1 and - 1. At scale 2, pixels 0..1919 become 0..959; a left
    // edge of 27 rounds up to 14, so the frame never reaches outside the usable area.
    return BRect(std::ceil(pixels.left / s), std::ceil(pixels.top / s), std::floor((pixels.right + 1) / s) - 1,
                 std::floor((pixels.bottom + 1) / s) - 1);
}

void BApplication::SetScreenScale(int32 scale)
{
    // Staying at 1 or more also keeps the division in ScreenFrame() valid.
    fScale = std::clamp<int32>(scale, 1, 4);
}

int32 BApplication::DesktopScale()
{
    // The leading :: picks the free function; without it the member would call itself for ever.
    return ::DesktopScale();
}

int32 BApplication::DesktopScaleFrom(const char* gdkScale, const char* xftDpi)
{
    return ::DesktopScaleFrom(gdkScale ? gdkScale : "", xftDpi ? xftDpi : "");
}

BApplication::~BApplication()
{
    fHost.reset();
    if (be_app == this)
        be_app = nullptr;
}

status_t BApplication::Run()
{
    // The exchange tests and sets in one step, so of two callers only one gets into the loop.
    if (fRunLoop.exchange(true))
        return B_NOT_ALLOWED;
    auto handle = [this](BMessage* message) {
        BHandler* target = message->HasTargetHandler() ? message->TargetHandler() : nullptr;
        // A message aimed at a handler this looper no longer has is deleted undelivered.
        if (!message->HasTargetHandler() || HasHandler(target)) {
            Lock();
            if (message->what == B_QUIT_REQUESTED && (!target || target == this)) {
                if (QuitRequested())
                    fQuit.store(true);
            } else if (message->what != kWakeMessage) {
                DispatchMessage(message, target);
            }
            Unlock();
        }
        delete message;
    };
    ReadyToRun();
    // fQuit is not cleared on entry, so a Quit() made before Run() ends it right after
    // ReadyToRun().
    while (!fQuit.load()) {
        if (!fHost) {
            if (BMessage* message = MessageQueue()->WaitForMessage(100000))
                handle(message);
            continue;
        }
        // Only the messages queued before this round, then SDL: a handler
        // that keeps posting must not keep SDL's events, the windows' requests
        // and their frames waiting.
        for (int32 count = MessageQueue()->CountMessages(); count > 0 && !fQuit.load(); count--) {
            if (BMessage* message = MessageQueue()->NextMessage())
                handle(message);
        }
        if (!fQuit.load())
            fHost->PumpOnce(MessageQueue()->IsEmpty() ? 10000 : 0);
    }
    // Cleared on the way out so that Run() can be called again.
    fQuit.store(false);
    fRunLoop.store(false);
    return B_OK;
}

void BApplication::Quit()
{
    // Set before the wake-up, so the loop finds it true when it tests again.
    fQuit.store(true);
    if (fHost)
        fHost->Wake();
    else
        PostMessage(kWakeMessage);
}

bool BApplication::QuitRequested()
{
    return true;
}

void BApplication::ReadyToRun() {}
