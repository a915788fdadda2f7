#pragma once
// SDLHost: the application's hold on SDL. It alone calls SDL, always on the
// thread that made it (the main thread): it creates, shows and destroys the
// SDL windows, pumps SDL's events and posts them to the windows' loopers as
// input messages, and presents the frames windows hand over.
//
// Frames, sizes and places come and go in the kit's pixels; each window's
// scale (SetScale) turns them into the screen's, and the pointer and the
// window's size back (the pointer's screen pixel rides along as
// "pixel_where").
//
// Windows talk to it from their own threads through the request calls, which
// only queue work (or copy a frame) under a lock and wake the main thread.
// Owned by the BApplication; windows must be gone before it is.

#include <interface/Bitmap.h>
#include <interface/Rect.h>
#include <support/String.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BLooper;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

class SDLHost {
public:
    // Initialises SDL's video; null and *error when it cannot (no display).
    static std::unique_ptr<SDLHost> Create(BString* error);
    ~SDLHost();
    SDLHost(const SDLHost&) = delete;
    SDLHost& operator=(const SDLHost&) = delete;

    // Main thread: waits up to timeout microseconds (0: not at all) for SDL
    // events or a wake-up, then handles everything pending.
    void PumpOnce(int64 timeout);
    // Any thread: makes PumpOnce return soon.
    void Wake();
    // Main thread: the first display's area that windows may take (without
    // panels and docks); an invalid rect when SDL cannot tell.
    BRect UsableScreenFrame() const;

    // Any thread. The window is its looper here: SDL's events are posted to
    // it as input messages.
    int32 Register(BLooper* window, bool resizable);
    void Unregister(int32 id);
    void Show(int32 id, const char* title, BRect frame);
    void Hide(int32 id);
    void SetTitle(int32 id, const char* title);
    void SetFrame(int32 id, BRect frame);
    // Screen pixels per kit pixel of that window (1 unless set); a later
    // SetFrame gives the screen window its size.
    void SetScale(int32 id, int32 scale);
    // Copies the frame's pixels for the next presentation.
    void SubmitFrame(int32 id, const BBitmap* frame);
    // Smallest content size the user may give the window (0: no limit).
    void SetMinimumSize(int32 id, int32 width, int32 height);

    // Any thread: the clipboard (primary: the X primary selection), done on
    // the main thread; another thread waits at most a second for it.
    status_t ClipboardText(bool primary, BString* text);
    status_t SetClipboardText(bool primary, const char* text);

private:
    SDLHost() = default;

    struct Slot {
        BLooper* window = nullptr;  // null once unregistered
        bool resizable = true;
        int32 scale = 1;
        SDL_Window* sdl = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int32 textureWidth = 0;
        int32 textureHeight = 0;
        std::vector<uint8> pending;  // B_RGBA32 rows without padding
        int32 pendingWidth = 0;
        int32 pendingHeight = 0;
        bool hasPending = false;
        int32 minWidth = 0;
        int32 minHeight = 0;
        // Files of a drop under way (between SDL_DROPBEGIN and SDL_DROPCOMPLETE).
        std::vector<std::string> dropped;
    };

    void RunOnMain(std::function<void()> task);
    // Runs task on the main thread and waits for it (at most timeout
    // microseconds from another thread); false when it did not run in time.
    bool RunOnMainAndWait(std::function<void()> task, int64 timeout);
    void RunTasks();
    // Turns an SDL event into the input message its window expects. One
    // translator per kind of event; now is the message's "when".
    void HandleEvent(const SDL_Event& event);
    void TranslateWindowEvent(const SDL_Event& event, bigtime_t now);
    void TranslateMouseButton(const SDL_Event& event, bigtime_t now);
    void TranslateMouseMotion(const SDL_Event& event, bigtime_t now);
    void TranslateKey(const SDL_Event& event, bigtime_t now);
    void TranslateText(const SDL_Event& event, bigtime_t now);
    void TranslateWheel(const SDL_Event& event, bigtime_t now);
    // The drop events: files gathered between its begin and its end.
    void TranslateDrop(const SDL_Event& event, bigtime_t now);
    void PresentPending();
    void Present(Slot& slot);
    void Destroy(Slot& slot);
    Slot* SlotForSDL(uint32 windowID);
    void PostToWindow(uint32 windowID, class BMessage* message);
    // The scale of the window SDL names (1 when unknown).
    int32 ScaleOf(uint32 windowID);
    // A pointer position: the kit pixel under it and its screen pixel.
    void AddPointer(class BMessage* message, uint32 windowID, int32 x, int32 y);

    std::thread::id fMainThread;
    uint32 fWakeEvent = 0;
    // Guards fSlots and fTasks. The main thread holds it while it uses the
    // slots; window threads only for a moment.
    std::recursive_mutex fLock;
    std::map<int32, std::unique_ptr<Slot>> fSlots;
    std::deque<std::function<void()>> fTasks;
    int32 fNextId = 1;
    // The mouse buttons held as of the last mouse event handled (main thread).
    uint32 fButtons = 0;
};
