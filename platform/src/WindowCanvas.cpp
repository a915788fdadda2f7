#include "WindowCanvas.h"

#include <interface/Painter.h>
#include <interface/View.h>

#include "WindowBackend.h"

#include <cmath>

namespace {

BRect Union(BRect a, BRect b)
{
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
    fFrame = std::make_unique<BBitmap>(BRect(0, 0, float(width * scale - 1), float(height * scale - 1)), B_RGBA32);
    if (!fFrame->IsValid())
        return false;
    Painter painter(fFrame.get());
    painter.SetScale(scale);
    painter.SetHighColor(background);
    painter.FillRect(bounds);
    fDue = bounds;
    return true;
}

void WindowCanvas::AddDue(BRect area)
{
    fDue = Union(fDue, area);
}

void WindowCanvas::AddDrawn(BRect area)
{
    fUnpresented = Union(fUnpresented, area);
}

void WindowCanvas::DrawDue(BView* top, BRect bounds)
{
    BRect dirty = fDue & bounds;
    fDue = BRect();
    if (dirty.IsValid()) {
        // Whole pixels, so that every view sees the same update area.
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

void WindowCanvas::DrawTree(BView* view, BRect dirty)
{
    if (view->IsHidden())
        return;
    BRect area = view->VisibleInWindow() & dirty;
    if (!area.IsValid())
        return;
    view->BeginUpdate(area);
    if (view->ViewColor() != B_TRANSPARENT_COLOR) {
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
        view->BeginUpdate(area);
        view->DrawAfterChildren(local);
        view->EndUpdate();
    }
}
