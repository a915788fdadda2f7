#pragma once
// TSlider: a slider that also takes a typed number, draws its value just above
// its thumb, and asks the host for a preview whenever its value changes.
//
// Typed entry: while the slider has the focus, digits, "-" and "." collect in
// typedKeys and replace the value label; Enter, Space or Tab commit them (Tab
// then moves the focus as usual), and so does the first Pulse more than 1.5 s
// after the last key. Any other key drops a pending entry and goes to the
// platform slider. An entry holds at most kMaxTypedKeys characters; further
// entry characters are refused, so the label always fits its fixed buffer.
//
// Preview: each real change of value (mouse, arrow keys or typing) sends one
// copy of previewInvoker's message, once the slider has a target (its window
// attached it). A preview invoker aimed at the slider's own window gets the
// copy dispatched at once in that thread; any other target gets it through
// Invoke. No preview message carries the value.
//
// Ownership: previewInvoker is the host's, only borrowed (null: no preview
// messages). The slider owns the rest, as BSlider does.
//
// Threads: the thread of the window that holds the slider; before it is
// attached, whoever built it. The data members are public so that the
// configuration view can hand over the preview invoker; their order is the
// class's layout.

#include <interface/Slider.h>
#include <kernel/OS.h>
#include <support/String.h>

class BInvoker;

class TSlider : public BSlider {
public:
    // Longest typed entry, in characters: the label buffer is one byte more.
    static constexpr int32 kMaxTypedKeys = 255;

    // The arguments go unchanged to BSlider (which takes over message).
    TSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
            int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags);
    ~TSlider() override;

    void KeyDown(const char* bytes, int32 numBytes) override;
    // Commits a pending entry once 1.5 s have passed without a key.
    void Pulse() override;
    // Always ends a pending entry; sends the preview message when the slider
    // really took the new value and has a target.
    void SetValue(int32 value) override;
    // The platform thumb, then the value label (or the typed keys) over it.
    void DrawThumb() override;

    // Shown values: widened to double, then to the nearest slider value
    // (rint of (value - valueOffset) / valueScale, saturated to int32).
    virtual void SetValue(float value);
    virtual void SetValue(double value);
    // Sends one preview message through previewInvoker (nothing when null).
    virtual void ValueChanged();

    // Commits typedKeys as a shown value; an entry without a number at its
    // start is dropped and the value stays.
    void SetValueFromKeys();
    // Back to no entry; draws nothing.
    void ResetKeys();

    BInvoker* previewInvoker = nullptr;
    // printf format of the label: one int32 argument while valueScale is
    // exactly 1, else one double. Empty: no label at all.
    BString valueFormat{"%d"};
    BString typedKeys;
    // Shown value = valueScale * Value() + valueOffset.
    float valueScale = 1.0f;
    float valueOffset = 0.0f;
    bigtime_t lastKeyTime = 0;   // of the latest key
    bigtime_t firstKeyTime = 0;  // of the first key of the entry; 0: no entry

private:
    // The part of the slider the label occupies: above and beside the thumb.
    BRect LabelArea() const;
};

// The clock the typed entry reads (system_time unless a test sets another).
// Module-internal: not exported, not part of the class's layout.
extern bigtime_t (*gTSliderClock)();
