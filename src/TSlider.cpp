#include "TSlider.h"

#include <app/Invoker.h>
#include <app/Looper.h>
#include <interface/Font.h>
#include <interface/Window.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

bigtime_t (*gTSliderClock)() = system_time;

namespace {

constexpr bigtime_t kIdleCommitDelay = 1500000;

// double to int32 without undefined behaviour: out-of-range values saturate
// (the slider then clamps them into its range), NaN gives `fallback`.
int32 SaturatedInt32(double value, int32 fallback)
{
    if (std::isnan(value))
        return fallback;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32(value);
}

bool IsEntryCharacter(signed char c)
{
    return c == '-' || c == '.' || (c >= '0' && c <= '9');
}

} // namespace

TSlider::TSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
                 int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
    : BSlider(frame, name, label, message, minValue, maxValue, thumbType, resizingMode, flags)
{
}

TSlider::~TSlider() = default;

BRect TSlider::LabelArea() const
{
    BRect area = ThumbFrame();
    area.top = 0;
    area.InsetBy(-10, 0);
    return area;
}

void TSlider::KeyDown(const char* bytes, int32 numBytes)
{
    // Every key stamps the clock, even one that neither edits nor commits.
    lastKeyTime = gTSliderClock();
    if (firstKeyTime == 0)
        firstKeyTime = lastKeyTime;

    const signed char key = static_cast<signed char>(bytes[0]);
    switch (key) {
    case B_BACKSPACE:
        if (!typedKeys.IsEmpty())
            typedKeys.Truncate(typedKeys.Length() - 1);
        DrawSlider();
        return;
    case B_TAB:
        SetValueFromKeys();
        BSlider::KeyDown(bytes, numBytes);
        return;
    case B_ENTER:
    case B_SPACE:
        SetValueFromKeys();
        return;
    default:
        break;
    }

    if (IsEntryCharacter(key)) {
        // A full entry refuses more: the label buffer must hold it whole.
        if (typedKeys.Length() < kMaxTypedKeys)
            typedKeys += char(key);
        DrawSlider();
        return;
    }

    if (!typedKeys.IsEmpty()) {
        ResetKeys();
        Invalidate(LabelArea());
    }
    BSlider::KeyDown(bytes, numBytes);
}

void TSlider::Pulse()
{
    if (firstKeyTime == 0)
        return;
    if (gTSliderClock() - lastKeyTime > kIdleCommitDelay)
        SetValueFromKeys();
}

void TSlider::SetValueFromKeys()
{
    Invalidate(LabelArea());
    float number = 0;
    if (std::sscanf(typedKeys.String(), "%f", &number) != 1) {
        ResetKeys();
        return;
    }
    SetValue(number);
}

void TSlider::ResetKeys()
{
    typedKeys.Truncate();
    lastKeyTime = 0;
    firstKeyTime = 0;
}

void TSlider::SetValue(float value)
{
    SetValue(double(value));
}

void TSlider::SetValue(double value)
{
    const double steps = std::rint((value - double(valueOffset)) / double(valueScale));
    SetValue(SaturatedInt32(steps, Value()));
}

void TSlider::SetValue(int32 value)
{
    ResetKeys();
    const bool hasTarget = BInvoker::Target() != nullptr;
    const bool differs = value != Value();
    BSlider::SetValue(value);
    // The platform slider may have held another value (one outside the
    // range): then nothing was asked for that really happened.
    if (differs && Value() == value && hasTarget)
        ValueChanged();
}

void TSlider::ValueChanged()
{
    if (!previewInvoker)
        return;
    BLooper* looper = nullptr;
    BHandler* handler = previewInvoker->Target(&looper);
    BMessage copy(*previewInvoker->Message());
    // Our own window is running this very call: posting would only delay the
    // preview behind the events being handled.
    if (looper && looper == static_cast<BLooper*>(Window()))
        looper->DispatchMessage(&copy, handler);
    else
        previewInvoker->Invoke(&copy);
}

void TSlider::DrawThumb()
{
    BSlider::DrawThumb();
    if (valueFormat.IsEmpty())
        return;

    BView* view = OffscreenView();
    const BRect thumb = ThumbFrame();
    view->SetHighColor(make_color(0, 0, 0, 255));
    view->SetFont(be_plain_font, B_FONT_ALL);
    font_height height;
    be_plain_font->GetHeight(&height);

    // Built on every drawing of the thumb, so in a fixed buffer. The typed
    // keys always fit (kMaxTypedKeys); snprintf keeps a long format's output
    // inside it too.
    char label[kMaxTypedKeys + 1];
    if (!typedKeys.IsEmpty()) {
        std::snprintf(label, sizeof label, "%s", typedKeys.String());
    } else if (valueScale == 1.0f) {
        const int32 shown = SaturatedInt32(double(Value()) + double(valueOffset), 0);
        std::snprintf(label, sizeof label, valueFormat.String(), shown);
    } else {
        const double shown = double(valueScale) * double(Value()) + double(valueOffset);
        std::snprintf(label, sizeof label, valueFormat.String(), shown);
    }

    const float width = view->StringWidth(label);
    float x = float(std::rint((thumb.right - thumb.left - width) * 0.5 + thumb.left)) + 1;
    const BRect bounds = Bounds();
    if (x + width > bounds.right)
        x = bounds.right - width;
    if (x < bounds.left)
        x = bounds.left;
    const float y = thumb.top - height.descent - 1;
    view->DrawString(label, BPoint(x, y));
}
