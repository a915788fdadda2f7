/*
 * Runs a window as a looper: input and geometry messages enter through DispatchMessage(), which
 * updates the window's state or passes them on to views. Requests to draw gather as due areas in
 * fCanvas; once the message queue is empty, Idle() has Render() draw them from the view tree and
 * hand the result to fBackend, on screen or offscreen. Other threads change the window under its
 * lock, and WakeForUpdate() posts a message so that the window's own thread gets round to drawing.
 * Several methods lock and then call others that lock again, so the lock has to nest.
 */
#include <interface/Window.h>

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/Button.h>
#include <interface/MenuBar.h>
#include <interface/View.h>

#include "MouseRouter.h"
#include "OffscreenBackend.h"
#include "SDLBackend.h"
#include "ShortcutTable.h"
#include "SyncGate.h"
#include "ToolTipManager.h"
#include "WindowCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32 kSyncMessage = B_FOURCC('_', 'S', 'Y', 'N');
constexpr uint32 kUpdateMessage = B_FOURCC('_', 'U', 'P', 'D');

int32 PixelCount(float extent)
{
    return std::max(1, int32(std::floor(extent + 0.5f)) + 1);
}

// The key of a key message: its one byte, or the code point of its character.
uint32 KeyOf(const char* bytes)
{
    auto c = uint8(bytes[0]);
    if (c < 0x80)
        return c;
    uint32 code = 0;
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
    // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 further bytes. For the bytes C3 A9,
    // C3 leaves 3, and (3 << 6) | 0x29 is 0xE9.
    code = c & (0x3f >> extra);
    // Stopping at the terminating zero keeps a cut-off sequence from being read past its end.
    for (int i = 1; i <= extra && bytes[i]; i++)
        code = (code << 6) | (uint8(bytes[i]) & 0x3f);
    return code;
}

}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
    : BLooper(title), fTitle(title ? title : ""), fType(type), fFlags(flags), fFrame(frame),
      fCanvas(std::make_unique<WindowCanvas>()), fShortcuts(std::make_unique<ShortcutTable>()),
      fSync(std::make_unique<SyncGate>())
{
    // An invalid frame shrinks to its left top point, which still counts as one pixel each way.
    if (!fFrame.IsValid())
        fFrame = BRect(fFrame.left, fFrame.top, fFrame.left, fFrame.top);
    // The top view comes first because the tool tips and the mouse router are built on its
    // pointer, and the router needs the tool tips as well.
    fTopView = std::make_unique<BView>(Bounds(), "top view", B_FOLLOW_ALL, B_WILL_DRAW);
    fTopView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    fTopView->AttachTree(this);
    fToolTips = std::make_unique<ToolTipManager>(fTopView.get());
    fMouse = std::make_unique<MouseRouter>(fTopView.get(), fToolTips.get());
    // Without an application, or without a host in it, the window still works but draws offscreen,
    // just as it does when the flag asks for that.
    if (be_app && be_app->Host() && !(flags & B_OFFSCREEN_WINDOW))
        fBackend = std::make_unique<SDLBackend>(be_app->Host(), this, !(flags & B_NOT_RESIZABLE));
    else
        fBackend = std::make_unique<OffscreenBackend>();
    fScale = be_app ? be_app->ScreenScale() : 1;
    fBackend->SetScale(fScale);
    fCanvas->SetDue(Bounds());
    UpdateIdleTimeout();
}

BWindow::~BWindow()
{
    BLooper::Quit();
    fBackend->Hide();
    // The views go while the router, tool tips and shortcuts still exist, since ViewDetached()
    // uses all three.
    fTopView.reset();
    fBackend.reset();
    fSync->ReleaseAll();
}

