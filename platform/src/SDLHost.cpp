/*
 * Carries window requests to SDL's thread and input back to the windows. Most requests become
 * closures in fTasks that look their slot up again by id when they run, since the slot may be gone
 * by then; SubmitFrame and SetScale write to the slot directly under fLock. PumpOnce drives the
 * rest: it translates SDL's events into messages, runs the queued tasks, then presents the frames
 * still pending. A slot exists from Register on, but gets its SDL window and renderer with its
 * first Show. Create must come first, as its caller's thread becomes the main thread.
 */
#include "SDLHost.h"
#include "XErrors.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <app/Looper.h>
#include <kernel/OS.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Translates SDL's modifier bits into the kit's. Alt becomes the command key and the GUI key
// becomes option, so Alt+S reaches a window as command and 's'. Each KMOD mask tested covers the
// left and the right key.
uint32 Modifiers(uint16 mod)
{
    uint32 m = 0;
    if (mod & KMOD_SHIFT)
        m |= B_SHIFT_KEY;
    if (mod & KMOD_CTRL)
        m |= B_CONTROL_KEY;
    if (mod & KMOD_ALT)
        m |= B_COMMAND_KEY;
    if (mod & KMOD_GUI)
        m |= B_OPTION_KEY;
    if (mod & KMOD_CAPS)
        m |= B_CAPS_LOCK;
    return m;
}

// Maps by role, not by bit position: SDL numbers the buttons left, middle, right, while the kit's
// secondary button is the right one and its tertiary the middle one. Other buttons in the state
// are dropped.
uint32 Buttons(uint32 state)
{
    uint32 b = 0;
    if (state & SDL_BUTTON_LMASK)
        b |= B_PRIMARY_MOUSE_BUTTON;
    if (state & SDL_BUTTON_RMASK)
        b |= B_SECONDARY_MOUSE_BUTTON;
    if (state & SDL_BUTTON_MMASK)
        b |= B_TERTIARY_MOUSE_BUTTON;
    return b;
}

// Whether modifiers make a key a chord (a shortcut or an editing command)
// rather than text: Ctrl or Alt, but not AltGr, which types characters.
bool Chord(uint16 mod)
{
    return (mod & (KMOD_CTRL | KMOD_ALT)) && !(mod & KMOD_MODE);
}

// The key code byte of a key that sends no text, or 0.
char KeyByte(SDL_Keycode sym)
{
    switch (sym) {
        case SDLK_BACKSPACE: return char(B_BACKSPACE);
        case SDLK_TAB: return char(B_TAB);
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return char(B_ENTER);
        case SDLK_ESCAPE: return char(B_ESCAPE);
        case SDLK_LEFT: return char(B_LEFT_ARROW);
        case SDLK_RIGHT: return char(B_RIGHT_ARROW);
        case SDLK_UP: return char(B_UP_ARROW);
        case SDLK_DOWN: return char(B_DOWN_ARROW);
        case SDLK_DELETE: return char(B_DELETE);
        case SDLK_HOME: return char(B_HOME);
        case SDLK_END: return char(B_END);
        case SDLK_PAGEUP: return char(B_PAGE_UP);
        case SDLK_PAGEDOWN: return char(B_PAGE_DOWN);
        case SDLK_INSERT: return char(B_INSERT);
        default: return 0;
    }
}

// Why there is no display to open windows on.
const char* NoDisplay(bool displayNamed)
{
    return displayNamed ? "no display: the display that DISPLAY or WAYLAND_DISPLAY names cannot be opened"
                        : "no display: set DISPLAY or WAYLAND_DISPLAY to open windows "
                          "(SDL_VIDEODRIVER=offscreen opens windows nobody sees)";
}

// SDL's video drivers that open no window anyone can see.
bool ShowsNothing(const char* driver)
{
    // No driver at all counts as showing nothing, which also keeps null away from strcmp.
    if (!driver)
        return true;
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(driver, name) == 0)
            return true;
    return false;
}

}  // namespace

