#pragma once
// MouseRouter: hands a window's mouse events to its views. It keeps the
// pointer's place and buttons as of the last event, the view that holds the
// mouse (the one pressed in, or one that captured it, until the buttons go
// up) and the view under the pointer, which gets the entered and exited
// transits. The tooltips hear of every move and hide at a press; their box
// is left out of the hit testing. Owned by its BWindow, which owns the views
// and the tooltips; window thread only.

#include <interface/Point.h>
#include <support/SupportDefs.h>

class BMessage;
class BView;
class ToolTipManager;

class MouseRouter {
public:
    MouseRouter(BView* top, ToolTipManager* toolTips) : fTop(top), fToolTips(toolTips) {}

    // A B_MOUSE_DOWN, B_MOUSE_UP or B_MOUSE_MOVED message.
    void Route(BMessage* message);
    // Where a wheel message goes: the view holding the mouse, else the one
    // under its "where" (the pointer's place without one); null: none.
    BView* WheelTarget(BMessage* message) const;

    BPoint Position() const { return fPosition; }
    uint32 Buttons() const { return fButtons; }
    // The view holding the mouse while a button is down (a drag), or null.
    BView* Holder() const { return fButtons ? fCapture : nullptr; }
    // view gets the mouse events until the buttons go up.
    void Capture(BView* view) { fCapture = view; }
    // view leaves the window: it holds nothing any more.
    void ViewGone(const BView* view);

private:
    BView* ViewAt(BView* view, BPoint where) const;
    void Down(BPoint where);
    void Up(BPoint where);
    void Moved(BPoint where);

    BView* fTop;
    ToolTipManager* fToolTips;
    BPoint fPosition;
    uint32 fButtons = 0;
    BView* fUnder = nullptr;    // the view under the pointer
    BView* fCapture = nullptr;  // gets mouse events until the buttons go up
};
