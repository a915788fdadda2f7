/*
 * Draws a label, a box and the end of its text, and edits that text only at its end. KeyDown
 * changes fText and invalidates the view, so the next Draw shows the result. The caret has no
 * stored position: Draw places it after the last character while the field has focus.
 */
#include "TextField.h"

#include <interface/Window.h>

#include <cmath>
#include <cstring>

TextField::TextField(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
                     bool digitsOnly, int32 maxLength)
    : BControl(frame, name, label, message, resizingMode, B_WILL_DRAW | B_NAVIGABLE),
      fDigitsOnly(digitsOnly), fMaxLength(maxLength)
{
}

float TextField::EntryLeft() const
{
    // The box starts 6 pixels after the label, or at the view's left edge when the label is empty.
    return Label()[0] ? std::ceil(StringWidth(Label())) + 6 : 0;
}

void TextField::Draw(BRect)
{
    font_height fh;
    GetFontHeight(&fh);
    const BRect b = Bounds();
    // Centres the text's height: for height 20, ascent 10 and descent 3, the baseline is floor(27
    // / 2) = 13.
    const float baseline = std::floor((b.Height() + fh.ascent - fh.descent) / 2);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    if (Label()[0])
        DrawString(Label(), BPoint(0, baseline));
    BRect box(EntryLeft(), b.top, b.right, b.bottom);
    SetHighColor(IsEnabled() ? make_color(255, 255, 255) : ui_color(B_PANEL_BACKGROUND_COLOR));
    FillRect(box.InsetByCopy(1, 1));
    SetHighColor(IsFocus() ? ui_color(B_KEYBOARD_NAVIGATION_COLOR) : ui_color(B_CONTROL_BORDER_COLOR));
    StrokeRect(box);
    // Long texts show their end, where typing happens.
    const char* text = fText.String();
    // Holds back 10 pixels of the box: 4 before the text, the rest for the caret and right border.
    const float room = box.Width() - 10;
    while (*text && StringWidth(text) > room)
        ++text;
    SetHighColor(ui_color(B_CONTROL_TEXT_COLOR));
    DrawString(text, BPoint(box.left + 4, baseline));
    if (IsFocus()) {
        const float x = box.left + 4 + std::ceil(StringWidth(text)) + 1;
        StrokeLine(BPoint(x, box.top + 3), BPoint(x, box.bottom - 3));
    }
}

void TextField::KeyDown(const char* bytes, int32 numBytes)
{
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first == B_ENTER) {
        Invoke();
        return;
    }
    if (first == B_BACKSPACE) {
        if (fText.Length() > 0) {
            // Whole UTF-8 characters: drop continuation bytes with their lead.
            int32 end = fText.Length() - 1;
            while (end > 0 && (static_cast<unsigned char>(fText.String()[end]) & 0xc0) == 0x80)
                --end;
            fText.Truncate(end);
            Invalidate();
        }
        return;
    }
    // Control keys go to the base class, which handles Tab navigation; they must not reach the
    // append below.
    if (first == B_TAB || first < 0x20 || first == B_DELETE) {
        BControl::KeyDown(bytes, numBytes);
        return;
    }
    if (fDigitsOnly && (first < '0' || first > '9'))
        return;
    const int32 length = int32(std::strlen(bytes));
    // The limit counts bytes, not characters, and input that would pass it is refused whole, so no
    // UTF-8 character is cut.
    if (fText.Length() + length > fMaxLength)
        return;
    fText.Append(bytes, length);
    Invalidate();
}

void TextField::MouseDown(BPoint)
{
    if (IsEnabled())
        MakeFocus(true);
}

// Replaces the whole text, with null meaning empty; the digit and length limits apply in KeyDown,
// not here.
void TextField::SetText(const char* text)
{
    fText.SetTo(text ? text : "");
    Invalidate();
}
