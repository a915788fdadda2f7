#pragma once
// BWindow: a looper with its own thread that owns a tree of views, turns input
// events into the views' hooks, calls Pulse on the views that ask for it and
// redraws what was invalidated, all in that thread.
//
// Views draw into the window's frame, a B_RGBA32 bitmap the size of the
// window in screen pixels. The window draws at a scale (ScreenScale(),
// screen pixels per kit pixel, the application's unless set): frames,
// sizes, places and the pointer are the kit's pixels everywhere, and only
// the frame and the backend count screen pixels. Where the frame goes
// depends on the backend the window was made with: an SDL window (when a
// BApplication owns SDL, see Application.h), or nowhere (offscreen, when
// there is no such application). Views reach the
// window only through ViewHost, which the window implements.
//
// The test driver (CopyFrame, SaveFrame, Inject*) is declared here but lives
// in the platform_testing library, not in libplatform.so: tests and tools
// that read frames back or inject input link that library. Injected events
// are posted to the window's queue as the same messages a real window gets,
// so they run in the window's thread like real ones.
//
// Input messages (posted to the window, handled in DispatchMessage):
//   B_MOUSE_DOWN / B_MOUSE_UP / B_MOUSE_MOVED: "where" (BPoint, window
//     coordinates: the kit pixel under the pointer), "buttons" (int32),
//     "modifiers" (int32), "clicks" (int32), "when" (int64); from a screen,
//     also "pixel_where" (BPoint, the screen pixel of the frame under the
//     pointer, finer than "where" at a scale above 1)
//   B_KEY_DOWN / B_KEY_UP: "bytes" (string, UTF-8 of one key), "key" (int32),
//     "modifiers" (int32), "when" (int64). With Ctrl or Alt held a key that
//     has text comes as its own unshifted character ("s" for Ctrl+Shift+S).
//     Escape while a view holds the mouse with a button down goes to that
//     view's CancelTracking before anything else. A key down goes first to
//     a shortcut with Ctrl or Alt (the key menu bar's items, then
//     AddShortcut's), else to the focus view; a key the focus view leaves
//     to BView (or any key without a focus view) goes to
//     Tab navigation, F10 (opens the key menu bar), the default button
//     (Enter) and the shortcuts without Ctrl or Alt (for a character, Shift
//     is part of it and not compared).
//   B_WINDOW_RESIZED: "width", "height" (int32, in kit pixels)
//   B_WINDOW_ACTIVATED: "active" (bool)
//   B_WINDOW_MOVED: "where" (BPoint, screen): the frame moves, FrameMoved()
//   B_MOUSE_WHEEL_CHANGED: to the view under "where" (or the one holding the
//     mouse; "pixel_where" as for the mouse), through MessageReceived; a view that leaves it to BView passes
//     it to its parent
//   B_SIMPLE_DATA: files dropped on the window ("path", one per file); for
//     the window's MessageReceived
//   B_PULSE: calls Pulse on the views with B_PULSE_NEEDED now
//   B_QUIT_REQUESTED: QuitRequested(), then Quit() when it agrees
//
// Ownership: the window owns its views (deleting the window deletes them) and
// its frame. Whoever makes a window deletes it, after Quit() or instead of it
// (the destructor stops the thread first). Quit() does not delete the window.
//
// Threads: the window's own thread runs the hooks. Other threads Lock() the
// window before touching it or its views (the public calls here lock by
// themselves); PostMessage, Inject*, Sync, CopyFrame and SaveFrame are safe
// from any thread.

#include <app/Looper.h>
#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>
#include <interface/ViewHost.h>
#include <kernel/OS.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class BBitmap;
class BButton;
class BMenuBar;
class BView;
class MouseRouter;
class ShortcutTable;
class SyncGate;
class ToolTipManager;
class WindowBackend;
class WindowCanvas;

enum window_type : uint32 {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

// Window flags.
enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    // Closing the window asks the application to quit.
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
    // Offscreen even when an application owns SDL.
    B_OFFSCREEN_WINDOW = 0x40000000,
};

constexpr uint32 B_CURRENT_WORKSPACE = 0;
constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

