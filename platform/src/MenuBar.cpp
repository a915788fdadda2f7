/*
 * Draws a row of menu titles and runs the open menu through a popup view placed in the window's
 * top view. Mouse and key input lead to OpenMenu, Highlight or Step, and Choose, which closes the
 * menu and invokes the item. fOpen and fHighlight are indexes, with -1 for none, and fPopup is the
 * view showing the open menu. The bar takes the focus while a menu is open and remembers the view
 * that had it, so that CloseMenu can give it back.
 */
#include <interface/MenuBar.h>

#include <app/Message.h>
#include <interface/Window.h>

#include "MenuPopup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFirstTitle = 4;
constexpr float kTitlePad = 8;

bool Choosable(const BMenuItem* item)
{
    return item && !item->IsSeparator() && item->IsEnabled();
}

// Compares addresses and does not dereference view, so the pointer may be to a view that is
// already gone; RestoreFocus depends on this.
bool InTree(const BView* root, const BView* view)
{
    if (root == view)
        return true;
    for (int32 i = 0; i < root->CountChildren(); i++)
        if (InTree(root->ChildAt(i), view))
            return true;
    return false;
}

}  // namespace

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW)
{
    SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
}

BMenuBar::~BMenuBar()
{
    if (MenuPopup* popup = fPopup) {
        fPopup = nullptr;
        popup->Forget();
        if (popup->Window() && popup->Parent()) {
            popup->RemoveSelf();
            delete popup;
        }
    }
    // A menu that changes from here on must not call back into a bar being destroyed.
    for (auto& menu : fMenus)
        menu->fBar = nullptr;
}

void BMenuBar::AttachedToWindow()
{
    // The first bar attached becomes the window's key menu bar; later ones leave it in place.
    if (!Window()->KeyMenuBar())
        Window()->SetKeyMenuBar(this);
    BView::AttachedToWindow();
}

void BMenuBar::DetachedFromWindow()
{
    // Cleared first, so that CloseMenu does not hand the focus to another view while the bar is
    // leaving.
    fPreviousFocus = nullptr;
    CloseMenu();
    BView::DetachedFromWindow();
}

// Menus.

bool BMenuBar::AddMenu(BMenu* menu, int32 index)
{
    if (!menu || menu->fBar)
        return false;
    // fOpen is a position, which an insertion could shift to another menu.
    CloseMenu();
    menu->fBar = this;
    std::unique_ptr<BMenu> owned(menu);
    if (index < 0 || size_t(index) > fMenus.size())
        fMenus.push_back(std::move(owned));
    else
        fMenus.insert(fMenus.begin() + index, std::move(owned));
    Invalidate();
    return true;
}

BMenu* BMenuBar::RemoveMenu(int32 index)
{
    if (index < 0 || size_t(index) >= fMenus.size())
        return nullptr;
    // Closed before the erase, while fOpen still matches the list.
    CloseMenu();
    BMenu* menu = fMenus[size_t(index)].release();
    fMenus.erase(fMenus.begin() + index);
    menu->fBar = nullptr;
    Invalidate();
    return menu;
}

BMenu* BMenuBar::MenuAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fMenus.size())
        return nullptr;
    return fMenus[size_t(index)].get();
}

BMenu* BMenuBar::FindMenu(const char* title) const
{
    for (const auto& menu : fMenus)
        if (title && std::strcmp(menu->Title(), title) == 0)
            return menu.get();
    return nullptr;
}

BMenuItem* BMenuBar::FindItem(uint32 command) const
{
    for (const auto& menu : fMenus)
        if (BMenuItem* item = menu->FindItem(command))
            return item;
    return nullptr;
}

void BMenuBar::MenuChanged(BMenu* menu)
{
    Invalidate();
    // Redraws the popup only when it shows the menu that changed.
    if (fPopup && MenuAt(fOpen) == menu)
        fPopup->Invalidate();
}

// Geometry and drawing.

BRect BMenuBar::TitleFrame(int32 index) const
{
    if (index < 0 || size_t(index) >= fMenus.size())
        return BRect();
    // Titles lie side by side, each its rounded-up text width plus padding on both sides. With
    // widths of 30.2 and 25, the first spans 4 to 50 and the second starts at 51. The bottom row
    // is left out for the line that Draw strokes there.
    float x = kFirstTitle;
    for (int32 i = 0; i < index; i++)
        x += std::ceil(StringWidth(fMenus[size_t(i)]->Title())) + 2 * kTitlePad;
    float w = std::ceil(StringWidth(fMenus[size_t(index)]->Title())) + 2 * kTitlePad;
    return BRect(x, 0, x + w - 1, Bounds().bottom - 1);
}

int32 BMenuBar::TitleAt(BPoint where) const
{
    // The y is capped so that a press on the bottom line still hits the title above it.
    for (int32 i = 0; i < CountMenus(); i++)
        if (TitleFrame(i).Contains(BPoint(where.x, std::min(where.y, Bounds().bottom - 1))))
            return i;
    return -1;
}

BRect BMenuBar::ItemFrame(int32 index) const
{
    return fPopup ? fPopup->ItemFrame(index) : BRect();
}

