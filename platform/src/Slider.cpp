/*
 * Draws a slider and turns keys and mouse positions into integer values. fModel does the
 * arithmetic of limits, steps and positions, while BControl holds the value itself. Input changes
 * the value through SetValue, which asks for a redraw; Draw then paints the parts into an
 * offscreen bitmap and copies it to the screen in one piece. The layout is a chain from top to
 * bottom: label line, line for the value, thumb and bar, hash marks, limit labels, each part
 * placed from the one above it.
 */
#include <interface/Slider.h>

#include <interface/Bitmap.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kThumbHeight = 10;  // rows from the thumb's top to its base
constexpr float kHashMarkLength = 4;

// Rounds halves upwards, for negative numbers too: 2.5 gives 3 and -2.5 gives -2.
int32 Round(float v)
{
    return int32(std::floor(v + 0.5f));
}

}  // namespace

// A view outside any window whose drawing lands in the slider's bitmap.
class BSlider::Canvas final : public BView {
public:
    explicit Canvas(BRect bounds) : BView(bounds, "offscreen", B_FOLLOW_NONE, B_WILL_DRAW) {}

    // Must run before each round of drawing, since the bitmap may have been replaced by one of
    // another size since the last.
    void Use(BBitmap* bitmap, BRect bounds, int32 scale)
    {
        if (Frame() != bounds)
            ResizeTo(bounds.Width(), bounds.Height());
        SetDrawTarget(bitmap, scale);
    }
};

// Starts at the lower limit, as the model has it after putting the limits in order.
BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
                 int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fModel(minValue, maxValue),
      fStyle(thumbType),
      fBarColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_4_TINT)),
      fFillColor(ui_color(B_CONTROL_FILL_COLOR))
{
    SetValueNoUpdate(fModel.Min());
}

BSlider::~BSlider()
{
    delete fModificationMessage;
}

// Value: the model decides what a change comes to; every change goes
// through the virtual SetValue.

void BSlider::SetValue(int32 value)
{
    value = fModel.Clamp(value);
    // No redraw and no message for an unchanged value. This method never sends one; its callers
    // decide that.
    if (value == Value())
        return;
    SetValueNoUpdate(value);
    Invalidate();
}

// The path for mouse changes. It compares Value() before and after, not the argument, because
// SetValue clamps and a subclass may settle on something else.
void BSlider::ChangeValueByUser(int32 value)
{
    int32 before = Value();
    SetValue(value);
    if (Value() != before && fModificationMessage)
        Invoke(fModificationMessage);
}

void BSlider::SetPosition(float position)
{
    SetValue(fModel.ValueAt(std::clamp(position, 0.0f, 1.0f)));
}

float BSlider::Position() const
{
    return fModel.PositionOf(Value());
}

void BSlider::SetLimits(int32 minValue, int32 maxValue)
{
    fModel.SetRange(minValue, maxValue);
    // The value is pulled into the new limits without a message. The redraw is unconditional,
    // because the thumb moves even when the value stays: 50 is halfway in 0..100 but a quarter of
    // the way in 0..200.
    SetValueNoUpdate(fModel.Clamp(Value()));
    Invalidate();
}

void BSlider::GetLimits(int32* minValue, int32* maxValue) const
{
    if (minValue)
        *minValue = fModel.Min();
    if (maxValue)
        *maxValue = fModel.Max();
}

void BSlider::SetKeyIncrementValue(int32 increment)
{
    fModel.SetStep(increment);
}

// Takes ownership of the message; null turns these messages off. The early return keeps the same
// pointer from being deleted and then stored.
void BSlider::SetModificationMessage(BMessage* message)
{
    if (message == fModificationMessage)
        return;
    delete fModificationMessage;
    fModificationMessage = message;
}

// Input.

