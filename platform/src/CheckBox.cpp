/*
 * Implements a two-state box with a label beside it. The pressed look is held in fPressed, apart
 * from the value, so dragging on and off the box changes nothing until the button is released
 * inside. That release and the space key both go through Toggle(), which flips the value and then
 * sends the message.
 */
#include <interface/CheckBox.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr float kBoxSize = 12;  // pixels across
constexpr float kLabelGap = 5;
}  // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BCheckBox::~BCheckBox() = default;

// Edges are inclusive: the box covers columns 1..12 and is centred vertically. With a bounds
// height of 19 the top is (19 - 11) / 2 = 4 and the box covers rows 4..15.
BRect BCheckBox::BoxFrame() const
{
    float top = std::floor((Bounds().Height() - (kBoxSize - 1)) / 2);
    return BRect(1, top, kBoxSize, top + kBoxSize - 1);
}

void BCheckBox::Draw(BRect)
{
    BRect box = BoxFrame();
    rgb_color face = ui_color(B_CONTROL_BACKGROUND_COLOR);
    rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
    rgb_color mark = ui_color(B_CONTROL_MARK_COLOR);
    rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
    if (fPressed)
        face = tint_color(face, B_DARKEN_2_TINT);
    if (!IsEnabled()) {
        border = tint_color(border, B_LIGHTEN_1_TINT);
        mark = tint_color(mark, B_LIGHTEN_2_TINT);
        text = tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_3_TINT);
    }
    SetDrawingMode(B_OP_COPY);
    SetHighColor(face);
    FillRect(box);
    SetHighColor(border);
    StrokeRect(box);
    if (Value() != B_CONTROL_OFF) {
        // A tick: down from the left, up to the top right.
        SetHighColor(mark);
        SetPenSize(2);
        // For a box at 1,4 to 12,15 the tick runs from 4,10 to 6,12 and up to 9,7.
        BPoint a(box.left + 3, box.top + 6), b(box.left + 5, box.bottom - 3), c(box.right - 3, box.top + 3);
        StrokeLine(a, b);
        StrokeLine(b, c);
        // Back to one pixel, or the focus underline below would be drawn with the thick pen.
        SetPenSize(1);
    }
    font_height fh;
    GetFontHeight(&fh);
    float x = box.right + kLabelGap;
    float baseline = std::floor((Bounds().Height() + fh.ascent - fh.descent) / 2);
    SetHighColor(text);
    DrawString(Label(), BPoint(x, baseline));
    if (IsFocus()) {
        SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
        StrokeLine(BPoint(x, baseline + 2), BPoint(x + std::ceil(StringWidth(Label())), baseline + 2));
    }
}

// The value changes first because Invoke() copies it into the message: the receiver sees the new
// state.
void BCheckBox::Toggle()
{
    SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
    Invoke();
}

// Folds every value other than B_CONTROL_OFF into B_CONTROL_ON, so 2 is stored as on and Toggle()
// always has two states to flip between.
void BCheckBox::SetValue(int32 value)
{
    BControl::SetValue(value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
}

void BCheckBox::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    if (Flags() & B_NAVIGABLE)
        MakeFocus(true);
    SetTracking(true);
    SetMouseEventMask(B_POINTER_EVENTS);
    // Only the look changes here; the value waits for MouseUp().
    fPressed = true;
    Invalidate();
}

void BCheckBox::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    if (!IsTracking()) {
        BControl::MouseMoved(where, transit, dragMessage);
        return;
    }
    bool inside = Bounds().Contains(where);
    // Redraws only when the pointer crosses the edge, not on every move.
    if (inside != fPressed) {
        fPressed = inside;
        Invalidate();
    }
}

void BCheckBox::MouseUp(BPoint where)
{
    if (!IsTracking())
        return;
    SetTracking(false);
    // Cleared even when the release is outside, where the press is dropped without a toggle.
    fPressed = false;
    Invalidate();
    if (Bounds().Contains(where))
        Toggle();
}

void BCheckBox::KeyDown(const char* bytes, int32 numBytes)
{
    if (IsEnabled() && bytes && numBytes >= 1 && bytes[0] == B_SPACE) {
        Toggle();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BCheckBox::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    // Follows Draw(): the label starts at 12 + 5 = 17, and the sum leaves 3 pixels after it. A
    // label of 40 gives 60.
    if (width)
        *width = std::ceil(kBoxSize + 1 + kLabelGap + StringWidth(Label()) + 2);
    // The box sets the least height: text 14 high gives 17, text 9 high gives 12 + 3 = 15.
    if (height)
        *height = std::ceil(std::max(fh.ascent + fh.descent + fh.leading, kBoxSize) + 3);
}