// Returns null with the reason in *error, if the caller passed one, when SDL's video fails to
// start or starts on a driver nobody can see. The hints are set before SDL_Init so that they are
// in place when the video driver starts.
std::unique_ptr<SDLHost> SDLHost::Create(BString* error)
{
    // The host program handles its own signals (Ctrl-C cancels a run).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Default priority gives way to a render driver already chosen through the environment or by
    // the program.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    // Keeps the desktop's compositor running while these windows are open; SDL otherwise asks X11
    // window managers to bypass it.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The click that activates a window acts too, as in every toolkit; left
    // to itself, SDL drops a click that comes with the window's focus.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Whatever SDL_VIDEODRIVER (or the same hint set by the program) names
    // was asked for; left to itself, SDL settles for a driver that shows
    // nothing when it finds no display, and a window would wait there for a
    // person who cannot see it.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // A variable set to the empty string counts as not set, here and in named below.
    bool chosen = asked && *asked;
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    bool displayNamed = named("DISPLAY") || named("WAYLAND_DISPLAY");
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        LetVanishedWindowsPass();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        // The advice to set a display fits just the case where neither a driver nor a display was
        // named; otherwise SDL's own reason says more.
        if (error && !chosen && !displayNamed)
            error->SetToFormat("%s (SDL: %s)", NoDisplay(false), SDL_GetError());
        else if (error)
            error->SetToFormat("cannot open windows: SDL could not start its video: %s", SDL_GetError());
        return nullptr;
    }
    // SDL_Init succeeded, but on a driver that shows nothing and that nobody asked for. SDL is
    // shut down again, so the caller gets a plain failure instead of invisible windows.
    if (!chosen && ShowsNothing(SDL_GetCurrentVideoDriver())) {
        SDL_Quit();
        if (error)
            error->SetTo(NoDisplay(displayNamed));
        return nullptr;
    }
    std::unique_ptr<SDLHost> host(new SDLHost());
    host->fMainThread = std::this_thread::get_id();
    // Gives uint32(-1) when SDL has no event numbers left; Wake checks for that value.
    host->fWakeEvent = SDL_RegisterEvents(1);
    // TranslateText lives on SDL_TEXTINPUT events, which SDL sends while text input is on.
    SDL_StartTextInput();
    return host;
}

// Runs the remaining tasks first, because they capture this and may hold the teardown of windows
// already unregistered. Whatever slots are left are then destroyed while SDL still runs, and
// SDL_Quit comes last.
SDLHost::~SDLHost()
{
    RunTasks();
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (auto& [id, slot] : fSlots)
        Destroy(*slot);
    fSlots.clear();
    SDL_Quit();
}

// Pushes an empty event so that a waiting SDL_WaitEventTimeout returns. The event carries no data:
// HandleEvent drops it, and PumpOnce then finds the work in fTasks or in the slots. Without a
// registered event type the work waits until PumpOnce's timeout runs out.
void SDLHost::Wake()
{
    if (fWakeEvent == uint32(-1))
        return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = fWakeEvent;
    SDL_PushEvent(&e);
}

void SDLHost::RunOnMain(std::function<void()> task)
{
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        // Queued before the wake-up: the other way round, the main thread could wake, find nothing
        // to do and go back to waiting with the task left in the queue.
        fTasks.push_back(std::move(task));
    }
    Wake();
}

