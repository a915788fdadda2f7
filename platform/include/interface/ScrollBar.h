#pragma once
// BScrollBar: a bar with an arrow at each end and a thumb that stands for
// the visible part of something larger (a zoomed picture, a long list).
//
// The value runs from the range's minimum to its maximum (the position of
// the visible part's start); the proportion (visible / whole, 0..1) sets the
// thumb's length. The user drags the thumb, clicks an arrow (a small step),
// clicks the track beside the thumb (a big step, a page), or turns the wheel
// over the bar (three small steps a notch). Each change by the user calls
// ValueChanged(), whose default sends a copy of the model message with
// "value" (float) added (when the invoker has a target). SetValue from code
// only redraws.
//
// Owns its model message (BInvoker). Threads: as BView.

#include <app/Invoker.h>
#include <interface/View.h>

class B_EXPORT BScrollBar : public BView, public BInvoker {
public:
    // Takes ownership of message (may be null).
    BScrollBar(BRect frame, const char* name, BMessage* message, float min, float max, orientation direction,
               uint32 resizingMode = B_FOLLOW_NONE);
    ~BScrollBar() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    // Escape while the thumb is dragged: the value it had before (told as
    // the drag's changes were).
    bool CancelTracking() override;
    void MessageReceived(BMessage* message) override;

    // A range whose maximum is below its minimum is taken as empty (max =
    // min); the value is kept inside.
    void SetRange(float min, float max);
    void GetRange(float* min, float* max) const;
    void SetValue(float value);
    float Value() const { return fValue; }
    void SetProportion(float proportion);
    float Proportion() const { return fProportion; }
    void SetSteps(float smallStep, float bigStep);
    void GetSteps(float* smallStep, float* bigStep) const;
    orientation Orientation() const { return fOrientation; }

    // After the user changed the value.
    virtual void ValueChanged(float newValue);

    // Where the thumb is and where the track runs, in the bar's coordinates.
    BRect ThumbFrame() const;
    BRect TrackFrame() const;

private:
    // The value the user asked for: clamped, stored, redrawn, announced.
    void UserSetValue(float value);
    float Length(BRect r) const;

    orientation fOrientation;
    float fMin;
    float fMax;
    float fValue;
    float fProportion = 0;
    float fSmallStep = 1;
    float fBigStep = 10;
    bool fDragging = false;
    float fDragOffset = 0;  // pointer minus thumb start, along the bar
    float fDragStart = 0;   // the value when the thumb was taken
};
