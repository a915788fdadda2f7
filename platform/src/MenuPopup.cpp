/*
 * Draws an open menu over its window and turns mouse events into calls on the menu bar. BoxSize
 * and ItemFrame share ItemHeight, so the measured box, the drawn rows and the hit tests agree. The
 * bar keeps the highlighted item, while the pressed one is kept here between MouseDown and
 * MouseUp. Mouse positions are converted to window coordinates first, because the box is held in
 * those.
 */
#include "MenuPopup.h"

#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMarkRoom = 20;   // left of the labels: the tick
constexpr float kRightPad = 12;
constexpr float kShortcutGap = 28;

}  // namespace

MenuPopup::MenuPopup(BMenuBar* bar, BMenu* menu, BRect windowBounds, BRect box)
    : BView(windowBounds, "menu popup", B_FOLLOW_ALL, B_WILL_DRAW), fBar(bar), fMenu(menu), fBox(box)
{
    // With no background of its own the view leaves the window visible around the box.
    SetViewColor(B_TRANSPARENT_COLOR);
}

MenuPopup::~MenuPopup()
{
    // Keeps the bar from holding a pointer to a deleted view. After Forget there is no bar left to
    // tell.
    if (fBar)
        fBar->fPopup = nullptr;
}

float MenuPopup::ItemHeight(const BView* view, bool separator)
{
    if (separator)
        return 7;
    font_height fh;
    view->GetFontHeight(&fh);
    return std::ceil(fh.ascent + fh.descent + fh.leading) + 6;
}

// Returns the width in x and the height in y. The starting height of 4 is the 2 above the first
// row, where ItemFrame begins, and 2 below the last. Labels 60 wide and shortcuts 40 wide give 20
// + 60 + 28 + 40 + 12 = 160; without shortcuts the sum is 92, raised to 100.
BPoint MenuPopup::BoxSize(const BView* view, const BMenu* menu)
{
    float labels = 0, shortcuts = 0, height = 4;
    for (int32 i = 0; i < menu->CountItems(); i++) {
        BMenuItem* item = menu->ItemAt(i);
        height += ItemHeight(view, item->IsSeparator());
        labels = std::max(labels, view->StringWidth(item->Label()));
        shortcuts = std::max(shortcuts, view->StringWidth(item->ShortcutText().String()));
    }
    float width = kMarkRoom + labels + (shortcuts > 0 ? kShortcutGap + shortcuts : 0) + kRightPad;
    return BPoint(std::ceil(std::max(width, 100.0f)), height);
}

BRect MenuPopup::ItemFrame(int32 index) const
{
    if (!fMenu || index < 0 || index >= fMenu->CountItems())
        return BRect();
    float top = fBox.top + 2;
    for (int32 i = 0; i < index; i++)
        top += ItemHeight(this, fMenu->ItemAt(i)->IsSeparator());
    float h = ItemHeight(this, fMenu->ItemAt(index)->IsSeparator());
    // Edges are inclusive, hence the - 1: a row 20 high starting at 2 ends at 21, and the next
    // starts at 22.
    return BRect(fBox.left + 1, top, fBox.right - 1, top + h - 1);
}

int32 MenuPopup::ItemAt(BPoint where) const
{
    if (!fMenu || !fBox.Contains(where))
        return -1;
    for (int32 i = 0; i < fMenu->CountItems(); i++)
        if (ItemFrame(i).Contains(where))
            return i;
    return -1;
}

void MenuPopup::Draw(BRect)
{
    if (!fMenu || !fBar)
        return;
    SetHighColor(ui_color(B_MENU_BACKGROUND_COLOR));
    FillRect(fBox);
    SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
    StrokeRect(fBox);
    font_height fh;
    GetFontHeight(&fh);
    for (int32 i = 0; i < fMenu->CountItems(); i++) {
        BMenuItem* item = fMenu->ItemAt(i);
        BRect r = ItemFrame(i);
        if (item->IsSeparator()) {
            float y = std::floor(r.top + r.Height() / 2);
            SetHighColor(tint_color(ui_color(B_MENU_BACKGROUND_COLOR), B_DARKEN_2_TINT));
            StrokeLine(BPoint(r.left + 4, y), BPoint(r.right - 4, y));
            continue;
        }
        bool lit = i == fBar->HighlightedItem();
        if (lit) {
            SetHighColor(ui_color(B_MENU_SELECTION_BACKGROUND_COLOR));
            FillRect(r);
        }
        rgb_color text = lit ? ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR) : ui_color(B_MENU_ITEM_TEXT_COLOR);
        // Tested after the highlight, so a disabled item keeps its grey text even when lit.
        if (!item->IsEnabled())
            text = tint_color(ui_color(B_MENU_BACKGROUND_COLOR), B_DARKEN_3_TINT);
        SetHighColor(text);
        // Centres the text by ascent and descent: top 2, Height() 19, ascent 10 and descent 3 give
        // 2 + 26 / 2 = 15.
        float baseline = std::floor(r.top + (r.Height() + fh.ascent - fh.descent) / 2);
        if (item->IsMarked()) {
            float x = r.left + 6, y = baseline - 4;
            StrokeLine(BPoint(x, y), BPoint(x + 3, y + 3));
            StrokeLine(BPoint(x + 3, y + 3), BPoint(x + 9, y - 4));
        }
        DrawString(item->Label(), BPoint(r.left + kMarkRoom, baseline));
        BString shortcut = item->ShortcutText();
        if (shortcut.Length() > 0)
            DrawString(shortcut.String(),
                       BPoint(r.right - kRightPad + 4 - std::ceil(StringWidth(shortcut.String())), baseline));
    }
}

void MenuPopup::MouseDown(BPoint where)
{
    if (!fBar)
        return;
    BPoint inWindow = ConvertToWindow(where);
    if (fBox.Contains(inWindow)) {
        // A press on the box's padding stores -1, so the release after it chooses nothing.
        fPressed = ItemAt(inWindow);
        fBar->Highlight(fPressed);
        return;
    }
    // On the bar: another title opens its menu, the open one closes.
    BPoint onBar = fBar->ConvertFromWindow(inWindow);
    if (fBar->Bounds().Contains(onBar)) {
        int32 title = fBar->TitleAt(onBar);
        if (title >= 0 && title != fBar->OpenMenuIndex()) {
            fBar->OpenMenu(title, false);
            return;
        }
    }
    // Reached from the open menu's own title, from a part of the bar without a title, and from the
    // rest of the window outside the box.
    fBar->CloseMenu();
}

void MenuPopup::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!fBar)
        return;
    BPoint inWindow = ConvertToWindow(where);
    if (fBox.Contains(inWindow)) {
        fBar->Highlight(ItemAt(inWindow));
        return;
    }
    BPoint onBar = fBar->ConvertFromWindow(inWindow);
    if (fBar->Bounds().Contains(onBar)) {
        int32 title = fBar->TitleAt(onBar);
        if (title >= 0 && title != fBar->OpenMenuIndex())
            fBar->OpenMenu(title, false);
    }
}

void MenuPopup::MouseUp(BPoint where)
{
    if (!fBar)
        return;
    int32 item = ItemAt(ConvertToWindow(where));
    int32 pressed = fPressed;
    // Reset before Choose, after which no member is used. Choosing needs press and release on the
    // same item: pressing item 1 and releasing on item 2 does nothing.
    fPressed = -1;
    if (item >= 0 && item == pressed)
        fBar->Choose(item);
}
