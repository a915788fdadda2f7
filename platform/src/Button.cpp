/*
 * Implements a push button whose value is only its pressed look. A mouse press starts tracking and
 * sets the value on, moves switch it with the pointer inside or outside, and the release sets it
 * off and invokes if it is inside. Space and Enter invoke directly. The default button is not a
 * flag here but a pointer kept by the host, so the host can have only one at a time.
 */
#include <interface/Button.h>

#include <interface/ViewHost.h>

#include <algorithm>
#include <cmath>

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
                 uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::~BButton()
{
    // Otherwise the host would keep a pointer to a destroyed button.
    if (IsDefault())
        Host()->SetDefaultButtonView(nullptr);
}

void BButton::Draw(BRect)
{
    BRect r = Bounds();
    rgb_color face = ui_color(B_CONTROL_BACKGROUND_COLOR);
    rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
    rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
    if (Value() == B_CONTROL_ON)
        face = tint_color(face, B_DARKEN_2_TINT);
    if (!IsEnabled()) {
        border = tint_color(border, B_LIGHTEN_1_TINT);
        text = tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_3_TINT);
    }
    SetDrawingMode(B_OP_COPY);
    // The default button has a second border around the normal one, and r shrinks by a pixel so
    // that the rest is drawn inside it.
    if (IsDefault()) {
        SetHighColor(border);
        StrokeRect(r);
        r.InsetBy(1, 1);
    }
    SetHighColor(face);
    FillRect(r.InsetByCopy(1, 1));
    SetHighColor(border);
    StrokeRect(r);
    font_height fh;
    GetFontHeight(&fh);
    float w = StringWidth(Label());
    float x = std::floor((Bounds().Width() - w) / 2);
    // Centres the text between ascent and descent: height 23, ascent 10 and descent 3 give (23 +
    // 10 - 3) / 2 = 15.
    float baseline = std::floor((Bounds().Height() + fh.ascent - fh.descent) / 2);
    SetHighColor(text);
    DrawString(Label(), BPoint(x, baseline));
    if (IsFocus()) {
        // A ring inside the border, and the label underlined.
        SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
        StrokeRect(r.InsetByCopy(2, 2));
        StrokeLine(BPoint(x, baseline + 2), BPoint(x + std::ceil(w), baseline + 2));
    }
}

void BButton::MouseDown(BPoint)
{
    if (!IsEnabled())
        return;
    if (Flags() & B_NAVIGABLE)
        MakeFocus(true);
    SetTracking(true);
    SetMouseEventMask(B_POINTER_EVENTS);
    SetValue(B_CONTROL_ON);
}

void BButton::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    // Without a press that began on this button, a passing pointer must not make it look pressed.
    if (!IsTracking()) {
        BControl::MouseMoved(where, transit, dragMessage);
        return;
    }
    SetValue(Bounds().Contains(where) ? B_CONTROL_ON : B_CONTROL_OFF);
}

void BButton::MouseUp(BPoint where)
{
    if (!IsTracking())
        return;
    SetTracking(false);
    // Released before Invoke(), so the message carries B_CONTROL_OFF in "be:value".
    SetValue(B_CONTROL_OFF);
    if (Bounds().Contains(where))
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
    if (IsEnabled() && bytes && numBytes >= 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BButton::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    // Leaves 20 pixels around the label but is never narrower than 60: a label of 30 gives 60, one
    // of 75.5 gives 96.
    if (width)
        *width = std::ceil(std::max(StringWidth(Label()) + 20, 60.0f));
    if (height)
        *height = std::ceil(fh.ascent + fh.descent + fh.leading + 9);
}

void BButton::MakeDefault(bool flag)
{
    // The default lives in the host, so on a view without one the call has no effect.
    if (!Host())
        return;
    if (flag)
        Host()->SetDefaultButtonView(this);
    else if (IsDefault())
        Host()->SetDefaultButtonView(nullptr);
}

bool BButton::IsDefault() const
{
    return Host() && Host()->DefaultButtonView() == this;
}
