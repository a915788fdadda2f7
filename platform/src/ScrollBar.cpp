/*
 * Keeps a value within a range and shows it as a thumb in a track between two arrow boxes. Mouse
 * presses, drags and the wheel all end in UserSetValue, which clamps, redraws and calls
 * ValueChanged to tell the target; SetValue and SetRange change the value without a message, so a
 * program that sets the bar is not answered by it. Drawing and hit testing take their places from
 * the same TrackFrame and ThumbFrame, so what is seen is what is hit. Throughout, fMin <= fValue
 * <= fMax holds, which the std::clamp calls depend on.
 */
#include <interface/ScrollBar.h>

#include <app/AppDefs.h>
#include <app/Message.h>
#include <kernel/OS.h>

#include <algorithm>
#include <cmath>

namespace {

// Shortest thumb in pixels along the track, so that a tiny proportion still leaves something to
// grab.
constexpr float kMinThumb = 12;

}  // namespace

// Starts at the lower limit. The invoker begins without a target, and ValueChanged sends nothing
// until one is set.
BScrollBar::BScrollBar(BRect frame, const char* name, BMessage* message, float min, float max,
                       orientation direction, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW), BInvoker(message, nullptr), fOrientation(direction),
      fMin(min), fMax(std::max(min, max)), fValue(min)
{
    SetViewColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_1_TINT));
}

BScrollBar::~BScrollBar() = default;

void BScrollBar::SetRange(float min, float max)
{
    // A maximum below the minimum gives an empty range, not a reversed one that std::clamp could
    // not take.
    max = std::max(min, max);
    // The value follows the new range without a message: 80 becomes 50 when the range shrinks to
    // 0..50.
    const float value = std::clamp(fValue, min, max);
    if (min == fMin && max == fMax && value == fValue)
        return;  // nothing to redraw
    fMin = min;
    fMax = max;
    fValue = value;
    Invalidate();
}

void BScrollBar::GetRange(float* min, float* max) const
{
    if (min)
        *min = fMin;
    if (max)
        *max = fMax;
}

void BScrollBar::SetValue(float value)
{
    value = std::clamp(value, fMin, fMax);
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BScrollBar::SetProportion(float proportion)
{
    // The share of the track that the thumb covers: 0.25 is a quarter, 1 is all of it.
    proportion = std::clamp(proportion, 0.0f, 1.0f);
    if (proportion == fProportion)
        return;
    fProportion = proportion;
    Invalidate();
}

void BScrollBar::SetSteps(float smallStep, float bigStep)
{
    fSmallStep = std::max(0.0f, smallStep);
    fBigStep = std::max(0.0f, bigStep);
}

void BScrollBar::GetSteps(float* smallStep, float* bigStep) const
{
    if (smallStep)
        *smallStep = fSmallStep;
    if (bigStep)
        *bigStep = fBigStep;
}

void BScrollBar::UserSetValue(float value)
{
    value = std::clamp(value, fMin, fMax);
    // A step against a limit clamps to the value already held and ends here, so the target hears
    // of real changes only.
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
    ValueChanged(value);
}

void BScrollBar::ValueChanged(float newValue)
{
    // A message with a what of 0 counts as no message at all.
    if (Message()->what == 0 || !Target())
        return;
    // A copy is filled in, so the stored message keeps its own fields from one change to the next.
    BMessage copy(*Message());
    copy.RemoveName("value");
    copy.AddFloat("value", newValue);
    copy.AddInt64("when", system_time());
    // The cast picks the BView part of this object, so a receiver has to read the pointer back as
    // a BView*.
    copy.AddPointer("source", static_cast<BView*>(this));
    Invoke(&copy);
}

// Geometry.

float BScrollBar::Length(BRect r) const
{
    // BRect edges are inclusive: a rectangle from 15 to 184 has a Width() of 169 but covers 170
    // pixels.
    return fOrientation == B_HORIZONTAL ? r.Width() + 1 : r.Height() + 1;
}

// The track is what remains between two square arrow boxes, each as long as the bar is thick. A
// horizontal bar 200 wide and 15 high has its track from x = 15 to 184.
BRect BScrollBar::TrackFrame() const
{
    BRect b = Bounds();
    if (fOrientation == B_HORIZONTAL) {
        float arrow = b.Height() + 1;
        return BRect(b.left + arrow, b.top, b.right - arrow, b.bottom);
    }
    float arrow = b.Width() + 1;
    return BRect(b.left, b.top + arrow, b.right, b.bottom - arrow);
}

BRect BScrollBar::ThumbFrame() const
{
    BRect track = TrackFrame();
    float length = Length(track);
    float range = fMax - fMin;
    // The lower bound drops to the track's length when that is under kMinThumb, which keeps the
    // clamp's bounds in order. An empty range fills the whole track.
    float thumb = range <= 0 ? length : std::clamp(std::round(length * fProportion), std::min(kMinThumb, length), length);
    // The thumb's start travels over length - thumb pixels. In a 100 pixel track with a proportion
    // of 0.25 and a range of 0..200, the thumb is 25 long and a value of 100 puts it at round(75 *
    // 0.5) = 38.
    float start = range <= 0 ? 0 : std::round((length - thumb) * (fValue - fMin) / range);
    if (fOrientation == B_HORIZONTAL)
        return BRect(track.left + start, track.top, track.left + start + thumb - 1, track.bottom);
    return BRect(track.left, track.top + start, track.right, track.top + start + thumb - 1);
}

// Drawing.

void BScrollBar::Draw(BRect)
{
    BRect b = Bounds();
    rgb_color face = ui_color(B_CONTROL_BACKGROUND_COLOR);
    rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
    // With nothing to scroll the arrow heads are dimmed, and no thumb is drawn below.
    rgb_color mark = fMax > fMin ? ui_color(B_CONTROL_MARK_COLOR) : tint_color(face, B_DARKEN_2_TINT);
    SetHighColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_1_TINT));
    FillRect(b);
    BRect track = TrackFrame();
    BRect first = fOrientation == B_HORIZONTAL ? BRect(b.left, b.top, track.left - 1, b.bottom)
                                               : BRect(b.left, b.top, b.right, track.top - 1);
    BRect second = fOrientation == B_HORIZONTAL ? BRect(track.right + 1, b.top, b.right, b.bottom)
                                                : BRect(b.left, track.bottom + 1, b.right, b.bottom);
    for (BRect arrow : {first, second}) {
        SetHighColor(face);
        FillRect(arrow);
        SetHighColor(border);
        StrokeRect(arrow);
    }
    // Arrow heads, pointing away from the track.
    SetHighColor(mark);
    auto head = [&](BRect r, bool towardsStart) {
        BPoint c(std::floor(r.left + r.Width() / 2), std::floor(r.top + r.Height() / 2));
        // Half the head's size, at least 2 pixels: a box 15 pixels square has a Width() of 14 and
        // gives 3.
        float s = std::max(2.0f, std::floor(std::min(r.Width(), r.Height()) / 4));
        if (fOrientation == B_HORIZONTAL) {
            // The tip lies at c + d and the base at c - d, so the sign of d alone turns the head
            // around.
            float d = towardsStart ? -s : s;
            FillTriangle(BPoint(c.x + d, c.y), BPoint(c.x - d, c.y - s), BPoint(c.x - d, c.y + s));
        } else {
            float d = towardsStart ? -s : s;
            FillTriangle(BPoint(c.x, c.y + d), BPoint(c.x - s, c.y - d), BPoint(c.x + s, c.y - d));
        }
    };
    head(first, true);
    head(second, false);
    if (fMax > fMin) {
        BRect thumb = ThumbFrame();
        SetHighColor(face);
        FillRect(thumb);
        SetHighColor(border);
        StrokeRect(thumb);
    }
}