// Messages.

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (!message)
        return;
    // The cases below are for the window itself; a message meant for another handler must not be
    // taken for window input, whatever its code.
    if (handler && handler != this) {
        BLooper::DispatchMessage(message, handler);
        return;
    }
    switch (message->what) {
        case B_MOUSE_DOWN:
        case B_MOUSE_UP:
        case B_MOUSE_MOVED:
            fMouse->Route(message);
            break;
        case B_KEY_DOWN:
            HandleKey(message, true);
            break;
        case B_KEY_UP:
            HandleKey(message, false);
            break;
        case B_MOUSE_WHEEL_CHANGED:
            HandleWheel(message);
            break;
        case B_WINDOW_MOVED: {
            BPoint where;
            // A report of the position already stored, such as one that follows MoveTo(), does not
            // reach FrameMoved().
            if (message->FindPoint("where", &where) == B_OK && where != fFrame.LeftTop()) {
                fFrame.OffsetTo(where.x, where.y);
                FrameMoved(where);
            }
            break;
        }
        case B_WINDOW_RESIZED:
            // A missing width or height falls back to the present one, so that side keeps its
            // size.
            HandleResize(message->GetInt32("width", PixelCount(fFrame.Width())),
                         message->GetInt32("height", PixelCount(fFrame.Height())));
            break;
        case B_WINDOW_ACTIVATED: {
            bool active = message->GetBool("active", true);
            if (active != fActive) {
                fActive = active;
                WindowActivated(active);
            }
            break;
        }
        case B_PULSE:
            DoPulse();
            break;
        case B_QUIT_REQUESTED:
            if (QuitRequested())
                Quit();
            break;
        case kUpdateMessage:
            break;  // Idle() draws
        case kSyncMessage: {
            // Drawing comes before Done(), so the thread waiting in Sync() is told of a window
            // whose due areas have been handled.
            UpdateIfNeeded();
            int64 id = 0;
            message->FindInt64("id", &id);
            fSync->Done(uint64(id));
            break;
        }
        default:
            BLooper::DispatchMessage(message, handler);
            break;
    }
}

void BWindow::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

bool BWindow::QuitRequested()
{
    // Closing this window then asks the whole application to quit too; the window itself agrees in
    // either case.
    if ((fFlags & B_QUIT_ON_WINDOW_CLOSE) && be_app)
        be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
}

void BWindow::Quit()
{
    // The lock covers only the hiding and is given back before the looper is told to quit.
    Lock();
    fBackend->Hide();
    Unlock();
    BLooper::Quit();
}

void BWindow::FrameResized(float, float) {}
void BWindow::FrameMoved(BPoint) {}

void BWindow::WindowActivated(bool active)
{
    // Visits every view, hidden ones included, each parent before its children. The children are
    // read after the parent's hook has run, so views added by that hook are told as well.
    std::vector<BView*> stack{fTopView.get()};
    while (!stack.empty()) {
        BView* v = stack.back();
        stack.pop_back();
        v->WindowActivated(active);
        for (int32 i = 0; i < v->CountChildren(); i++)
            stack.push_back(v->ChildAt(i));
    }
}

// Input.

void BWindow::HandleKey(BMessage* message, bool down)
{
    // A key is offered in a fixed order: Escape to a running mouse tracking, Control and Command
    // shortcuts, the focus view, and only without a focus view Tab navigation and KeyNotTaken(). A
    // key release skips all but the focus view.
    const char* bytes = nullptr;
    if (message->FindString("bytes", &bytes) != B_OK || !bytes || !*bytes)
        return;
    int32 length = int32(std::strlen(bytes));
    if (down)
        fToolTips->Hide();
    // Escape is used up only if a view really cancelled its tracking; otherwise it goes on like
    // any other key.
    if (down && bytes[0] == B_ESCAPE && !bytes[1] && CancelTracking())
        return;
    // Chords go ahead of the focus view, so a text field cannot swallow them. Shortcuts without
    // Control or Command wait for KeyNotTaken(), so that they do not take typed characters from
    // the focus view.
    if (down && DispatchShortcut(message, true))
        return;
    if (BView* focus = fFocus) {
        if (down)
            focus->KeyDown(bytes, length);
        else
            focus->KeyUp(bytes, length);
        return;
    }
    if (!down)
        return;
    if (bytes[0] == B_TAB)
        NavigateFocus((message->GetInt32("modifiers", 0) & B_SHIFT_KEY) == 0);
    else
        KeyNotTaken(bytes, length);
}