bool SDLHost::RunOnMainAndWait(std::function<void()> task, int64 timeout)
{
    // The main thread is the one that runs the queue, so waiting here would hold up the very task
    // waited for until the timeout.
    if (std::this_thread::get_id() == fMainThread) {
        task();
        return true;
    }
    // Shared, so that a task that runs after the caller gave up touches
    // nothing of the caller's.
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    RunOnMain([state, task = std::move(task)] {
        task();
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->lock);
    // The finished flag covers both a task that ended before the wait began and a spurious
    // wake-up. False means that time ran out, not that the task was cancelled: it stays queued and
    // may still run later.
    return state->done.wait_for(lock, std::chrono::microseconds(timeout), [&] { return state->finished; });
}

// The text travels in a shared string that outlives a caller who gave up. *text is written on the
// calling thread alone, and is empty after a timeout. When SDL returns no text, the result is an
// empty string with B_OK.
status_t SDLHost::ClipboardText(bool primary, BString* text)
{
    auto result = std::make_shared<std::string>();
    bool ran = RunOnMainAndWait([result, primary] {
        char* got = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
        if (got) {
            *result = got;
            SDL_free(got);
        }
    }, 1000000);
    if (!ran) {
        text->SetTo("");
        return B_TIMED_OUT;
    }
    text->SetTo(result->c_str());
    return B_OK;
}

// Works on a copy, since the task may run after the caller's string is gone; null sets an empty
// text. After B_TIMED_OUT the text can still reach the clipboard later. B_OK says that the task
// ran, not that SDL accepted the text.
status_t SDLHost::SetClipboardText(bool primary, const char* text)
{
    std::string copy(text ? text : "");
    bool ran = RunOnMainAndWait([copy, primary] {
        if (primary)
            SDL_SetPrimarySelectionText(copy.c_str());
        else
            SDL_SetClipboardText(copy.c_str());
    }, 1000000);
    return ran ? B_OK : B_TIMED_OUT;
}

void SDLHost::SetMinimumSize(int32 id, int32 width, int32 height)
{
    RunOnMain([this, id, width, height] {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it == fSlots.end())
            return;
        // Kept in kit pixels even when there is no SDL window yet, as Show applies them once it
        // has one. At scale 2, a minimum of 100 by 0 becomes 200 by 1 screen pixels.
        it->second->minWidth = width;
        it->second->minHeight = height;
        const int32 scale = it->second->scale;
        if (it->second->sdl)
            SDL_SetWindowMinimumSize(it->second->sdl, std::max(1, width * scale), std::max(1, height * scale));
    });
}

// Takes effect at once rather than through the queue, so a Show or SetFrame already queued uses
// the new scale when it runs. The floor of 1 matters because the scale is a divisor throughout
// this code.
void SDLHost::SetScale(int32 id, int32 scale)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (auto it = fSlots.find(id); it != fSlots.end())
        it->second->scale = std::max<int32>(1, scale);
}

int32 SDLHost::ScaleOf(uint32 windowID)
{
    Slot* slot = SlotForSDL(windowID);
    return slot ? slot->scale : 1;
}

void SDLHost::AddPointer(BMessage* message, uint32 windowID, int32 x, int32 y)
{
    const int32 scale = ScaleOf(windowID);
    // Rounds towards minus infinity, where plain division rounds towards zero. At scale 2, 5 gives
    // 2 and -1 gives -1; plain division would turn -1 into 0 and put a pointer just outside the
    // left or top edge inside the window.
    auto down = [scale](int32 v) { return float(v >= 0 ? v / scale : -((-v + scale - 1) / scale)); };
    message->AddPoint("where", BPoint(down(x), down(y)));
    message->AddPoint("pixel_where", BPoint(float(x), float(y)));
}

// Runs tasks in the order they were queued until none is left, including those that a task adds
// meanwhile. Each one is moved out under fLock but called without it, so other threads can queue
// more while it runs.
void SDLHost::RunTasks()
{
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard<std::recursive_mutex> guard(fLock);
            if (fTasks.empty())
                return;
            task = std::move(fTasks.front());
            fTasks.pop_front();
        }
        task();
    }
}

