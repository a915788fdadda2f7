#pragma once
// SliderModel: a slider's value model, apart from its geometry and painting.
// It holds the range (a maximum below the minimum is taken as the minimum),
// the step of the arrow keys, and the value a drag began at, and answers
// what a requested value, a step or a position along the bar comes to. The
// value itself stays the control's (BControl::Value), so that every change
// still goes through the slider's virtual SetValue.
//
// A plain value type; no thread of its own (as the slider that holds it).

#include <support/SupportDefs.h>

class B_EXPORT SliderModel {
public:
    SliderModel(int32 minValue, int32 maxValue);

    void SetRange(int32 minValue, int32 maxValue);
    int32 Min() const { return fMin; }
    int32 Max() const { return fMax; }
    // value, kept within the range.
    int32 Clamp(int32 value) const;

    // The arrow keys' step, at least 1.
    void SetStep(int32 step);
    int32 Step() const { return fStep; }
    // value moved by steps steps, within the range (no overflow at the ends
    // of int32).
    int32 Stepped(int32 value, int32 steps) const;

    // Where value lies in the range, 0 to 1 (0 for a range of one value).
    float PositionOf(int32 value) const;
    // The value nearest to position (taken into 0 to 1) along the range.
    int32 ValueAt(double position) const;

    // A drag: the value it began at, and whether it ends on another one
    // (then the slider tells its target).
    void BeginDrag(int32 value) { fDragStart = value; }
    bool DragChanged(int32 value) const { return value != fDragStart; }
    int32 DragStart() const { return fDragStart; }

private:
    int32 fMin;
    int32 fMax;
    int32 fStep = 1;
    int32 fDragStart = 0;
};
