#pragma once
// MenuPopup: the open menu of a menu bar. It covers the whole window, so
// that it sees the clicks outside the menu (which close it), and draws only
// the menu's box. The window's top view owns it; it and its bar forget each
// other when either goes.

#include <interface/View.h>

class BMenu;
class BMenuBar;

class MenuPopup : public BView {
public:
    // box: where the menu goes, in window coordinates.
    MenuPopup(BMenuBar* bar, BMenu* menu, BRect windowBounds, BRect box);
    ~MenuPopup() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    // The item under where (window coordinates), or -1.
    int32 ItemAt(BPoint where) const;
    BRect ItemFrame(int32 index) const;
    BRect Box() const { return fBox; }
    void Forget() { fBar = nullptr; fMenu = nullptr; }

    static float ItemHeight(const BView* view, bool separator);
    // The size the menu's box needs.
    static BPoint BoxSize(const BView* view, const BMenu* menu);

private:
    BMenuBar* fBar;
    BMenu* fMenu;
    BRect fBox;
    int32 fPressed = -1;
};