bool BWindow::DispatchShortcut(BMessage* message, bool chords)
{
    const char* bytes = nullptr;
    if (message->what != B_KEY_DOWN || message->FindString("bytes", &bytes) != B_OK || !bytes || !*bytes)
        return false;
    uint32 modifiers = uint32(message->GetInt32("modifiers", 0));
    // Each call handles one kind of key: with chords true, a plain "s" is refused here, and with
    // chords false, Control+S is. HandleKey() and KeyNotTaken() thus never answer for each other's
    // keys.
    if (((modifiers & (B_CONTROL_KEY | B_COMMAND_KEY)) != 0) != chords)
        return false;
    uint32 key = KeyOf(bytes);
    // A typed character already carries its Shift ("+" is Shift+"=" on many
    // keyboards): only chords and key codes count it.
    if (!chords && key > 0x20 && key != 0x7f)
        modifiers &= ~uint32(B_SHIFT_KEY);
    // The menu bar is asked first, so its item wins over a window shortcut with the same key.
    if (fKeyMenuBar && fKeyMenuBar->DispatchShortcut(key, modifiers))
        return true;
    BHandler* target = nullptr;
    const BMessage* shortcut = fShortcuts->Find(key, modifiers, &target);
    if (!shortcut)
        return false;
    // The table's message stays as it is for the next key press; the time goes only into the copy.
    BMessage copy(*shortcut);
    copy.AddInt64("when", system_time());
    // A target that belongs to no looper cannot be posted to, so the window gets the message
    // instead.
    if (target && target->Looper())
        target->Looper()->PostMessage(&copy, target);
    else
        PostMessage(&copy);
    return true;
}

void BWindow::KeyNotTaken(const char* bytes, int32 length)
{
    // A key a default button leaves alone comes back here.
    if (fInKeyNotTaken)
        return;
    fInKeyNotTaken = true;
    // The bytes alone lack the modifiers and the key code, so both are read from the message being
    // handled. Called outside message handling, this finds no shortcut and no F10, but Enter still
    // works.
    BMessage* current = CurrentMessage();
    int32 key = current ? current->GetInt32("key", 0) : 0;
    // The branch is empty because DispatchShortcut() has already done the work; a match only has
    // to keep the key from the menu bar and the default button. A default button that has the
    // focus is passed over, as it was given the key before.
    if (current && DispatchShortcut(current, false)) {
    } else if (uint8(bytes[0]) == B_FUNCTION_KEY && key == B_F10_KEY && fKeyMenuBar) {
        fKeyMenuBar->StartTracking();
    } else if (bytes[0] == B_ENTER && fDefaultButton && static_cast<BView*>(fDefaultButton) != fFocus) {
        fDefaultButton->KeyDown(bytes, length);
    }
    fInKeyNotTaken = false;
}

void BWindow::HandleWheel(BMessage* message)
{
    if (BView* view = fMouse->WheelTarget(message))
        view->MessageReceived(message);
}

bool BWindow::CancelTracking()
{
    Lock();
    BView* holder = fMouse->Holder();
    // The result tells HandleKey() whether Escape was used: false when no view holds the mouse or
    // the holder had nothing to cancel.
    bool cancelled = holder && holder->CancelTracking();
    Unlock();
    return cancelled;
}

BPoint BWindow::MousePosition() const
{
    return fMouse->Position();
}

uint32 BWindow::MouseButtons() const
{
    return fMouse->Buttons();
}