void SDLHost::PumpOnce(int64 timeout)
{
    SDL_Event event;
    // SDL waits in milliseconds. A timeout of 16000 microseconds becomes 16, and 500, which would
    // divide down to 0, becomes 1 so that it still waits. A timeout of 0 just polls.
    bool got = timeout > 0 ? SDL_WaitEventTimeout(&event, int(std::max<int64>(1, timeout / 1000))) != 0
                           : SDL_PollEvent(&event) != 0;
    if (got) {
        HandleEvent(event);
        while (SDL_PollEvent(&event))
            HandleEvent(event);
    }
    // Done even when no event came, so queued work does not depend on the wake-up event. Tasks go
    // before frames, so a window that a task has just created can present its frame in the same
    // round.
    RunTasks();
    PresentPending();
}

// Adds a slot without an SDL window; Show creates that later. Ids count up from 1 and are not
// handed out again, so a late task for an unregistered window finds no slot rather than someone
// else's.
int32 SDLHost::Register(BLooper* window, bool resizable)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    int32 id = fNextId++;
    auto slot = std::make_unique<Slot>();
    slot->window = window;
    slot->resizable = resizable;
    fSlots.emplace(id, std::move(slot));
    return id;
}

// Works in two steps: the looper is detached at once under fLock, and the SDL window is destroyed
// later by a task, because that has to happen on the main thread. An unknown id is ignored.
void SDLHost::Unregister(int32 id)
{
    {
        // From here on nothing is posted to the window, which may go away.
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it == fSlots.end())
            return;
        it->second->window = nullptr;
    }
    RunOnMain([this, id] {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it == fSlots.end())
            return;
        Destroy(*it->second);
        fSlots.erase(it);
    });
    // On the main thread the queue is run right away, so the window is gone from the screen on
    // return. Tasks queued earlier, for other windows too, run with it.
    if (std::this_thread::get_id() == fMainThread)
        RunTasks();
}

// Creates the SDL window on the first call and reuses it afterwards, so title and frame count just
// for that first call. If creation fails, slot.sdl stays null and a later Show tries again.
void SDLHost::Show(int32 id, const char* title, BRect frame)
{
    std::string text(title ? title : "");
    RunOnMain([this, id, text, frame] {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it == fSlots.end())
            return;
        Slot& slot = *it->second;
        const int s = slot.scale;
        // A BRect includes both its edges, so its width is one less than its number of pixels. A
        // rect from 0 to 99 has Width() 99; 99 + 1.5 cuts to 100 pixels, or 200 on the screen at
        // scale 2. The extra half rounds to the nearest pixel.
        int w = int(frame.Width() + 1.5f) * s, h = int(frame.Height() + 1.5f) * s;
        if (!slot.sdl) {
            // Starts hidden, so the renderer is in place before the window appears.
            Uint32 flags = SDL_WINDOW_HIDDEN | (slot.resizable ? SDL_WINDOW_RESIZABLE : 0);
            slot.sdl = SDL_CreateWindow(text.c_str(), int(frame.left) * s, int(frame.top) * s, w, h, flags);
            if (!slot.sdl) {
                std::fprintf(stderr, "platform: cannot create a window: %s\n", SDL_GetError());
                return;
            }
            slot.renderer = SDL_CreateRenderer(slot.sdl, -1, 0);
            if (!slot.renderer)
                std::fprintf(stderr, "platform: cannot draw into a window: %s\n", SDL_GetError());
        }
        SDL_ShowWindow(slot.sdl);
        // Size hints set before the window is mapped do not survive mapping.
        if (slot.minWidth > 0 || slot.minHeight > 0)
            SDL_SetWindowMinimumSize(slot.sdl, std::max(1, slot.minWidth * s), std::max(1, slot.minHeight * s));
        SDL_RaiseWindow(slot.sdl);
        // Draws a frame submitted before the window existed, which has waited in the slot, or
        // repeats the last one.
        Present(slot);
    });
}

void SDLHost::Hide(int32 id)
{
    RunOnMain([this, id] {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it != fSlots.end() && it->second->sdl)
            SDL_HideWindow(it->second->sdl);
    });
}

void SDLHost::SetTitle(int32 id, const char* title)
{
    std::string text(title ? title : "");
    RunOnMain([this, id, text] {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it != fSlots.end() && it->second->sdl)
            SDL_SetWindowTitle(it->second->sdl, text.c_str());
    });
}

