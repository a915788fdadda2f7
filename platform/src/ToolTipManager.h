#pragma once
// ToolTipManager: a window's tooltips. When the pointer rests on a view
// that has a tooltip text (or inside one whose ancestor has), the text shows
// in a small box near the pointer after a delay; moving off the view, a
// button, a key or the view going away hides it. The box is a view of the
// top view's (added last, so it lies over the others), which the window
// leaves out of its hit testing. Window thread only.

#include <interface/Point.h>
#include <kernel/OS.h>
#include <support/String.h>

class BView;
class ToolTipView;

class ToolTipManager {
public:
    static constexpr bigtime_t kDelay = 600000;

    explicit ToolTipManager(BView* top) : fTop(top) {}

    // The pointer moved without buttons; under is the view the window found
    // there (null: none).
    void PointerMoved(BView* under, BPoint where, bigtime_t now);
    void Hide();
    void ViewGone(const BView* view);
    // When Tick should run next (0: no tooltip waiting).
    bigtime_t Deadline() const { return fDeadline; }
    void Tick(bigtime_t now);
    bool IsTip(const BView* view) const;
    // The text shown now, or null.
    const char* Shown() const;

private:
    BView* fTop;
    ToolTipView* fTip = nullptr;   // owned by fTop once made
    BView* fOwner = nullptr;       // the view whose text waits or shows
    BPoint fWhere;
    bigtime_t fDeadline = 0;
    bool fShowing = false;
    bool fMoving = false;          // the box is being put back on top
};
