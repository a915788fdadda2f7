/*
 * Holds what the controls share: label, value, enabled state and the message sent on Invoke().
 * Setters return early when nothing changes and otherwise ask for a redraw, so setting the same
 * value repeatedly costs no drawing. Key and mouse events are passed on to BView, for subclasses
 * to take over.
 */
#include <interface/Control.h>

#include <kernel/OS.h>

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr), fLabel(label ? label : "")
{
}

BControl::~BControl() = default;

void BControl::AttachedToWindow()
{
    // Controls sit on their parent's background.
    if (Parent())
        SetViewColor(Parent()->ViewColor());
    // Taken after the view colour is settled, so both match, with or without a parent.
    SetLowColor(ViewColor());
    BView::AttachedToWindow();
}

void BControl::MessageReceived(BMessage* message)
{
    BView::MessageReceived(message);
}

void BControl::MakeFocus(bool focus)
{
    if (focus && !fEnabled)
        return;
    // BView may leave the focus as it was, so the state is compared before and after rather than
    // trusting the argument.
    bool was = IsFocus();
    BView::MakeFocus(focus);
    if (was != IsFocus())
        Invalidate();
}

bool BControl::AcceptsFocus() const
{
    return fEnabled && BView::AcceptsFocus();
}

void BControl::KeyDown(const char* bytes, int32 numBytes)
{
    BView::KeyDown(bytes, numBytes);
}

void BControl::MouseDown(BPoint where)
{
    BView::MouseDown(where);
}

void BControl::MouseUp(BPoint where)
{
    BView::MouseUp(where);
}

void BControl::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    BView::MouseMoved(where, transit, dragMessage);
}

void BControl::WindowActivated(bool active)
{
    // Only the focused control is redrawn when the window's activation changes.
    if (IsFocus())
        Invalidate();
    BView::WindowActivated(active);
}

void BControl::SetLabel(const char* label)
{
    BString text(label ? label : "");
    if (text == fLabel)
        return;
    fLabel = text;
    Invalidate();
}

void BControl::SetValue(int32 value)
{
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BControl::SetEnabled(bool enabled)
{
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    // A disabled control can't keep the focus. Calling BView directly skips the redraw in
    // MakeFocus(), as one follows below anyway.
    if (!enabled && IsFocus())
        BView::MakeFocus(false);
    Invalidate();
}

status_t BControl::Invoke(BMessage* message)
{
    // Works on a copy so the control's own message stays unchanged. The three names are removed
    // first, because adding to a name that is already there would append a second value and leave
    // the old one in front.
    BMessage copy(message ? *message : *Message());
    copy.RemoveName("when");
    copy.RemoveName("source");
    copy.RemoveName("be:value");
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", fValue);
    return BInvoker::Invoke(&copy);
}

void BControl::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    if (width)
        *width = StringWidth(Label()) + 4;
    // Adding 0.999 before the cut to int32 rounds up: 13.2 becomes 14, and 18 with the margin.
    if (height)
        *height = float(int32(fh.ascent + fh.descent + fh.leading + 0.999f)) + 4;
}
