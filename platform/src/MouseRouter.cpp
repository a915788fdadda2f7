/*
 * Turns window mouse messages into MouseDown, MouseUp and MouseMoved calls in the target view's
 * own coordinates. Route stores the position and buttons before it picks a handler, so the
 * handlers already see the new button state. A captured view takes precedence; otherwise the
 * target is looked up from the top view downwards.
 */
#include "MouseRouter.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include "ToolTipManager.h"

void MouseRouter::Route(BMessage* message)
{
    BPoint where = fPosition;
    message->FindPoint("where", &where);
    fPosition = where;
    fButtons = uint32(message->GetInt32("buttons", 0));
    switch (message->what) {
        case B_MOUSE_DOWN:
            Down(where);
            break;
        case B_MOUSE_UP:
            Up(where);
            break;
        case B_MOUSE_MOVED:
            Moved(where);
            break;
    }
}

BView* MouseRouter::WheelTarget(BMessage* message) const
{
    BPoint where = fPosition;
    message->FindPoint("where", &where);
    return fCapture ? fCapture : ViewAt(fTop, where);
}

void MouseRouter::ViewGone(const BView* view)
{
    if (fCapture == view)
        fCapture = nullptr;
    if (fUnder == view)
        fUnder = nullptr;
}

BView* MouseRouter::ViewAt(BView* view, BPoint where) const
{
    if (view->IsHidden() || !view->VisibleInWindow().Contains(where) || fToolTips->IsTip(view))
        return nullptr;
    // Later children are tried first, so among overlapping siblings the last one wins. A view
    // ruled out above takes its whole subtree with it.
    for (int32 i = view->CountChildren() - 1; i >= 0; i--)
        if (BView* hit = ViewAt(view->ChildAt(i), where))
            return hit;
    return view;
}

void MouseRouter::Down(BPoint where)
{
    fToolTips->Hide();
    BView* view = fCapture ? fCapture : ViewAt(fTop, where);
    if (!view)
        return;
    // Set before the hook runs, so a ViewGone called during MouseDown can clear it for good.
    fCapture = view;
    view->MouseDown(view->ConvertFromWindow(where));
}

void MouseRouter::Up(BPoint where)
{
    BView* view = fCapture ? fCapture : ViewAt(fTop, where);
    // The target was picked above, so the holder still gets the last release. With another button
    // down the capture stays.
    if (fButtons == 0)
        fCapture = nullptr;
    if (view)
        view->MouseUp(view->ConvertFromWindow(where));
}

void MouseRouter::Moved(BPoint where)
{
    if (fCapture || fButtons != 0)
        fToolTips->Hide();
    else
        fToolTips->PointerMoved(ViewAt(fTop, where), where, system_time());
    // Returning here leaves fUnder alone, so entered and exited transits wait until the first move
    // after the capture ends.
    if (fCapture) {
        BView* view = fCapture;
        BPoint p = view->ConvertFromWindow(where);
        view->MouseMoved(p, view->Bounds().Contains(p) ? B_INSIDE_VIEW : B_OUTSIDE_VIEW, nullptr);
        return;
    }
    BView* view = ViewAt(fTop, where);
    if (view != fUnder) {
        if (BView* old = fUnder) {
            fUnder = nullptr;
            old->MouseMoved(old->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
        }
        fUnder = view;
        if (view)
            view->MouseMoved(view->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
    } else if (view) {
        view->MouseMoved(view->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
    }
}
