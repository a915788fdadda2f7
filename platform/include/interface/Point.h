/*
 * Pairs two floats by value, starting at (0, 0); plus and minus return a new point, while Set and
 * the compound operators change this one.
 */
#pragma once
// BPoint: a point with float coordinates.

#include <support/SupportDefs.h>

class B_EXPORT BPoint {
public:
    float x = 0;
    float y = 0;

    constexpr BPoint() = default;
    constexpr BPoint(float px, float py) : x(px), y(py) {}

    void Set(float px, float py) { x = px; y = py; }
    constexpr BPoint operator+(const BPoint& o) const { return BPoint(x + o.x, y + o.y); }
    constexpr BPoint operator-(const BPoint& o) const { return BPoint(x - o.x, y - o.y); }
    BPoint& operator+=(const BPoint& o) { x += o.x; y += o.y; return *this; }
    BPoint& operator-=(const BPoint& o) { x -= o.x; y -= o.y; return *this; }
    // Exact comparison without tolerance, so rounding can make computed points differ; a point
    // with a NaN coordinate is unequal even to itself.
    constexpr bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const BPoint& o) const { return !(*this == o); }
};
