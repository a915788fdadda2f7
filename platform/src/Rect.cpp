/*
 * Moves, resizes, combines and tests rectangles given by four float edges. The changing methods
 * work in place and return the rectangle for chaining, and their Copy forms do the same on a copy.
 * Crossed edges are not put in order, so an empty result stays recognisable through IsValid.
 */
#include <interface/Rect.h>

#include <algorithm>
#include <cmath>
#include <limits>

int32 BRect::IntegerWidth() const
{
    // The distance between the edges, not a pixel count: 0 to 9 gives 9, and 9.2 is rounded up to
    // 10.
    return int32(std::ceil(right - left));
}

int32 BRect::IntegerHeight() const
{
    return int32(std::ceil(bottom - top));
}

BRect& BRect::InsetBy(float dx, float dy)
{
    // Negative amounts grow the rectangle. Too large an inset crosses the edges: 0 to 3 inset by 2
    // becomes 2 to 1.
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
}

BRect& BRect::OffsetBy(float dx, float dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
}

BRect& BRect::OffsetTo(float x, float y)
{
    // The far edges go first because they need the old left and top: 2 to 5 moved to 10 ends at
    // 13.
    right += x - left;
    bottom += y - top;
    left = x;
    top = y;
    return *this;
}

BRect BRect::InsetByCopy(float dx, float dy) const
{
    BRect r = *this;
    return r.InsetBy(dx, dy);
}

BRect BRect::OffsetByCopy(float dx, float dy) const
{
    BRect r = *this;
    return r.OffsetBy(dx, dy);
}

BRect BRect::OffsetToCopy(float x, float y) const
{
    BRect r = *this;
    return r.OffsetTo(x, y);
}

namespace {

// std::max and std::min drop a NaN when it is the second argument, which
// would make the intersection with a NaN (empty) rectangle the other one
// whole. These keep the NaN, so the result stays empty in either order.
float Larger(float a, float b)
{
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<float>::quiet_NaN() : std::max(a, b);
}

float Smaller(float a, float b)
{
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<float>::quiet_NaN() : std::min(a, b);
}

} // namespace

BRect BRect::operator&(const BRect& o) const
{
    return BRect(Larger(left, o.left), Larger(top, o.top), Smaller(right, o.right),
                 Smaller(bottom, o.bottom));
}

BRect BRect::operator|(const BRect& o) const
{
    // An invalid rectangle adds nothing, so a union can be gathered starting from an empty one.
    if (!IsValid())
        return o;
    if (!o.IsValid())
        return *this;
    return BRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                 std::max(bottom, o.bottom));
}

bool BRect::Intersects(const BRect& o) const
{
    return IsValid() && o.IsValid() && (*this & o).IsValid();
}

bool BRect::Contains(BPoint p) const
{
    // All four edges count as inside, so rectangles that share an edge both contain its points.
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool BRect::Contains(const BRect& o) const
{
    return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
}