void BSlider::KeyDown(const char* bytes, int32 numBytes)
{
    if (!IsEnabled() || !bytes || numBytes < 1) {
        BControl::KeyDown(bytes, numBytes);
        return;
    }
    // Each bound key works out a target value; unbound keys go on to BControl.
    int32 target;
    switch (uint8(bytes[0])) {
        case B_LEFT_ARROW:
        case B_DOWN_ARROW:
            target = fModel.Stepped(Value(), -1);
            break;
        case B_RIGHT_ARROW:
        case B_UP_ARROW:
            target = fModel.Stepped(Value(), 1);
            break;
        case B_HOME:
            target = fModel.Min();
            break;
        case B_END:
            target = fModel.Max();
            break;
        default:
            BControl::KeyDown(bytes, numBytes);
            return;
    }
    int32 before = Value();
    SetValue(target);
    // A key press is a finished change, so it sends the main message and not the modification
    // message. At the end of the range nothing changes and nothing is sent.
    if (Value() != before)
        Invoke();
}

void BSlider::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    if (Flags() & B_NAVIGABLE)
        MakeFocus(true);
    // Has to come before the value changes: CancelTracking returns to the value given here, and
    // MouseUp compares with it.
    fModel.BeginDrag(Value());
    SetTracking(true);
    SetMouseEventMask(B_POINTER_EVENTS);
    // The thumb jumps to the pointer at once, without waiting for a move.
    ChangeValueByUser(ValueForPoint(where));
}

void BSlider::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    if (IsTracking())
        ChangeValueByUser(ValueForPoint(where));
    else
        BControl::MouseMoved(where, transit, dragMessage);
}

bool BSlider::CancelTracking()
{
    if (!IsTracking())
        return false;
    // Tracking ends first, so the MouseUp that follows finds nothing to finish and sends no
    // message.
    SetTracking(false);
    ChangeValueByUser(fModel.DragStart());
    return true;
}

void BSlider::MouseUp(BPoint where)
{
    if (!IsTracking())
        return;
    SetTracking(false);
    // Modification messages have gone out during the drag; the main message goes out once, at the
    // end, and only if the drag made a difference.
    if (fModel.DragChanged(Value()))
        Invoke();
}

void BSlider::MakeFocus(bool focus)
{
    BControl::MakeFocus(focus);
}

void BSlider::AttachedToWindow()
{
    BControl::AttachedToWindow();
}

void BSlider::FrameResized(float newWidth, float newHeight)
{
    Invalidate();
    BControl::FrameResized(newWidth, newHeight);
}

void BSlider::SetLabel(const char* label)
{
    BControl::SetLabel(label);
}

void BSlider::SetEnabled(bool enabled)
{
    BControl::SetEnabled(enabled);
}

// Geometry.

float BSlider::TextLineHeight() const
{
    font_height fh;
    GetFontHeight(&fh);
    // Rounded up to whole rows, so that the lines below start on a pixel.
    return std::ceil(fh.ascent + fh.descent + fh.leading);
}

float BSlider::LabelLineHeight() const
{
    // The line is there for a label or a value text. If both are missing it takes no room and
    // everything below moves up.
    return (*Label() || UpdateText()) ? TextLineHeight() : 0;
}

float BSlider::BarTop() const
{
    // The label line, then one free line for a value shown over the thumb.
    return LabelLineHeight() + TextLineHeight();
}

float BSlider::ThumbHalfWidth() const
{
    // The bar is inset by this much on both sides, so the thumb stays in view at either end.
    return fStyle == B_TRIANGLE_THUMB ? 6 : 5;
}

float BSlider::ThumbHeight() const
{
    return kThumbHeight;
}

// Where the thumb's centre can travel. With a triangle thumb and a right edge of 200 the bar runs
// from 6 to 194. In a view too narrow for that, std::max leaves it one column wide instead of
// reversed.
BRect BSlider::BarFrame() const
{
    float top = BarTop() + 2;
    float half = ThumbHalfWidth();
    return BRect(half, top, std::max(half, Bounds().right - half), top + fBarThickness - 1);
}

