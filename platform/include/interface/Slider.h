#pragma once
// BSlider: a horizontal bar with a thumb that picks an int32 value in a range.
//
// Value model (SliderModel): the value always lies in [MinValue(),
// MaxValue()]; SetValue clamps what it is given, so the slider may hold another value than the one
// asked for. Every change the user makes (dragging or clicking with the mouse,
// the arrow keys, Home and End) goes through the virtual SetValue, so a
// subclass sees them all. While the user drags, the modification message (if
// any) is invoked at each change; the model message is invoked when the drag
// ends with a changed value, and after each key that changed the value.
// Escape during a drag puts the value back (CancelTracking).
//
// Geometry, from the top: the label (when there is one), one free text line
// for a value shown over the thumb, the bar with the thumb, the hash marks,
// the limit labels (when set). The bar is inset by half a thumb on each side
// so that the thumb stays inside the bounds at both ends.
//
// Painting: DrawSlider() draws the whole slider into an offscreen view the
// size of the slider (background, DrawBar, DrawHashMarks, DrawThumb,
// DrawFocusMark, DrawText, in that order) and then copies it into the slider
// at once. Subclasses that add to the drawing draw into OffscreenView() from
// those hooks.
//
// The slider owns its model and modification messages, its labels and its
// offscreen view and bitmap. Threads: as BView.

#include <interface/Control.h>
#include <interface/SliderModel.h>

#include <memory>

class BBitmap;

enum hash_mark_location : uint32 {
    B_HASH_MARKS_NONE = 0,
    B_HASH_MARKS_TOP = 1,
    B_HASH_MARKS_LEFT = 1,
    B_HASH_MARKS_BOTTOM = 2,
    B_HASH_MARKS_RIGHT = 2,
    B_HASH_MARKS_BOTH = 3,
};

enum thumb_style : uint32 {
    B_BLOCK_THUMB = 0,
    B_TRIANGLE_THUMB = 1,
};

class B_EXPORT BSlider : public BControl {
public:
    // Takes ownership of message (may be null). maxValue below minValue is
    // taken as minValue. The value starts at minValue.
    BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
            int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
    ~BSlider() override;

    // BView and BControl hooks.
    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void FrameResized(float newWidth, float newHeight) override;
    // Left and down arrows step down by the key increment, right and up step
    // up, Home and End go to the limits; other keys go to BControl (Tab moves
    // the focus).
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    // Escape during a drag: the value it began with again (told as the
    // drag's changes were), and no model message at the release.
    bool CancelTracking() override;
    void MakeFocus(bool focus = true) override;
    void SetLabel(const char* label) override;
    void SetEnabled(bool enabled) override;
    // Clamps to the range, then stores and redraws.
    void SetValue(int32 value) override;
    // Height from the font and the parts shown; width: the current width, or
    // enough for the label and limit labels if that is more.
    void GetPreferredSize(float* width, float* height) override;
    void ResizeToPreferred() override;

    // Position of the value in the range, 0 to 1.
    virtual void SetPosition(float position);
    float Position() const;

    // Painting (see the class comment).
    virtual void DrawSlider();
    virtual void DrawBar();
    virtual void DrawHashMarks();
    virtual void DrawThumb();
    virtual void DrawFocusMark();
    virtual void DrawText();
    // Text drawn at the right of the label line; null (the default) for none.
    virtual const char* UpdateText() const;

    // Geometry, in the slider's coordinates.
    virtual BRect BarFrame() const;
    virtual BRect HashMarksFrame() const;
    virtual BRect ThumbFrame() const;
    // The value whose thumb centre is nearest to where.x, within the range.
    virtual int32 ValueForPoint(BPoint where) const;

    // The texts under the two ends of the bar (null: none). Copied.
    virtual void SetLimitLabels(const char* minLabel, const char* maxLabel);
    const char* MinLimitLabel() const;
    const char* MaxLimitLabel() const;

    virtual void SetHashMarks(hash_mark_location where);
    hash_mark_location HashMarks() const { return fHashMarks; }
    // Number of marks spread evenly from one end of the bar to the other
    // (one: a single mark in the middle).
    virtual void SetHashMarkCount(int32 count);
    int32 HashMarkCount() const { return fHashMarkCount; }
    virtual void SetStyle(thumb_style style);
    thumb_style Style() const { return fStyle; }
    virtual void SetBarColor(rgb_color color);
    rgb_color BarColor() const { return fBarColor; }
    // Fills the bar left of the thumb with color (null: the system colour).
    virtual void UseFillColor(bool useFill, const rgb_color* color = nullptr);
    bool FillColor(rgb_color* color) const;
    virtual void SetBarThickness(float thickness);
    float BarThickness() const { return fBarThickness; }
    // The arrow keys' step, at least 1.
    virtual void SetKeyIncrementValue(int32 increment);
    int32 KeyIncrementValue() const { return fModel.Step(); }
    // New range; the value is clamped into it.
    virtual void SetLimits(int32 minValue, int32 maxValue);
    void GetLimits(int32* minValue, int32* maxValue) const;
    int32 MinValue() const { return fModel.Min(); }
    int32 MaxValue() const { return fModel.Max(); }

    // Invoked at each change while the user drags; owned. Null: none.
    void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return fModificationMessage; }

    // The view DrawSlider draws into: the slider's size, with the same
    // coordinates as its bounds, drawing into a bitmap of the slider's own.
    // Never null; owned by the slider.
    BView* OffscreenView() const;

private:
    // The view DrawSlider paints into (OffscreenView).
    class Canvas;

    // A change the user made while dragging: through SetValue, then the
    // modification message when the value changed.
    void ChangeValueByUser(int32 value);

    // Geometry.
    float TextLineHeight() const;
    float LabelLineHeight() const;
    float BarTop() const;
    float ThumbHalfWidth() const;
    float ThumbHeight() const;
    float ThumbCentre() const;
    float LimitLabelsTop() const;

    // Painting.
    void EnsureOffscreen() const;

    SliderModel fModel;
    BMessage* fModificationMessage = nullptr;
    BString fMinLimitLabel;
    BString fMaxLimitLabel;
    bool fHasLimitLabels = false;
    hash_mark_location fHashMarks = B_HASH_MARKS_NONE;
    int32 fHashMarkCount = 0;
    thumb_style fStyle;
    rgb_color fBarColor;
    rgb_color fFillColor;
    bool fUseFillColor = false;
    float fBarThickness = 6.0f;
    mutable std::unique_ptr<BBitmap> fOffscreenBitmap;
    mutable std::unique_ptr<Canvas> fOffscreenView;
};
