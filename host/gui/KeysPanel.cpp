/*
 * Draws the shortcut rows in two columns straight from the list fetched at construction, with a
 * Close button as its only child. Draw works out the split and the column widths anew each time,
 * so the layout follows the view's size and font.
 */
#include "KeysPanel.h"

#include "GuiAction.h"

#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMargin = 16;
constexpr float kLine = 20;

}  // namespace

KeysPanel::KeysPanel(BRect frame, uint32 closeMessage)
    : BView(frame, "keys", B_FOLLOW_ALL, B_WILL_DRAW), fRows(GuiAction::ShortcutRows())
{
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    const float width = frame.Width();
    AddChild(new BButton(BRect(width - kMargin - 90, kMargin, width - kMargin, kMargin + 24), "keys_close", "Close",
                         new BMessage(closeMessage), B_FOLLOW_RIGHT | B_FOLLOW_TOP));
}

void KeysPanel::AttachedToWindow()
{
    // The window is known only once the panel is attached, so the button gets its target here and
    // not in the constructor.
    if (auto* close = dynamic_cast<BButton*>(FindView("keys_close")))
        close->SetTarget(nullptr, Window());
}

void KeysPanel::Draw(BRect)
{
    font_height fh;
    GetFontHeight(&fh);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    DrawString("Keyboard shortcuts", BPoint(kMargin, kMargin + fh.ascent + 4));
    // Two columns of rows, split at a group's end near the middle.
    size_t split = fRows.size();
    // With 10 rows and an empty one at index 6, the search starts at 5 and split becomes 7: the
    // empty row ends the left column and row 7 heads the right one. If no empty row follows the
    // middle, split stays at the row count and all rows go left.
    for (size_t i = fRows.size() / 2; i < fRows.size(); ++i)
        if (fRows[i].first.empty()) {
            split = i + 1;
            break;
        }
    float keysWidth = 0;
    // The widest key text of both columns sets one indent, so the descriptions line up in each.
    for (const auto& row : fRows)
        keysWidth = std::max(keysWidth, StringWidth(row.first.c_str()));
    const float columnWidth = std::floor((Bounds().Width() - 2 * kMargin) / 2);
    const float top = kMargin + 48;
    for (size_t i = 0; i < fRows.size(); ++i) {
        const bool second = i >= split;
        const float left = kMargin + (second ? columnWidth : 0);
        const float y = top + kLine * float(second ? i - split : i) + fh.ascent;
        SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
        DrawString(fRows[i].first.c_str(), BPoint(left, y));
        DrawString(fRows[i].second.c_str(), BPoint(left + keysWidth + 16, y));
    }
}