float BSlider::ThumbCentre() const
{
    BRect bar = BarFrame();
    // On a whole pixel, so the thumb's edges stay sharp. Position 0.5 on a bar from 6 to 194 gives
    // 100, and a triangle thumb then covers 94 to 106.
    return float(Round(bar.left + Position() * (bar.right - bar.left)));
}

BRect BSlider::ThumbFrame() const
{
    float cx = ThumbCentre(), half = ThumbHalfWidth();
    float top = BarTop();
    return BRect(cx - half, top, cx + half, top + kThumbHeight - 1);
}

// The bar's width by the thumb's height, made taller by a mark's length on each side that has
// marks.
BRect BSlider::HashMarksFrame() const
{
    BRect bar = BarFrame();
    float top = BarTop();
    BRect r(bar.left, top, bar.right, top + kThumbHeight - 1);
    if (fHashMarks & B_HASH_MARKS_TOP)
        r.top -= kHashMarkLength;
    if (fHashMarks & B_HASH_MARKS_BOTTOM)
        r.bottom += kHashMarkLength;
    return r;
}

float BSlider::LimitLabelsTop() const
{
    float top = BarTop() + kThumbHeight;
    if (fHashMarks & B_HASH_MARKS_BOTTOM)
        top += kHashMarkLength;
    return top;
}

int32 BSlider::ValueForPoint(BPoint where) const
{
    BRect bar = BarFrame();
    // Too narrow a bar would divide by zero.
    if (bar.right <= bar.left)
        return fModel.Min();
    // The inverse of ThumbCentre: x = 53 on a bar from 6 to 194 is 47 / 188 = 0.25, or 25 in
    // 0..100. Points beyond the bar give the nearer limit, since ValueAt clamps.
    return fModel.ValueAt(double(where.x - bar.left) / double(bar.right - bar.left));
}

void BSlider::GetPreferredSize(float* width, float* height)
{
    // The last row's coordinate and not a count of rows, hence the - 1.
    float h = LimitLabelsTop() + (fHasLimitLabels ? TextLineHeight() : 0) - 1;
    float labelWidth = StringWidth(Label()) + (UpdateText() ? StringWidth(UpdateText()) + 8 : 0);
    float limitsWidth = fHasLimitLabels
                            ? StringWidth(fMinLimitLabel.String()) + StringWidth(fMaxLimitLabel.String()) + 8
                            : 0;
    // The current width is one of the candidates, so the preferred size never makes the slider
    // narrower.
    float w = std::ceil(std::max({Bounds().Width(), labelWidth, limitsWidth, 4 * ThumbHalfWidth()}));
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void BSlider::ResizeToPreferred()
{
    BControl::ResizeToPreferred();
}

void BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel)
{
    fMinLimitLabel = minLabel ? minLabel : "";
    fMaxLimitLabel = maxLabel ? maxLabel : "";
    // One label is enough to switch both on; the other is then drawn as blank.
    fHasLimitLabels = minLabel || maxLabel;
    Invalidate();
}

const char* BSlider::MinLimitLabel() const
{
    return fHasLimitLabels ? fMinLimitLabel.String() : nullptr;
}

const char* BSlider::MaxLimitLabel() const
{
    return fHasLimitLabels ? fMaxLimitLabel.String() : nullptr;
}

void BSlider::SetHashMarks(hash_mark_location where)
{
    // Bits other than top and bottom are dropped.
    fHashMarks = hash_mark_location(where & B_HASH_MARKS_BOTH);
    Invalidate();
}

void BSlider::SetHashMarkCount(int32 count)
{
    fHashMarkCount = std::max(0, count);
    Invalidate();
}

void BSlider::SetStyle(thumb_style style)
{
    fStyle = style;
    Invalidate();
}

void BSlider::SetBarColor(rgb_color color)
{
    fBarColor = color;
    Invalidate();
}