void BMenuBar::Draw(BRect)
{
    BRect b = Bounds();
    SetHighColor(tint_color(ui_color(B_MENU_BACKGROUND_COLOR), B_DARKEN_2_TINT));
    StrokeLine(BPoint(b.left, b.bottom), BPoint(b.right, b.bottom));
    font_height fh;
    GetFontHeight(&fh);
    for (int32 i = 0; i < CountMenus(); i++) {
        BRect r = TitleFrame(i);
        bool open = i == fOpen;
        if (open) {
            SetHighColor(ui_color(B_MENU_SELECTION_BACKGROUND_COLOR));
            FillRect(r);
        }
        SetHighColor(open ? ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR) : ui_color(B_MENU_ITEM_TEXT_COLOR));
        // Centres the text: with a height of 20, ascent 12 and descent 4, the baseline is at 14
        // and the text covers 2 to 18. Titles start at y 0, so no offset is added.
        float baseline = std::floor((r.Height() + fh.ascent - fh.descent) / 2);
        DrawString(fMenus[size_t(i)]->Title(), BPoint(r.left + kTitlePad, baseline));
    }
}

void BMenuBar::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    if (width) {
        float w = kFirstTitle;
        // Must add up widths as TitleFrame does, or the last title would not fit.
        for (const auto& menu : fMenus)
            w += std::ceil(StringWidth(menu->Title())) + 2 * kTitlePad;
        *width = w;
    }
    if (height)
        *height = std::ceil(fh.ascent + fh.descent + fh.leading) + 8;
}

// Opening and closing.

void BMenuBar::OpenMenu(int32 index, bool highlight)
{
    BWindow* window = Window();
    BMenu* menu = MenuAt(index);
    if (!window || !menu)
        return;
    // When moving from one menu to another, the bar itself has the focus, so fPreviousFocus is
    // kept from the first opening.
    if (fPopup) {
        MenuPopup* old = fPopup;
        // Cleared before the old popup is taken down, so that nothing called meanwhile uses it.
        fPopup = nullptr;
        old->Forget();
        old->RemoveSelf();
        delete old;
    } else {
        BView* focus = window->CurrentFocus();
        fPreviousFocus = focus != this ? focus : nullptr;
    }
    fOpen = index;
    fHighlight = -1;
    BRect bounds = window->TopView()->Bounds();
    BPoint size = MenuPopup::BoxSize(this, menu);
    BRect title = ConvertToWindow(TitleFrame(index));
    BRect box(title.left, ConvertToWindow(Bounds()).bottom + 1, title.left + size.x - 1,
              ConvertToWindow(Bounds()).bottom + size.y);
    // Shifts the box left by its overflow, but not past the window's left edge. In a window of 0
    // to 299, a box of 250 to 369 moves by -70 to 180 to 299.
    if (box.right > bounds.right)
        box.OffsetBy(std::max(bounds.left - box.left, bounds.right - box.right), 0);
    // A menu too tall for the window is cut off at the bottom.
    if (box.bottom > bounds.bottom)
        box.bottom = bounds.bottom;
    BFont font;
    GetFont(&font);
    auto* popup = new MenuPopup(this, menu, bounds, box);
    popup->SetFont(&font);
    fPopup = popup;
    window->TopView()->AddChild(popup);
    // With no highlight set yet, this picks the first item that can be chosen.
    if (highlight)
        Step(1);
    MakeFocus(true);
    Invalidate();
}

// Can be called with no menu open; focus and drawing are then left alone.
void BMenuBar::CloseMenu()
{
    bool wasOpen = fOpen >= 0;
    if (MenuPopup* popup = fPopup) {
        fPopup = nullptr;
        popup->Forget();
        popup->RemoveSelf();
        delete popup;
    }
    // Reset before RestoreFocus: moving the focus away can call MakeFocus(false) on this bar,
    // which would close the menu again if fOpen were still set.
    fOpen = -1;
    fHighlight = -1;
    fPressTracking = false;
    if (wasOpen) {
        RestoreFocus();
        Invalidate();
    }
}

void BMenuBar::StartTracking()
{
    if (CountMenus() > 0)
        OpenMenu(0, true);
}

void BMenuBar::RestoreFocus()
{
    // If the remembered view is gone, the bar just gives up its own focus.
    BView* previous = fPreviousFocus;
    fPreviousFocus = nullptr;
    if (!Window())
        return;
    // The view that had the focus may have gone while the menu was open.
    if (previous && InTree(Window()->TopView(), previous))
        previous->MakeFocus(true);
    else if (IsFocus())
        BView::MakeFocus(false);
}

void BMenuBar::MakeFocus(bool focus)
{
    BView::MakeFocus(focus);
    // Something else took the keys: the menu closes, leaving the focus there.
    if (!focus && fOpen >= 0) {
        fPreviousFocus = nullptr;
        CloseMenu();
    }
}

// An index with no item, or a separator, clears the highlight. A disabled item can be highlighted,
// though Choose refuses it.
void BMenuBar::Highlight(int32 item)
{
    BMenu* menu = MenuAt(fOpen);
    BMenuItem* it = menu ? menu->ItemAt(item) : nullptr;
    if (!it || it->IsSeparator())
        item = -1;
    if (item == fHighlight)
        return;
    fHighlight = item;
    if (fPopup)
        fPopup->Invalidate();
}

