#pragma once
// BMenuBar: the strip of menu titles at the top of a window. Clicking a
// title (or F10, which opens the first) opens its menu below it; while a menu
// is open Up/Down move the highlight over the items that can be chosen,
// Left/Right open the neighbouring menus, Enter or Space chooses, Escape or a
// click outside closes, and the keyboard focus returns to the view that had
// it. A press on a title, a drag to an item and a release there chooses it
// as well.
//
// Attached to a window without a key menu bar, the bar becomes it, so that
// the window honours its items' shortcuts (see BWindow).
//
// The open menu is drawn by a view of the kit's that covers the window while
// the menu is open (it catches the clicks outside); the bar owns its menus.
// Threads: as BView.

#include <interface/Menu.h>
#include <interface/View.h>

#include <memory>
#include <vector>

class MenuPopup;

class B_EXPORT BMenuBar : public BView {
public:
    BMenuBar(BRect frame, const char* name, uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    ~BMenuBar() override;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MakeFocus(bool focus = true) override;
    void GetPreferredSize(float* width, float* height) override;

    // Takes ownership of menu; false when null or in another bar (it stays
    // that bar's).
    bool AddMenu(BMenu* menu, int32 index = -1);
    // Gives ownership back (the menu is closed first).
    BMenu* RemoveMenu(int32 index);
    int32 CountMenus() const { return int32(fMenus.size()); }
    BMenu* MenuAt(int32 index) const;
    BMenu* FindMenu(const char* title) const;
    // The item of any menu with that command, or null.
    BMenuItem* FindItem(uint32 command) const;

    // Opens menu index (closing another); highlight: the first item that can
    // be chosen, as when opened with the keyboard.
    void OpenMenu(int32 index, bool highlight);
    void CloseMenu();
    // F10: the first menu, highlighted.
    void StartTracking();
    // The open menu (-1: none) and its highlighted item (-1: none).
    int32 OpenMenuIndex() const { return fOpen; }
    int32 HighlightedItem() const { return fHighlight; }
    // Where a title is (the bar's coordinates) and where an item of the open
    // menu is (window coordinates); invalid when there is none.
    BRect TitleFrame(int32 index) const;
    BRect ItemFrame(int32 index) const;

    // Kit use (the window): runs the enabled item with that shortcut; true
    // when an item has it (enabled or not).
    bool DispatchShortcut(uint32 key, uint32 modifiers);

private:
    friend class MenuPopup;
    friend class BMenu;

    int32 TitleAt(BPoint where) const;
    void Highlight(int32 item);
    void Step(int32 direction);
    void Choose(int32 item);
    void MenuChanged(BMenu* menu);
    void RestoreFocus();

    std::vector<std::unique_ptr<BMenu>> fMenus;
    int32 fOpen = -1;
    int32 fHighlight = -1;
    MenuPopup* fPopup = nullptr;   // owned by the window's top view while open
    BView* fPreviousFocus = nullptr;
    bool fPressTracking = false;   // a press on a title, not yet released
    bool fOpenedByPress = false;   // this press opened the menu (a second one closes it)
};