// Changes size and place separately, and each just when it differs in kit pixels. A window that
// does not exist yet is left alone; its frame comes with Show.
void SDLHost::SetFrame(int32 id, BRect frame)
{
    RunOnMain([this, id, frame] {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it == fSlots.end() || !it->second->sdl)
            return;
        const int s = it->second->scale;
        int w = int(frame.Width() + 1.5f) * s, h = int(frame.Height() + 1.5f) * s;
        int cw = 0, ch = 0;
        // Compared in kit pixels: at scale 2, a window 201 wide already counts as 100, so asking
        // for 100 leaves it alone. Comparing screen pixels would shrink it to 200 while the user
        // drags its edge.
        SDL_GetWindowSize(it->second->sdl, &cw, &ch);
        // A screen window a few pixels past whole kit pixels is that size.
        if (cw / s != w / s || ch / s != h / s)
            SDL_SetWindowSize(it->second->sdl, w, h);
        int cx = 0, cy = 0;
        SDL_GetWindowPosition(it->second->sdl, &cx, &cy);
        if (cx / s != int(frame.left) || cy / s != int(frame.top))
            SDL_SetWindowPosition(it->second->sdl, int(frame.left) * s, int(frame.top) * s);
    });
}

// Copies on the calling thread, so the caller may reuse its bitmap on return. A slot holds one
// pending frame: a newer one replaces a frame not yet presented. Null or invalid bitmaps are
// ignored.
void SDLHost::SubmitFrame(int32 id, const BBitmap* frame)
{
    if (!frame || !frame->IsValid())
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        auto it = fSlots.find(id);
        if (it == fSlots.end())
            return;
        Slot& slot = *it->second;
        int32 w = frame->Width(), h = frame->Height();
        slot.pending.resize(size_t(w) * size_t(h) * 4);
        const auto* src = static_cast<const uint8*>(frame->Bits());
        // Goes row by row because the bitmap's rows may be padded, while the copy is packed at
        // width times 4 bytes, the pitch Present gives SDL.
        for (int32 y = 0; y < h; y++)
            std::memcpy(slot.pending.data() + size_t(y) * size_t(w) * 4, src + ptrdiff_t(y) * frame->BytesPerRow(),
                        size_t(w) * 4);
        slot.pendingWidth = w;
        slot.pendingHeight = h;
        slot.hasPending = true;
    }
    Wake();
}

void SDLHost::PresentPending()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (auto& [id, slot] : fSlots)
        if (slot->hasPending)
            Present(*slot);
}

// Moves a pending frame into the texture, then draws the texture. With nothing pending it repeats
// the last picture, which is what an exposed window needs. Without a renderer it returns early and
// leaves the frame pending for a later Show.
void SDLHost::Present(Slot& slot)
{
    if (!slot.renderer)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        if (slot.hasPending) {
            // The texture is kept between frames and made anew when the frame size changes, since
            // SDL_UpdateTexture fills a texture of fixed size.
            if (!slot.texture || slot.textureWidth != slot.pendingWidth || slot.textureHeight != slot.pendingHeight) {
                if (slot.texture)
                    SDL_DestroyTexture(slot.texture);
                // Memory order blue, green, red, alpha: ARGB8888 on little-endian machines.
                slot.texture = SDL_CreateTexture(slot.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                 slot.pendingWidth, slot.pendingHeight);
                slot.textureWidth = slot.pendingWidth;
                slot.textureHeight = slot.pendingHeight;
            }
            if (slot.texture)
                SDL_UpdateTexture(slot.texture, nullptr, slot.pending.data(), slot.pendingWidth * 4);
            slot.hasPending = false;
        }
    }
    if (!slot.texture)
        return;
    // Drawn one to one from the top left corner, without stretching. Where the window is larger
    // than the frame, as during a resize, the grey of the clear shows.
    SDL_Rect dst{0, 0, slot.textureWidth, slot.textureHeight};
    SDL_SetRenderDrawColor(slot.renderer, 216, 216, 216, 255);
    SDL_RenderClear(slot.renderer);
    SDL_RenderCopy(slot.renderer, slot.texture, nullptr, &dst);
    SDL_RenderPresent(slot.renderer);
}