void BWindow::CaptureMouse(BView* view)
{
    fMouse->Capture(view);
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
    Lock();
    // A null message is registered as an empty one, so the key still counts as a shortcut.
    fShortcuts->Add(key, modifiers, message ? message : new BMessage(), target);
    Unlock();
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
    Lock();
    fShortcuts->Remove(key, modifiers);
    Unlock();
}

bool BWindow::HasShortcut(uint32 key, uint32 modifiers) const
{
    // Lock() is not const, so the cast is there only to take the lock; the window's state is not
    // changed.
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    bool has = fShortcuts->Has(key, modifiers);
    self->Unlock();
    return has;
}

void BWindow::SetKeyMenuBar(BMenuBar* bar)
{
    Lock();
    fKeyMenuBar = bar;
    Unlock();
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    Lock();
    fMinWidth = std::max(0.0f, minWidth);
    // The minimum wins over a smaller maximum: limits of 200 and 100 both become 200. This also
    // keeps the bounds in order for the clamps here and in HandleResize().
    fMaxWidth = std::max(fMinWidth, maxWidth);
    fMinHeight = std::max(0.0f, minHeight);
    fMaxHeight = std::max(fMinHeight, maxHeight);
    fBackend->SetMinimumSize(PixelCount(fMinWidth), PixelCount(fMinHeight));
    float w = std::clamp(fFrame.Width(), fMinWidth, fMaxWidth);
    float h = std::clamp(fFrame.Height(), fMinHeight, fMaxHeight);
    // The new limits must be stored by now, because ResizeTo() goes through HandleResize(), which
    // applies them again.
    if (w != fFrame.Width() || h != fFrame.Height())
        ResizeTo(w, h);
    Unlock();
}

const char* BWindow::ShownToolTip() const
{
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    const char* text = fToolTips->Shown();
    self->Unlock();
    return text;
}

void BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    // Each pointer may be null if the caller does not want that value.
    if (minWidth)
        *minWidth = fMinWidth;
    if (maxWidth)
        *maxWidth = fMaxWidth;
    if (minHeight)
        *minHeight = fMinHeight;
    if (maxHeight)
        *maxHeight = fMaxHeight;
    self->Unlock();
}

void BWindow::SetFocus(BView* view)
{
    // fFocus is not set here: MakeFocus() on the view does the change, and null takes the focus
    // from the view that has it.
    if (view)
        view->MakeFocus(true);
    else if (fFocus)
        fFocus->MakeFocus(false);
}

void BWindow::NavigateFocus(bool forward)
{
    std::vector<BView*> order;
    std::vector<BView*> stack{fTopView.get()};
    while (!stack.empty()) {
        BView* v = stack.back();
        stack.pop_back();
        // A hidden view takes its whole subtree out of the focus order.
        if (v->IsHidden())
            continue;
        if (v->AcceptsFocus())
            order.push_back(v);
        // Pushing the children last to first makes the first one come off the stack next, so the
        // order is parent, then children from first to last.
        for (int32 i = v->CountChildren() - 1; i >= 0; i--)
            stack.push_back(v->ChildAt(i));
    }
    if (order.empty())
        return;
    auto at = std::find(order.begin(), order.end(), fFocus);
    size_t next;
    // With no focus, or a focus view not in the list, forward starts at the first view and
    // backward at the last. Otherwise the index wraps: of three views, forward from 2 gives 3 % 3
    // = 0, and backward from 0 gives (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned
    // index from going below zero.
    if (at == order.end())
        next = forward ? 0 : order.size() - 1;
    else if (forward)
        next = (size_t(at - order.begin()) + 1) % order.size();
    else
        next = (size_t(at - order.begin()) + order.size() - 1) % order.size();
    SetFocus(order[next]);
}

void BWindow::SetDefaultButton(BButton* button)
{
    Lock();
    if (button != fDefaultButton) {
        // Both the old and the new button are redrawn, but only if the default really changes.
        if (fDefaultButton)
            fDefaultButton->Invalidate();
        fDefaultButton = button;
        if (button)
            button->Invalidate();
    }
    Unlock();
}

