/*
 * Keeps the bitmap a window is drawn into, the list of areas due for drawing, and one rectangle
 * that is drawn but not yet presented. AddDue() gathers areas, DrawDue() draws the view tree
 * inside them and adds them to that rectangle, and Present() hands it to the backend and clears
 * it. Make() must have succeeded before DrawDue(), which paints into its bitmap.
 */
#include "WindowCanvas.h"

#include <interface/Painter.h>
#include <interface/View.h>

#include "WindowBackend.h"

#include <cmath>

namespace {

BRect Union(BRect a, BRect b)
{
    // An invalid rectangle counts as empty and does not stretch the result.
    if (!a.IsValid())
        return b;
    if (!b.IsValid())
        return a;
    return a | b;
}

}  // namespace

bool WindowCanvas::Fits(int32 width, int32 height, int32 scale) const
{
    return fFrame && fScale == scale && fFrame->Width() == width * scale && fFrame->Height() == height * scale;
}

bool WindowCanvas::Make(int32 width, int32 height, int32 scale, rgb_color background, BRect bounds)
{
    fScale = scale;
    // Edges are inclusive: width 100 at scale 2 ends at 199, which is 200 pixels.
    fFrame = std::make_unique<BBitmap>(BRect(0, 0, float(width * scale - 1), float(height * scale - 1)), B_RGBA32);
    if (!fFrame->IsValid())
        return false;
    Painter painter(fFrame.get());
    painter.SetScale(scale);
    painter.SetHighColor(background);
    painter.FillRect(bounds);
    SetDue(bounds);
    return true;
}

void WindowCanvas::SetDue(BRect area)
{
    fDue.clear();
    AddDue(area);
}

void WindowCanvas::AddDue(BRect area)
{
    if (!area.IsValid())
        return;
    // Whole pixels, so that every view sees the same update area and
    // rectangles that share a pixel are found to overlap.
    area = BRect(std::floor(area.left), std::floor(area.top), std::ceil(area.right), std::ceil(area.bottom));
    // Keeps the listed areas from overlapping, so no pixel is drawn twice. With 0 to 10 and 20 to
    // 30 listed, adding 8 to 22 grows to 0 to 22 and then to 0 to 30.
    for (size_t i = 0; i < fDue.size();) {
        if (fDue[i].Intersects(area)) {
            area = area | fDue[i];
            fDue.erase(fDue.begin() + ptrdiff_t(i));
            i = 0;  // the larger area may meet one passed already
        } else {
            ++i;
        }
    }
    fDue.push_back(area);
    // Past the limit, one rectangle around everything costs less than many walks through the tree.
    if (fDue.size() > kMostDue) {
        for (const BRect& due : fDue)
            area = area | due;
        fDue.assign(1, area);
    }
}

void WindowCanvas::AddDrawn(BRect area)
{
    fUnpresented = Union(fUnpresented, area);
}

void WindowCanvas::DrawDue(BView* top, BRect bounds)
{
    std::vector<BRect> due;
    // Areas that views invalidate while drawing land in the emptied list and wait for the next
    // round.
    due.swap(fDue);
    for (const BRect& area : due) {
        BRect dirty = area & bounds;
        if (!dirty.IsValid())
            continue;
        dirty = BRect(std::floor(dirty.left), std::floor(dirty.top), std::ceil(dirty.right), std::ceil(dirty.bottom));
        DrawTree(top, dirty);
        fUnpresented = Union(fUnpresented, dirty);
    }
}

void WindowCanvas::Present(WindowBackend* backend)
{
    if (fUnpresented.IsValid()) {
        backend->Present(fFrame.get(), fUnpresented);
        fUnpresented = BRect();
    }
}

// Whether a shown child of view that fills its background covers all of
// area: it fills that before anything of it shows, so the view's own fill
// under it would never be seen.
bool WindowCanvas::CoveredByChild(const BView* view, BRect area)
{
    for (int32 i = 0; i < view->CountChildren(); i++) {
        const BView* child = view->ChildAt(i);
        if (!child->IsHidden() && child->ViewColor() != B_TRANSPARENT_COLOR && child->VisibleInWindow().Contains(area))
            return true;
    }
    return false;
}

void WindowCanvas::DrawTree(BView* view, BRect dirty)
{
    if (view->IsHidden())
        return;
    BRect area = view->VisibleInWindow() & dirty;
    if (!area.IsValid())
        return;
    // The order is background, Draw(), children, then DrawAfterChildren(), each clipped to the
    // part of the view that is due.
    view->BeginUpdate(area);
    if (view->ViewColor() != B_TRANSPARENT_COLOR && !(view->Flags() & B_FILLS_OWN_BACKGROUND) &&
        !CoveredByChild(view, area)) {
        Painter painter(fFrame.get());
        painter.SetScale(fScale);
        painter.SetClip(Painter::ToPixels(area, fScale));
        painter.SetHighColor(view->ViewColor());
        painter.FillRect(area);
    }
    BRect local = view->ConvertFromWindow(area);
    if (view->Flags() & B_WILL_DRAW)
        view->Draw(local);
    view->EndUpdate();
    for (int32 i = 0; i < view->CountChildren(); i++)
        DrawTree(view->ChildAt(i), dirty);
    if (view->Flags() & B_WILL_DRAW) {
        // The first update ended before the children drew theirs, so drawing on top of them needs
        // its own.
        view->BeginUpdate(area);
        view->DrawAfterChildren(local);
        view->EndUpdate();
    }
}