void BSlider::UseFillColor(bool useFill, const rgb_color* color)
{
    fUseFillColor = useFill;
    if (color)
        fFillColor = *color;
    Invalidate();
}

bool BSlider::FillColor(rgb_color* color) const
{
    // The caller's colour is left as it was when no fill colour is in use.
    if (color && fUseFillColor)
        *color = fFillColor;
    return fUseFillColor;
}

void BSlider::SetBarThickness(float thickness)
{
    // The thumb is drawn around the bar, so the bar stays within it.
    fBarThickness = std::clamp(std::round(thickness), 1.0f, kThumbHeight - 4);
    Invalidate();
}

const char* BSlider::UpdateText() const
{
    // Null means no text beside the label. Text returned here is drawn at the right end of the
    // label line, which LabelLineHeight then makes room for.
    return nullptr;
}

// Painting.

void BSlider::EnsureOffscreen() const
{
    // In the screen's pixels, so that the text over the thumb stays sharp
    // at any scale.
    BRect bounds = Bounds();
    const int32 scale = ScreenScale();
    // Inclusive bounds again: a Width() of 200 is 201 columns, or 402 bitmap pixels at a scale of
    // 2. At least one pixel is kept each way, even for an empty view.
    int32 w = std::max(1, Round(bounds.Width()) + 1) * scale, h = std::max(1, Round(bounds.Height()) + 1) * scale;
    // The bitmap is rebuilt only when its size changes; the canvas is made once and pointed at
    // whichever bitmap is current.
    if (!fOffscreenBitmap || fOffscreenBitmap->Width() != w || fOffscreenBitmap->Height() != h)
        fOffscreenBitmap = std::make_unique<BBitmap>(BRect(0, 0, float(w - 1), float(h - 1)), B_RGBA32);
    if (!fOffscreenView)
        fOffscreenView = std::make_unique<Canvas>(bounds);
    fOffscreenView->Use(fOffscreenBitmap.get(), bounds, scale);
}

// Each drawing method asks for the view here, so it finds a canvas of the right size even when
// called on its own.
BView* BSlider::OffscreenView() const
{
    EnsureOffscreen();
    return fOffscreenView.get();
}

void BSlider::Draw(BRect)
{
    DrawSlider();
}

void BSlider::DrawSlider()
{
    BView* view = OffscreenView();
    rgb_color background = ViewColor();
    // A transparent slider has no colour of its own to clear with, so the bitmap gets the panel's.
    if (background == B_TRANSPARENT_COLOR)
        background = ui_color(B_PANEL_BACKGROUND_COLOR);
    view->SetDrawingMode(B_OP_COPY);
    view->SetHighColor(background);
    view->SetLowColor(background);
    view->FillRect(view->Bounds());
    // Later parts lie over earlier ones: the thumb has to cover the bar, and the focus mark
    // follows the thumb.
    DrawBar();
    DrawHashMarks();
    DrawThumb();
    DrawFocusMark();
    DrawText();
    DrawScreenBitmap(fOffscreenBitmap.get(), BPoint(0, 0));
}

void BSlider::DrawBar()
{
    BView* view = OffscreenView();
    BRect bar = BarFrame();
    rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
    rgb_color fill = fBarColor;
    if (!IsEnabled()) {
        fill = tint_color(fill, B_LIGHTEN_1_TINT);
        border = tint_color(border, B_LIGHTEN_1_TINT);
    }
    view->SetHighColor(fill);
    view->FillRect(bar);
    if (fUseFillColor) {
        view->SetHighColor(IsEnabled() ? fFillColor : tint_color(fFillColor, B_LIGHTEN_1_TINT));
        // Filled from the left end up to the thumb's centre; the border is stroked afterwards so
        // that the fill does not cover it.
        view->FillRect(BRect(bar.left, bar.top, ThumbCentre(), bar.bottom));
    }
    view->SetHighColor(border);
    view->StrokeRect(bar);
}