BView* BWindow::DefaultButtonView() const
{
    return fDefaultButton;
}

void BWindow::SetDefaultButtonView(BView* button)
{
    // A view that is not a button becomes null here and so clears the default button.
    SetDefaultButton(dynamic_cast<BButton*>(button));
}

void BWindow::ViewAttached(BView* view)
{
    AddHandler(view);
}

void BWindow::ViewDetached(BView* view)
{
    // Every pointer the window and its helpers keep to the view is dropped here, before the view
    // stops being a handler. A new member that remembers a view has to be cleared here as well.
    if (fFocus == view)
        fFocus = nullptr;
    fMouse->ViewGone(view);
    if (static_cast<BView*>(fDefaultButton) == view)
        fDefaultButton = nullptr;
    if (static_cast<BView*>(fKeyMenuBar) == view)
        fKeyMenuBar = nullptr;
    fToolTips->ViewGone(view);
    fShortcuts->Forget(view);
    RemoveHandler(view);
}

// Pulse.

void BWindow::SetPulseRate(bigtime_t rate)
{
    Lock();
    // A rate of zero or less turns the pulse off. Otherwise the first pulse comes one full period
    // from now.
    fPulseRate = std::max<bigtime_t>(0, rate);
    fNextPulse = fPulseRate > 0 ? system_time() + fPulseRate : 0;
    UpdateIdleTimeout();
    Unlock();
    // A looper already waiting does so with the old timeout; the wake makes it go round and use
    // the new one.
    WakeForUpdate();
}

void BWindow::UpdateIdleTimeout()
{
    // Picks the nearer of the next pulse and the tool tip's deadline. With a rate of 500000, a
    // pulse due in 300000 and a tip in 100000, the wait is 100000; a time already past gives 1000.
    // With neither pending, the timeout is -1.
    bigtime_t now = system_time();
    bigtime_t tip = fToolTips ? fToolTips->Deadline() : 0;
    if (fPulseRate <= 0) {
        SetIdleTimeout(tip > 0 ? std::max<bigtime_t>(1000, tip - now) : -1);
        return;
    }
    bigtime_t wait = fNextPulse - now;
    if (tip > 0)
        wait = std::min(wait, tip - now);
    SetIdleTimeout(std::clamp<bigtime_t>(wait, 1000, fPulseRate));
}

void BWindow::DoPulse()
{
    PulseTree(fTopView.get());
}

void BWindow::PulseTree(BView* view)
{
    // A hidden view keeps the pulse from its children too, even if they ask for it.
    if (view->IsHidden())
        return;
    if (view->Flags() & B_PULSE_NEEDED)
        view->Pulse();
    // Pulse may change the tree: ask for the count each time.
    for (int32 i = 0; i < view->CountChildren(); i++)
        PulseTree(view->ChildAt(i));
}

void BWindow::Idle()
{
    if (fPulseRate > 0) {
        bigtime_t now = system_time();
        if (fNextPulse == 0)
            fNextPulse = now + fPulseRate;
        if (now >= fNextPulse) {
            // The next pulse counts from now, not from the time missed: a window held up for three
            // periods gets one pulse, not three in a row. It is set before DoPulse() runs the
            // views' code.
            fNextPulse = now + fPulseRate;
            DoPulse();
        }
    }
    fToolTips->Tick(system_time());
    // The pulse and the tick may both have moved their deadlines, so the wait is worked out after
    // them.
    UpdateIdleTimeout();
    // Cleared before drawing, so that an area another thread adds during the drawing posts a new
    // wake instead of being left lying.
    fWakePosted.store(false);
    // Draw once the burst of input has been handled.
    if (MessageQueue()->IsEmpty())
        UpdateIfNeeded();
}

// Drawing.

