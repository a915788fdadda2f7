/*
 * Does the integer arithmetic of a slider: clamping, stepping, and turning values into positions
 * from 0 to 1 and back. The constructor and SetRange keep fMin <= fMax, which the clamps need.
 */
#include <interface/SliderModel.h>

#include <algorithm>
#include <cmath>

SliderModel::SliderModel(int32 minValue, int32 maxValue)
    : fMin(minValue), fMax(std::max(minValue, maxValue))
{
}

void SliderModel::SetRange(int32 minValue, int32 maxValue)
{
    fMin = minValue;
    fMax = std::max(minValue, maxValue);
}

int32 SliderModel::Clamp(int32 value) const
{
    return std::clamp(value, fMin, fMax);
}

void SliderModel::SetStep(int32 step)
{
    fStep = std::max(1, step);
}

int32 SliderModel::Stepped(int32 value, int32 steps) const
{
    // In 64 bits, so a step past the int32 limits clamps instead of overflowing.
    int64 target = int64(value) + int64(steps) * fStep;
    return int32(std::clamp<int64>(target, fMin, fMax));
}

float SliderModel::PositionOf(int32 value) const
{
    // An empty range has no width to divide by.
    if (fMax == fMin)
        return 0;
    return float(double(int64(value) - fMin) / double(int64(fMax) - fMin));
}

int32 SliderModel::ValueAt(double position) const
{
    position = std::clamp(position, 0.0, 1.0);
    // Rounds to the nearest value: 0.26 in 0..10 gives 3.
    return int32(fMin + std::llround(position * double(int64(fMax) - fMin)));
}