// Input.

void BScrollBar::MouseDown(BPoint where)
{
    if (fMax <= fMin)
        return;
    BRect track = TrackFrame();
    BRect thumb = ThumbFrame();
    float along = fOrientation == B_HORIZONTAL ? where.x : where.y;
    float trackStart = fOrientation == B_HORIZONTAL ? track.left : track.top;
    float trackEnd = fOrientation == B_HORIZONTAL ? track.right : track.bottom;
    float thumbStart = fOrientation == B_HORIZONTAL ? thumb.left : thumb.top;
    float thumbEnd = fOrientation == B_HORIZONTAL ? thumb.right : thumb.bottom;
    // From the outside in: the arrow boxes move by the small step, the bare track by the big one,
    // and what is left is the thumb itself.
    if (along < trackStart) {
        UserSetValue(fValue - fSmallStep);
    } else if (along > trackEnd) {
        UserSetValue(fValue + fSmallStep);
    } else if (along < thumbStart) {
        UserSetValue(fValue - fBigStep);
    } else if (along > thumbEnd) {
        UserSetValue(fValue + fBigStep);
    } else {
        fDragging = true;
        // Kept for CancelTracking, which puts this value back.
        fDragStart = fValue;
        // Where within the thumb it was gripped; MouseMoved subtracts it, so the thumb does not
        // jump under the pointer.
        fDragOffset = along - thumbStart;
        // Keeps pointer events coming to this view while the drag leaves its bounds.
        SetMouseEventMask(B_POINTER_EVENTS);
    }
}

void BScrollBar::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    if (!fDragging) {
        BView::MouseMoved(where, transit, dragMessage);
        return;
    }
    BRect track = TrackFrame();
    float length = Length(track);
    float thumb = Length(ThumbFrame());
    float room = length - thumb;
    // A thumb as long as the track has nowhere to go, and room is the divisor below.
    if (room <= 0)
        return;
    float along = (fOrientation == B_HORIZONTAL ? where.x - track.left : where.y - track.top) - fDragOffset;
    // The inverse of ThumbFrame: with 75 pixels of room and a range of 0..200, a thumb start at 30
    // gives 200 * 0.4 = 80.
    UserSetValue(fMin + (fMax - fMin) * std::clamp(along / room, 0.0f, 1.0f));
}

bool BScrollBar::CancelTracking()
{
    if (!fDragging)
        return false;
    fDragging = false;
    // Goes through UserSetValue because the target has been following the drag and must hear of
    // the way back too.
    UserSetValue(fDragStart);
    return true;
}

void BScrollBar::MouseUp(BPoint where)
{
    fDragging = false;
    BView::MouseUp(where);
}

void BScrollBar::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED && fMax > fMin) {
        // A horizontal bar takes the sideways delta if there is one and otherwise the ordinary
        // wheel; a vertical bar looks at the vertical delta alone.
        float delta = fOrientation == B_HORIZONTAL && message->GetFloat("be:wheel_delta_x", 0) != 0
                          ? message->GetFloat("be:wheel_delta_x", 0)
                          : message->GetFloat("be:wheel_delta_y", 0);
        // Three small steps a notch: a delta of 1 with a step of 10 moves by 30.
        UserSetValue(fValue + delta * 3 * fSmallStep);
        return;
    }
    BView::MessageReceived(message);
}
