/*
 * Keeps one optional rectangle of inclusive picture pixels and edits it by dragging. PartAt names
 * what lies under a point, Begin stores that part with the start point and start rectangle, and
 * Update works out the new rectangle from them until End. Each new rectangle goes through Set,
 * which sorts and clips it to the size given by SetPictureSize.
 */
#include "SelectionTool.h"

#include <algorithm>
#include <cmath>

void SelectionTool::SetPictureSize(int32 width, int32 height)
{
    if (width == fWidth && height == fHeight)
        return;
    fWidth = width;
    fHeight = height;
    // Clips the present rectangle again, since it may reach past the new size; one wholly outside
    // disappears.
    if (fRect)
        Set(*fRect);
}

int64_t SelectionTool::Pixel(float v, int32 size)
{
    // For size 10, 12.7 gives 9 and -0.5 gives 0; size 0 also gives 0.
    return std::clamp<int64_t>(int64_t(std::floor(v)), 0, std::max<int64_t>(0, size - 1));
}

void SelectionTool::Set(const Selection& rect)
{
    // Sides may come in either order: left 8 and right 3 in a picture 6 wide become 3 to 5.
    Selection s{std::max<int64_t>(0, std::min(rect.left, rect.right)), std::max<int64_t>(0, std::min(rect.top, rect.bottom)),
                std::min<int64_t>(fWidth - 1, std::max(rect.left, rect.right)),
                std::min<int64_t>(fHeight - 1, std::max(rect.top, rect.bottom))};
    if (s.left > s.right || s.top > s.bottom)
        fRect.reset();
    else
        fRect = s;
}

void SelectionTool::Clear()
{
    fRect.reset();
    fDragging = false;
}

uint32 SelectionTool::PartAt(BPoint p, float t) const
{
    if (!fRect)
        return kNone;
    // The far edges are one past the inclusive last pixel, because pixel x spans x to x+1.
    const float l = float(fRect->left), r = float(fRect->right + 1), top = float(fRect->top),
                b = float(fRect->bottom + 1);
    if (p.x < l - t || p.x > r + t || p.y < top - t || p.y > b + t)
        return kNone;
    uint32 part = kNone;
    if (std::fabs(p.x - l) <= t)
        part |= kLeft;
    else if (std::fabs(p.x - r) <= t)
        part |= kRight;
    if (std::fabs(p.y - top) <= t)
        part |= kTop;
    else if (std::fabs(p.y - b) <= t)
        part |= kBottom;
    return part == kNone ? uint32(kInside) : part;
}

void SelectionTool::Begin(BPoint p, uint32 part)
{
    fDragging = true;
    // With no rectangle there is nothing to move, so whatever part was passed, the drag draws a
    // new one.
    fPart = fRect ? part : uint32(kNone);
    fFrom = p;
    if (fRect)
        fStart = *fRect;
    if (fPart == kNone)
        fRect.reset();
}

void SelectionTool::Update(BPoint p)
{
    if (!fDragging)
        return;
    if (fPart == kNone) {
        // A rectangle from the pixel pressed to the pixel under the pointer.
        if (std::fabs(p.x - fFrom.x) < 1 && std::fabs(p.y - fFrom.y) < 1 && !fRect)
            return;
        Set(Selection{Pixel(fFrom.x, fWidth), Pixel(fFrom.y, fHeight), Pixel(p.x, fWidth), Pixel(p.y, fHeight)});
        return;
    }
    // The offset is taken from the press point and applied to fStart, not to the current fRect, so
    // clipping in one update does not carry into the next.
    const int64_t dx = int64_t(std::lround(p.x - fFrom.x)), dy = int64_t(std::lround(p.y - fFrom.y));
    Selection s = fStart;
    if (fPart == kInside) {
        const int64_t w = s.right - s.left, h = s.bottom - s.top;
        // Clamping the near corner keeps the size: in width 100, columns 10 to 29 moved by 200
        // stop at 80 to 99.
        s.left = std::clamp<int64_t>(s.left + dx, 0, std::max<int64_t>(0, fWidth - 1 - w));
        s.top = std::clamp<int64_t>(s.top + dy, 0, std::max<int64_t>(0, fHeight - 1 - h));
        s.right = s.left + w;
        s.bottom = s.top + h;
    } else {
        if (fPart & kLeft)
            s.left += dx;
        if (fPart & kRight)
            s.right += dx;
        if (fPart & kTop)
            s.top += dy;
        if (fPart & kBottom)
            s.bottom += dy;
    }
    Set(s);
}

void SelectionTool::End()
{
    fDragging = false;
}