class B_EXPORT BWindow : public BLooper, private ViewHost {
public:
    // frame: where the window's content goes on the screen; its size is the
    // window's (inclusive edges: (0, 0, 199, 99) is 200 x 100 pixels).
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // Looper.
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    // The default agrees; with B_QUIT_ON_WINDOW_CLOSE it also posts
    // B_QUIT_REQUESTED to be_app.
    bool QuitRequested() override;
    // Hides the window and ends its thread (see BLooper::Quit).
    void Quit() override;

    // Window hooks, in the window's thread.
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WindowActivated(bool active);
    // After the user (or the window manager) moved the window; the content's
    // new left-top on the screen.
    virtual void FrameMoved(BPoint newPosition);

    // Keyboard shortcuts (see the class comment): key is a character
    // (compared without case) or a key code byte; of the modifiers Shift,
    // Ctrl (B_CONTROL_KEY) and Alt (B_COMMAND_KEY) count. The window owns
    // message and posts a copy to target (null: the window) each time.
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target = nullptr);
    void RemoveShortcut(uint32 key, uint32 modifiers);
    bool HasShortcut(uint32 key, uint32 modifiers) const;
    // The menu bar whose items' shortcuts the window honours; a menu bar
    // makes itself the key menu bar when it is attached and there is none.
    void SetKeyMenuBar(BMenuBar* bar);
    BMenuBar* KeyMenuBar() const { return fKeyMenuBar; }

    // The sizes the window may take (content, inclusive edges as for
    // ResizeTo); the user cannot make it smaller than the minimum either.
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;

    // Screen pixels per kit pixel (whole numbers from 1 to 4): the frame is
    // drawn that much larger, and the screen window is that much larger
    // than Frame() says. Set before Show() for the window to open at its
    // size; a change redraws everything.
    void SetScreenScale(int32 scale);
    int32 ScreenScale() const override;

    // Escape's first part: the view holding the mouse with a button down
    // cancels its drag (BView::CancelTracking). True when it did.
    bool CancelTracking();

    // The tooltip text shown now (see BView::SetToolTip), or null.
    const char* ShownToolTip() const;

    // The view tree (all views are children of a top view that fills the
    // window and has the panel background colour). Takes ownership of child.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    // The view every other view descends from.
    BView* TopView() const { return fTopView.get(); }

    // Keyboard focus: the view that gets the keys, or null.
    BView* CurrentFocus() const { return fFocus; }
    // The button that gets Enter when no view has the focus, or null.
    void SetDefaultButton(BButton* button);
    BButton* DefaultButton() const { return fDefaultButton; }

    // Starts the thread the first time, and shows the window.
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;
    bool IsActive() const { return fActive; }
    bool IsOffscreen() const;

    BRect Frame() const;
    BRect Bounds() const;
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    void MoveTo(BPoint where);
    const char* Title() const { return fTitle.String(); }
    void SetTitle(const char* title);
    window_type Type() const { return fType; }
    uint32 Flags() const { return fFlags; }

    // How often views with B_PULSE_NEEDED get Pulse(); 0 stops the pulse (a
    // posted B_PULSE still works). The default is 500000 (half a second).
    void SetPulseRate(bigtime_t rate);
    bigtime_t PulseRate() const { return fPulseRate; }

    // Redraws what was invalidated, now (in the calling thread, which holds
    // the window's lock).
    void UpdateIfNeeded();
    bool NeedsUpdate() const;

    // Waits until the window's thread has handled every message posted
    // before the call and redrawn what they invalidated. B_TIMED_OUT after
    // timeout microseconds; B_NO_INIT when the thread is not running. From
    // the window's own thread it only redraws.
    status_t Sync(bigtime_t timeout = 30000000);

    // Test driver (platform_testing, see the class comment).
    //
    // A copy of the window's frame as it was last drawn (B_RGBA32). The
    // caller owns it. Call Sync() first to see the effect of earlier events.
    BBitmap* CopyFrame() const;
    // Saves the frame as PNG (8-bit RGBA). B_IO_ERROR naming no more than
    // the status when the file cannot be written.
    status_t SaveFrame(const char* path) const;

    // Posts an input event as the backend would; where in window coordinates.
    status_t InjectMouseDown(BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON, int32 clicks = 1,
                             uint32 modifiers = 0);
    status_t InjectMouseUp(BPoint where);
    status_t InjectMouseMoved(BPoint where);
    // Down and up at where.
    status_t InjectClick(BPoint where);
    // One key press: bytes is the UTF-8 text or a key code byte.
    // key: the "key" field (for a function key, bytes B_FUNCTION_KEY and
    // key B_F1_KEY...).
    status_t InjectKeyDown(const char* bytes, uint32 modifiers = 0, int32 key = 0);
    // One B_KEY_DOWN for each UTF-8 character of text.
    status_t InjectText(const char* text);
    status_t InjectResize(int32 width, int32 height);
    // The wheel turned by dx, dy notches (dy > 0: towards the user) with the
    // pointer at where.
    status_t InjectWheel(BPoint where, float dx, float dy, uint32 modifiers = 0);
    // Files dropped on the window.
    status_t InjectDrop(const char* const* paths, int32 count);