// Releases from the inside out: the texture belongs to the renderer, and the renderer to the
// window. The pointers are cleared so that a second call does nothing.
void SDLHost::Destroy(Slot& slot)
{
    if (slot.texture)
        SDL_DestroyTexture(slot.texture);
    if (slot.renderer)
        SDL_DestroyRenderer(slot.renderer);
    if (slot.sdl)
        SDL_DestroyWindow(slot.sdl);
    slot.texture = nullptr;
    slot.renderer = nullptr;
    slot.sdl = nullptr;
}

// The caller must hold fLock for as long as it uses the result, as the slot dies with its map
// entry. Gives null for an id without a slot, such as that of an event still queued when its
// window was destroyed.
SDLHost::Slot* SDLHost::SlotForSDL(uint32 windowID)
{
    for (auto& [id, slot] : fSlots)
        if (slot->sdl && SDL_GetWindowID(slot->sdl) == windowID)
            return slot.get();
    return nullptr;
}

// Takes ownership of message in every case: it goes on to the looper, or is deleted here when the
// window is unknown or already unregistered. Callers must not touch it afterwards.
void SDLHost::PostToWindow(uint32 windowID, BMessage* message)
{
    std::unique_ptr<BMessage> owned(message);
    Slot* slot = SlotForSDL(windowID);
    if (!slot)
        return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (slot->window)
        slot->window->PostOwnedMessage(owned.release());
}

BRect SDLHost::UsableScreenFrame() const
{
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return BRect();
    // A BRect's right and bottom edges are the last pixels inside, hence the - 1: an area 1920
    // wide at x 0 ends at 1919.
    return BRect(float(usable.x), float(usable.y), float(usable.x + usable.w - 1), float(usable.y + usable.h - 1));
}

void SDLHost::HandleEvent(const SDL_Event& e)
{
    if (e.type == fWakeEvent)
        return;
    // Held across the whole translation, so the slots that the translators look up stay alive.
    // PostToWindow locks it again, which the recursive mutex permits.
    std::lock_guard<std::recursive_mutex> guard(fLock);
    bigtime_t now = system_time();
    switch (e.type) {
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(e, now);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateMouseButton(e, now);
            break;
        case SDL_MOUSEMOTION:
            TranslateMouseMotion(e, now);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(e, now);
            break;
        case SDL_TEXTINPUT:
            TranslateText(e, now);
            break;
        case SDL_MOUSEWHEEL:
            TranslateWheel(e, now);
            break;
        case SDL_DROPBEGIN:
        case SDL_DROPFILE:
        case SDL_DROPCOMPLETE:
        case SDL_DROPTEXT:
            TranslateDrop(e, now);
            break;
        default:
            break;
    }
}

void SDLHost::TranslateWindowEvent(const SDL_Event& e, bigtime_t now)
{
    Slot* slot = SlotForSDL(e.window.windowID);
    switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Asks the window to quit and leaves the SDL window open; it goes away when the window
            // calls Hide or Unregister.
            PostToWindow(e.window.windowID, new BMessage(B_QUIT_REQUESTED));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Whole kit pixels; a screen pixel or so past them stays bare.
            const int32 scale = ScaleOf(e.window.windowID);
            auto* m = new BMessage(B_WINDOW_RESIZED);
            // At scale 2, 301 screen pixels are reported as 150. The floor of 1 keeps a tiny
            // window from reporting a size of 0.
            m->AddInt32("width", std::max<int32>(1, e.window.data1 / scale));
            m->AddInt32("height", std::max<int32>(1, e.window.data2 / scale));
            m->AddInt64("when", now);
            PostToWindow(e.window.windowID, m);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            auto* m = new BMessage(B_WINDOW_ACTIVATED);
            m->AddBool("active", e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            PostToWindow(e.window.windowID, m);
            break;
        }
        case SDL_WINDOWEVENT_MOVED: {
            auto* m = new BMessage(B_WINDOW_MOVED);
            const int32 scale = ScaleOf(e.window.windowID);
            m->AddPoint("where", BPoint(float(e.window.data1 / scale), float(e.window.data2 / scale)));
            m->AddInt64("when", now);
            PostToWindow(e.window.windowID, m);
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            // Redraws at once from the texture, without troubling the window's own thread for a
            // new frame.
            if (slot)
                Present(*slot);
            break;
        default:
            break;
    }
}