void BSlider::DrawHashMarks()
{
    if (fHashMarks == B_HASH_MARKS_NONE || fHashMarkCount <= 0)
        return;
    BView* view = OffscreenView();
    BRect bar = BarFrame();
    float top = BarTop();
    view->SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
    for (int32 i = 0; i < fHashMarkCount; i++) {
        // The marks run from end to end of the bar: five on a bar from 6 to 194 fall at 6, 53,
        // 100, 147 and 194. A single mark goes in the middle, where the formula would divide by
        // zero.
        float x = fHashMarkCount == 1
                      ? (bar.left + bar.right) / 2
                      : bar.left + (bar.right - bar.left) * float(i) / float(fHashMarkCount - 1);
        x = float(Round(x));
        if (fHashMarks & B_HASH_MARKS_TOP)
            view->StrokeLine(BPoint(x, top - kHashMarkLength), BPoint(x, top - 1));
        if (fHashMarks & B_HASH_MARKS_BOTTOM)
            view->StrokeLine(BPoint(x, top + kThumbHeight), BPoint(x, top + kThumbHeight + kHashMarkLength - 1));
    }
}

void BSlider::DrawThumb()
{
    BView* view = OffscreenView();
    BRect t = ThumbFrame();
    rgb_color face = ui_color(B_CONTROL_BACKGROUND_COLOR);
    rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
    if (!IsEnabled())
        border = tint_color(border, B_LIGHTEN_1_TINT);
    float cx = (t.left + t.right) / 2;
    if (fStyle == B_TRIANGLE_THUMB) {
        BPoint apex(cx, t.top), left(t.left, t.bottom), right(t.right, t.bottom);
        view->SetHighColor(face);
        view->FillTriangle(apex, left, right);
        view->SetHighColor(border);
        view->StrokeTriangle(apex, left, right);
    } else {
        view->SetHighColor(face);
        view->FillRect(t);
        view->SetHighColor(border);
        view->StrokeRect(t);
        view->StrokeLine(BPoint(cx, t.top + 2), BPoint(cx, t.bottom - 2));
    }
}

void BSlider::DrawFocusMark()
{
    if (!IsFocus())
        return;
    BView* view = OffscreenView();
    BRect t = ThumbFrame();
    view->SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
    view->StrokeLine(BPoint(t.left, t.bottom + 1), BPoint(t.right, t.bottom + 1));
    // A ring around the bar and its thumb, seen at a glance.
    BRect ring = BarFrame() | t;
    // Negative insets grow the ring by 3 pixels sideways and 2 up and down. With the thumb at an
    // end that would pass the view's edge, so the ring is cut back to the bounds.
    ring.InsetBy(-3, -2);
    ring = ring & Bounds();
    if (ring.IsValid())
        view->StrokeRect(ring);
}

void BSlider::DrawText()
{
    BView* view = OffscreenView();
    BFont font;
    GetFont(&font);
    // The canvas is a separate view, so it needs the slider's font before it measures or draws;
    // the layout was computed with that font.
    view->SetFont(&font);
    font_height fh;
    font.GetHeight(&fh);
    float ascent = std::ceil(fh.ascent);
    rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
    if (!IsEnabled())
        text = tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_3_TINT);
    view->SetHighColor(text);
    BRect bounds = Bounds();
    if (*Label())
        view->DrawString(Label(), BPoint(0, ascent - 1));
    if (const char* update = UpdateText())
        view->DrawString(update, BPoint(bounds.right - view->StringWidth(update), ascent - 1));
    if (fHasLimitLabels) {
        // DrawString takes a baseline, hence the ascent added to the top of the line.
        float baseline = LimitLabelsTop() + ascent - 1;
        view->DrawString(fMinLimitLabel.String(), BPoint(0, baseline));
        float w = view->StringWidth(fMaxLimitLabel.String());
        view->DrawString(fMaxLimitLabel.String(), BPoint(std::floor(bounds.right - w), baseline));
    }
}