protected:
    void Idle() override;

private:
    // ViewHost: what the views reach.
    BWindow* HostWindow() const override { return const_cast<BWindow*>(this); }
    BMessage* DispatchedMessage() const override { return CurrentMessage(); }
    void ViewAttached(BView* view) override;
    void ViewDetached(BView* view) override;
    BView* FocusView() const override { return fFocus; }
    void SetFocusView(BView* view) override { fFocus = view; }
    void NavigateFocus(bool forward) override;
    BView* DefaultButtonView() const override;
    void SetDefaultButtonView(BView* button) override;
    BPoint MousePosition() const override;
    uint32 MouseButtons() const override;
    void CaptureMouse(BView* view) override;
    void InvalidateRect(BRect rect) override;
    BBitmap* DrawTarget() override;
    void DrawnOutsideUpdate(BRect windowRect) override;

    // The frame as last drawn, after drawing what is due when no thread
    // draws it; null when there is none. Called with the lock held (the
    // test driver's CopyFrame).
    const BBitmap* DrawnFrame();

    void HandleKey(BMessage* message, bool down);
    void HandleWheel(BMessage* message);
    // Shortcuts with Ctrl or Alt (chords), or without; true when one ran.
    bool DispatchShortcut(BMessage* message, bool chords);
    void KeyNotTaken(const char* bytes, int32 length) override;
    void HandleResize(int32 width, int32 height);
    void DoPulse();
    void PulseTree(BView* view);
    // Draws what is due and presents it (the canvas does both).
    void Render();
    void SetFocus(BView* view);
    void UpdateIdleTimeout();
    bool EnsureFrame();
    // Wakes the loop when a thread other than the window's asked for drawing.
    void WakeForUpdate();

    BString fTitle;
    window_type fType;
    uint32 fFlags;
    BRect fFrame;
    std::unique_ptr<BView> fTopView;
    std::unique_ptr<WindowCanvas> fCanvas;  // the frame and what is due in it
    std::unique_ptr<WindowBackend> fBackend;
    int32 fScale = 1;
    BView* fFocus = nullptr;
    BButton* fDefaultButton = nullptr;
    BMenuBar* fKeyMenuBar = nullptr;
    std::unique_ptr<ShortcutTable> fShortcuts;
    std::unique_ptr<ToolTipManager> fToolTips;
    // Where the mouse events go: the pointer, the view holding the mouse.
    std::unique_ptr<MouseRouter> fMouse;
    bool fInKeyNotTaken = false;
    float fMinWidth = 0, fMaxWidth = 1e6f, fMinHeight = 0, fMaxHeight = 1e6f;
    bigtime_t fPulseRate = 500000;
    bigtime_t fNextPulse = 0;
    int32 fShowLevel = 1;            // shown when <= 0
    bool fActive = false;
    std::atomic<bool> fWakePosted{false};
    // Buttons held by injected events, as of the last one posted.
    std::atomic<uint32> fInjectedButtons{0};
    // Sync(): the tickets of the callers that wait for the thread.
    std::unique_ptr<SyncGate> fSync;
};