bool BWindow::EnsureFrame()
{
    // The frame is remade only when its size or scale no longer fits. Make() then marks everything
    // due, as the new bitmap holds only the background.
    int32 w = PixelCount(fFrame.Width()), h = PixelCount(fFrame.Height());
    if (fCanvas->Fits(w, h, fScale))
        return fCanvas->IsValid();
    return fCanvas->Make(w, h, fScale, fTopView->ViewColor(), Bounds());
}

void BWindow::SetScreenScale(int32 scale)
{
    scale = std::clamp<int32>(scale, 1, 4);
    Lock();
    if (scale != fScale) {
        fScale = scale;
        fBackend->SetScale(scale);
        // The frame is the same in kit pixels but takes up another number of screen pixels, so the
        // backend gets it again after the scale. The canvas follows at the next EnsureFrame(),
        // where Fits() fails.
        fBackend->SetFrame(fFrame);
        fCanvas->SetDue(Bounds());
    }
    Unlock();
    WakeForUpdate();
}

int32 BWindow::ScreenScale() const
{
    return fScale;
}

BBitmap* BWindow::DrawTarget()
{
    return EnsureFrame() ? fCanvas->Frame() : nullptr;
}

void BWindow::InvalidateRect(BRect rect)
{
    rect = rect & Bounds();
    // An area wholly outside the window leaves nothing to draw and wakes no one.
    if (!rect.IsValid())
        return;
    fCanvas->AddDue(rect);
    WakeForUpdate();
}

void BWindow::DrawnOutsideUpdate(BRect windowRect)
{
    // These pixels are in the frame already, so they are only noted for presenting and not made
    // due, which would draw them again.
    fCanvas->AddDrawn(windowRect);
    WakeForUpdate();
}

void BWindow::WakeForUpdate()
{
    // The window's own thread reaches Idle() after the current message without help, and a looper
    // not yet running is woken by Show() after it starts.
    if (IsLooperThread() || !IsRunning())
        return;
    // Only the first caller since the last Idle() posts: a hundred invalidations in a row put one
    // message in the queue.
    if (!fWakePosted.exchange(true))
        PostMessage(kUpdateMessage);
}

bool BWindow::NeedsUpdate() const
{
    return fCanvas->IsDue();
}

void BWindow::UpdateIfNeeded()
{
    Lock();
    Render();
    Unlock();
}

void BWindow::Render()
{
    if (!EnsureFrame())
        return;
    fCanvas->DrawDue(fTopView.get(), Bounds());
    // A hidden window is still drawn into its frame, but what was drawn stays noted as unpresented
    // until a later Render() finds it shown.
    if (!IsHidden())
        fCanvas->Present(fBackend.get());
}

// The view tree.

void BWindow::AddChild(BView* child, BView* before)
{
    Lock();
    fTopView->AddChild(child, before);
    Unlock();
}

bool BWindow::RemoveChild(BView* child)
{
    Lock();
    bool removed = fTopView->RemoveChild(child);
    Unlock();
    return removed;
}

// The tree changes in the window's thread; other threads read it under the
// window's lock, as they would change it.
int32 BWindow::CountChildren() const
{
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    int32 count = fTopView->CountChildren();
    self->Unlock();
    return count;
}

BView* BWindow::ChildAt(int32 index) const
{
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    BView* child = fTopView->ChildAt(index);
    self->Unlock();
    return child;
}

BView* BWindow::FindView(const char* name) const
{
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    BView* found = fTopView->FindView(name);
    self->Unlock();
    return found;
}

// Showing and geometry.

void BWindow::Show()
{
    Lock();
    fShowLevel--;
    // Calls to Hide() and Show() nest: after two Hide() calls the first Show() only goes from 2 to
    // 1, and the second brings the window back.
    if (fShowLevel == 0) {
        fBackend->Show(Title(), fFrame);
        fCanvas->SetDue(Bounds());
    }
    // The first Show() also starts the looper, after the lock has been released.
    bool start = !IsRunning();
    Unlock();
    if (start)
        Run();
    WakeForUpdate();
}