// Moves to the next item that can be chosen, wrapping at both ends: of 3 items, 2 goes on to 0,
// and 0 goes back to 2. At most n tries are made, so a menu with nothing to choose keeps its
// highlight.
void BMenuBar::Step(int32 direction)
{
    BMenu* menu = MenuAt(fOpen);
    if (!menu)
        return;
    int32 n = menu->CountItems();
    int32 at = fHighlight;
    for (int32 tries = 0; tries < n; tries++) {
        at = at < 0 ? (direction > 0 ? 0 : n - 1) : (at + direction + n) % n;
        if (Choosable(menu->ItemAt(at))) {
            Highlight(at);
            return;
        }
    }
}

void BMenuBar::Choose(int32 item)
{
    BMenu* menu = MenuAt(fOpen);
    BMenuItem* it = menu ? menu->ItemAt(item) : nullptr;
    if (!Choosable(it))
        return;
    // The item was looked up beforehand because closing resets fOpen. It belongs to the menu, not
    // the popup, so it survives the close.
    CloseMenu();
    it->Invoke();
}

// A disabled item's shortcut does nothing but still returns true, so the key counts as handled.
bool BMenuBar::DispatchShortcut(uint32 key, uint32 modifiers)
{
    for (const auto& menu : fMenus)
        if (BMenuItem* item = menu->FindShortcut(key, modifiers)) {
            if (item->IsEnabled()) {
                CloseMenu();
                item->Invoke();
            }
            return true;
        }
    return false;
}

// Input.

void BMenuBar::MouseDown(BPoint where)
{
    int32 title = TitleAt(where);
    if (title < 0) {
        CloseMenu();
        return;
    }
    // A press on the title of the open menu closes it.
    if (title == fOpen) {
        CloseMenu();
        return;
    }
    OpenMenu(title, false);
    fPressTracking = true;
    // Keeps pointer events coming to the bar when the drag leaves it for the popup.
    SetMouseEventMask(B_POINTER_EVENTS);
}

void BMenuBar::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    if (!fPressTracking || !fPopup) {
        BView::MouseMoved(where, transit, dragMessage);
        return;
    }
    BPoint inWindow = ConvertToWindow(where);
    if (fPopup->Box().Contains(inWindow)) {
        Highlight(fPopup->ItemAt(inWindow));
        return;
    }
    // The Bounds test is needed because TitleAt caps y: a point far below the bar would otherwise
    // match a title.
    int32 title = Bounds().Contains(where) ? TitleAt(where) : -1;
    if (title >= 0 && title != fOpen) {
        OpenMenu(title, false);
        fPressTracking = true;
    }
}

void BMenuBar::MouseUp(BPoint where)
{
    if (!fPressTracking) {
        BView::MouseUp(where);
        return;
    }
    fPressTracking = false;
    // Pressed on a title and released over an item: that item.
    if (fPopup) {
        int32 item = fPopup->ItemAt(ConvertToWindow(where));
        // Released over no item, the menu stays open, so a plain click on a title leaves it
        // showing.
        if (item >= 0)
            Choose(item);
    }
}

void BMenuBar::KeyDown(const char* bytes, int32 numBytes)
{
    BMenu* menu = MenuAt(fOpen);
    if (!menu || !bytes || numBytes < 1) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    int32 n = CountMenus();
    switch (uint8(bytes[0])) {
        case B_UP_ARROW: Step(-1); return;
        case B_DOWN_ARROW: Step(1); return;
        // Wraps around: with 3 menus, left from 0 gives 2.
        case B_LEFT_ARROW: OpenMenu((fOpen + n - 1) % n, true); return;
        case B_RIGHT_ARROW: OpenMenu((fOpen + 1) % n, true); return;
        // From -1, Step starts at the first item, or at the last for B_END.
        case B_HOME: fHighlight = -1; Step(1); return;
        case B_END: fHighlight = -1; Step(-1); return;
        case B_ENTER:
        // With nothing highlighted, Choose(-1) finds no item and the menu stays open.
        case B_SPACE: Choose(fHighlight); return;
        case B_ESCAPE: CloseMenu(); return;
        // Swallowed, so that Tab does not reach the base class while a menu is open.
        case B_TAB: return;
        default: break;
    }
    // A letter: the next item whose label starts with it.
    auto c = uint8(bytes[0]);
    if (numBytes == 1 && std::isalnum(c)) {
        int32 count = menu->CountItems();
        for (int32 step = 1; step <= count; step++) {
            // Starts after the highlight and comes to the highlighted item last: of 4 items with 2
            // highlighted, the order is 3, 0, 1, 2. With none highlighted it starts at 0.
            int32 at = (std::max(fHighlight, int32(-1)) + step + count) % count;
            BMenuItem* item = menu->ItemAt(at);
            if (Choosable(item) && std::tolower(uint8(item->Label()[0])) == std::tolower(c)) {
                Highlight(at);
                return;
            }
        }
    }
}
