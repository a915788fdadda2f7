#pragma once
// ViewHost: what a view may reach of the window that holds it, and nothing
// more: the looper its handlers join, the keyboard focus and the default
// button, mouse capture, invalidation, and the bitmap its drawing lands in.
//
// BWindow implements it (privately). An attached view keeps only this
// pointer, so views, controls and sliders are written without the window's
// insides, and the window can change them freely. All coordinates are the
// window's.
//
// Threads: called in the window's thread, or by a thread that holds the
// window's lock, as every use of an attached view is.

#include <interface/Point.h>
#include <interface/Rect.h>
#include <support/SupportDefs.h>

class BBitmap;
class BMessage;
class BView;
class BWindow;

class B_EXPORT ViewHost {
public:
    // The window, as BView::Window() hands it out.
    virtual BWindow* HostWindow() const = 0;
    // The message being dispatched now (an input event), or null.
    virtual BMessage* DispatchedMessage() const = 0;

    // A view joined the host (its handler joins the window's looper), or is
    // leaving it: then the host forgets it as focus, capture, hovered view and
    // default button, and removes its handler.
    virtual void ViewAttached(BView* view) = 0;
    virtual void ViewDetached(BView* view) = 0;

    // The view that gets the keys, or null. SetFocusView only records it;
    // telling the views is BView::MakeFocus's part.
    virtual BView* FocusView() const = 0;
    virtual void SetFocusView(BView* view) = 0;
    // Gives the focus to the next (previous) shown view that accepts it.
    virtual void NavigateFocus(bool forward) = 0;
    // A key down the focus view left alone (BView::KeyDown's default): the
    // host offers it to the default button and its shortcuts.
    virtual void KeyNotTaken(const char* bytes, int32 length) = 0;
    // The button that gets Enter when no view has the focus, or null.
    virtual BView* DefaultButtonView() const = 0;
    virtual void SetDefaultButtonView(BView* button) = 0;

    // The pointer and the buttons held, as the host last saw them.
    virtual BPoint MousePosition() const = 0;
    virtual uint32 MouseButtons() const = 0;
    // Mouse events go to view until the buttons are released.
    virtual void CaptureMouse(BView* view) = 0;

    // Screen pixels per kit pixel in the bitmap below (see BView).
    virtual int32 ScreenScale() const = 0;
    // Asks for that area to be redrawn soon.
    virtual void InvalidateRect(BRect rect) = 0;
    // The bitmap attached views draw into, or null when there is none; it
    // has ScreenScale() of its pixels for each kit pixel.
    virtual BBitmap* DrawTarget() = 0;
    // A view drew into the target outside an update: rect must be shown.
    virtual void DrawnOutsideUpdate(BRect rect) = 0;

protected:
    virtual ~ViewHost();
};