void SDLHost::TranslateMouseButton(const SDL_Event& e, bigtime_t now)
{
    // SDL's own button state is already that of the last event it queued: a
    // quick click would arrive as a press of no button, and a release
    // followed by another press as a release with the button still held.
    // Follow the events in their order instead.
    uint32 button = e.button.button >= 1 && e.button.button <= 3 ? Buttons(SDL_BUTTON(e.button.button)) : 0;
    if (e.type == SDL_MOUSEBUTTONDOWN)
        fButtons |= button;
    else
        fButtons &= ~button;
    auto* m = new BMessage(e.type == SDL_MOUSEBUTTONDOWN ? B_MOUSE_DOWN : B_MOUSE_UP);
    AddPointer(m, e.button.windowID, e.button.x, e.button.y);
    m->AddInt32("buttons", int32(fButtons));
    m->AddInt32("modifiers", int32(Modifiers(uint16(SDL_GetModState()))));
    m->AddInt32("clicks", e.button.clicks);
    m->AddInt64("when", now);
    PostToWindow(e.button.windowID, m);
}

void SDLHost::TranslateMouseMotion(const SDL_Event& e, bigtime_t now)
{
    // Motion events carry the full button state, so fButtons is set from it afresh; that also
    // corrects it after a release that no window saw.
    fButtons = Buttons(e.motion.state);
    auto* m = new BMessage(B_MOUSE_MOVED);
    AddPointer(m, e.motion.windowID, e.motion.x, e.motion.y);
    m->AddInt32("buttons", int32(fButtons));
    m->AddInt32("modifiers", int32(Modifiers(uint16(SDL_GetModState()))));
    m->AddInt64("when", now);
    PostToWindow(e.motion.windowID, m);
}

// Posts keys that have a byte of their own, chords, and releases of text keys. A plain 's' goes
// down through TranslateText and comes up through here; Ctrl+S does both here. Modifiers come from
// the event itself, so they are those of the keystroke.
void SDLHost::TranslateKey(const SDL_Event& e, bigtime_t now)
{
    uint32 modifiers = Modifiers(e.key.keysym.mod);
    SDL_Keycode sym = e.key.keysym.sym;
    char byte = KeyByte(sym);
    int32 key = int32(e.key.keysym.scancode);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        byte = char(B_FUNCTION_KEY);
        // The function keys share one byte and are told apart by "key": F3 gives B_F1_KEY + 2.
        key = B_F1_KEY + int32(sym - SDLK_F1);
    } else if (!byte && Chord(e.key.keysym.mod) && sym > 0x20 && sym < 0x7f) {
        // Ctrl or Alt with a key that has text: SDL sends no text for it, but
        // shortcuts and editing commands need the key. The key's own
        // character, unshifted ('s' for Ctrl+Shift+S).
        byte = char(sym);
    } else if (!byte && e.type == SDL_KEYUP && sym >= 0x20 && sym < 0x7f) {
        // A key with text goes down as SDL_TEXTINPUT, which has no release:
        // whoever watches a key held (to show something while it is down)
        // needs its release all the same, named by its unshifted character.
        byte = char(sym);
    }
    if (!byte)
        return;  // keys with text arrive as SDL_TEXTINPUT
    char bytes[2] = {byte, 0};
    auto* m = new BMessage(e.type == SDL_KEYDOWN ? B_KEY_DOWN : B_KEY_UP);
    m->AddString("bytes", bytes);
    m->AddInt32("key", key);
    m->AddInt32("modifiers", int32(modifiers));
    m->AddInt64("when", now);
    PostToWindow(e.key.windowID, m);
}