void BWindow::Hide()
{
    Lock();
    fShowLevel++;
    // Only the step from shown to hidden reaches the backend; further calls just count.
    if (fShowLevel == 1)
        fBackend->Hide();
    Unlock();
}

bool BWindow::IsHidden() const
{
    return fShowLevel > 0;
}

bool BWindow::IsOffscreen() const
{
    return fBackend->IsOffscreen();
}

BRect BWindow::Frame() const
{
    // Resizing changes the frame in the window's thread.
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    BRect frame = fFrame;
    self->Unlock();
    return frame;
}

BRect BWindow::Bounds() const
{
    BRect frame = Frame();
    // The same size with its origin at 0, 0: a frame from 100, 100 to 199, 149 gives 0, 0 to 99,
    // 49, which is 100 by 50 pixels.
    return BRect(0, 0, frame.Width(), frame.Height());
}

void BWindow::HandleResize(int32 width, int32 height)
{
    width = std::clamp(width, PixelCount(fMinWidth), PixelCount(fMaxWidth));
    height = std::clamp(height, PixelCount(fMinHeight), PixelCount(fMaxHeight));
    // An unchanged size stops here, so a backend that reports back a size set by ResizeTo() causes
    // no second layout or FrameResized().
    if (width == PixelCount(fFrame.Width()) && height == PixelCount(fFrame.Height()))
        return;
    // Turns the pixel count back into an inclusive edge: 100 pixels from left 10 end at 109.
    fFrame.right = fFrame.left + float(width - 1);
    fFrame.bottom = fFrame.top + float(height - 1);
    fTopView->ResizeTo(fFrame.Width(), fFrame.Height());
    EnsureFrame();
    fCanvas->SetDue(Bounds());
    // The hook runs last, when the views, the canvas and the frame all have the new size.
    FrameResized(fFrame.Width(), fFrame.Height());
}

void BWindow::ResizeTo(float width, float height)
{
    Lock();
    HandleResize(PixelCount(width), PixelCount(height));
    // The backend gets fFrame, not the arguments, because HandleResize() may have limited the
    // size.
    fBackend->SetFrame(fFrame);
    Unlock();
    WakeForUpdate();
}

void BWindow::ResizeBy(float dw, float dh)
{
    Lock();
    // The lock is held from reading the size to setting it, so two threads that each add 10
    // together add 20.
    ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh);
    Unlock();
}

void BWindow::MoveTo(BPoint where)
{
    Lock();
    fFrame.OffsetTo(where.x, where.y);
    fBackend->SetFrame(fFrame);
    Unlock();
}

void BWindow::SetTitle(const char* title)
{
    Lock();
    fTitle = title ? title : "";
    SetName(fTitle.String());
    fBackend->SetTitle(fTitle.String());
    Unlock();
}

// Synchronising, frames and injected input.

status_t BWindow::Sync(bigtime_t timeout)
{
    // The window's thread would wait here for a message only it can handle, so it draws at once
    // instead.
    if (IsLooperThread()) {
        UpdateIfNeeded();
        return B_OK;
    }
    if (!IsRunning())
        return B_NO_INIT;
    uint64 id = fSync->Take();
    auto* m = new BMessage(kSyncMessage);
    m->AddInt64("id", int64(id));
    PostOwnedMessage(m);
    // The wait is also given a check on the looper, since a window that has stopped will not
    // answer the message.
    return fSync->Wait(id, timeout, [this] { return IsRunning(); });
}

const BBitmap* BWindow::DrawnFrame()
{
    // A running window draws nothing here and only makes sure the frame has the right size, so a
    // caller that needs the latest contents calls Sync() first.
    if (!IsRunning())
        Render();  // no thread to draw: draw here
    else
        EnsureFrame();
    return fCanvas->IsValid() ? fCanvas->Frame() : nullptr;
}
