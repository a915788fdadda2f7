#pragma once
// BRect: a rectangle of four float edges. Edges are inclusive: the rectangle
// (0, 0, 9, 9) covers 10 x 10 pixels. A rectangle whose right is less than its
// left, or bottom less than its top, is empty ("invalid"); so is one with an
// edge that is not a number, since every comparison with NaN fails.

#include <interface/Point.h>

class B_EXPORT BRect {
public:
    float left;
    float top;
    float right;
    float bottom;

    // The default rectangle is empty: (0, 0, -1, -1).
    constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

    void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }

    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // Number of whole pixels across minus one, as the kit counts them.
    int32 IntegerWidth() const;
    int32 IntegerHeight() const;

    constexpr BPoint LeftTop() const { return BPoint(left, top); }
    constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
    constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
    constexpr BPoint RightTop() const { return BPoint(right, top); }

    // Moves left and right inwards by dx, top and bottom by dy (negative grows).
    BRect& InsetBy(float dx, float dy);
    BRect& OffsetBy(float dx, float dy);
    BRect& OffsetTo(float x, float y);
    BRect InsetByCopy(float dx, float dy) const;
    BRect OffsetByCopy(float dx, float dy) const;
    BRect OffsetToCopy(float x, float y) const;

    // Intersection: larger left and top, smaller right and bottom; may be empty.
    BRect operator&(const BRect& other) const;
    // Smallest rectangle holding both.
    BRect operator|(const BRect& other) const;
    bool Intersects(const BRect& other) const;
    bool Contains(BPoint p) const;
    bool Contains(const BRect& other) const;

    constexpr bool operator==(const BRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const BRect& o) const { return !(*this == o); }
};