void SDLHost::TranslateText(const SDL_Event& e, bigtime_t now)
{
    // A chord's key went out as a key of its own (TranslateKey); X may still
    // give it text ("0" for Ctrl+0).
    if (Chord(uint16(SDL_GetModState())))
        return;
    // One message per character, as if each were a key of its own.
    const char* text = e.text.text;
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length;) {
        // The first byte of a UTF-8 character tells its length: 0xc3, which begins "é", gives 2,
        // so both bytes travel in one message. The min below keeps a sequence cut short from
        // reading past the end.
        size_t n = 1;
        auto c = uint8(text[i]);
        if (c >= 0xf0)
            n = 4;
        else if (c >= 0xe0)
            n = 3;
        else if (c >= 0xc0)
            n = 2;
        n = std::min(n, length - i);
        auto* m = new BMessage(B_KEY_DOWN);
        m->AddString("bytes", std::string(text + i, n).c_str());
        // Text events name no physical key, so "key" is 0 here.
        m->AddInt32("key", 0);
        m->AddInt32("modifiers", int32(Modifiers(uint16(SDL_GetModState()))));
        m->AddInt64("when", now);
        PostToWindow(e.text.windowID, m);
        i += n;
    }
}

void SDLHost::TranslateWheel(const SDL_Event& e, bigtime_t now)
{
    float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
    // With a flipped direction SDL reports the opposite sign, so both axes are turned back first.
    if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
    }
    auto* m = new BMessage(B_MOUSE_WHEEL_CHANGED);
    // SDL counts up as positive; the kit counts towards the user.
    m->AddFloat("be:wheel_delta_x", dx);
    m->AddFloat("be:wheel_delta_y", -dy);
    AddPointer(m, e.wheel.windowID, e.wheel.mouseX, e.wheel.mouseY);
    m->AddInt32("modifiers", int32(Modifiers(uint16(SDL_GetModState()))));
    m->AddInt64("when", now);
    PostToWindow(e.wheel.windowID, m);
}

// Gathers the files of one drop in the slot and posts them as a single message at its end, with
// one "path" per file. Beginning a drop clears what an unfinished one left behind, and a drop
// without files posts nothing.
void SDLHost::TranslateDrop(const SDL_Event& e, bigtime_t now)
{
    switch (e.type) {
        case SDL_DROPBEGIN:
            if (Slot* slot = SlotForSDL(e.drop.windowID))
                slot->dropped.clear();
            break;
        case SDL_DROPFILE: {
            std::string path = e.drop.file ? e.drop.file : "";
            // SDL hands over the string, so it is freed before the checks that may leave early;
            // path already holds a copy.
            SDL_free(e.drop.file);
            Slot* slot = SlotForSDL(e.drop.windowID);
            if (!slot || path.empty())
                break;
            slot->dropped.push_back(path);
            break;
        }
        case SDL_DROPCOMPLETE: {
            Slot* slot = SlotForSDL(e.drop.windowID);
            if (!slot || slot->dropped.empty())
                break;
            auto* m = new BMessage(B_SIMPLE_DATA);
            for (const std::string& path : slot->dropped)
                m->AddString("path", path.c_str());
            m->AddInt64("when", now);
            slot->dropped.clear();
            PostToWindow(e.drop.windowID, m);
            break;
        }
        case SDL_DROPTEXT:
            // Dropped text is not passed on, but its string still has to be freed.
            SDL_free(e.drop.file);
            break;
        default:
            break;
    }
}
