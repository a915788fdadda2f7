/*
 * Shows a picture with zoom, pan, a split against the original and a selection. Input changes the
 * geometry, the divider or the selection and invalidates the view; Draw then renders what fStale
 * marks as changed, and lays divider, labels and selection over it. The geometry counts screen
 * pixels while view coordinates are kit pixels, so mouse points pass through PixelPoint first.
 * MouseDown chooses a drag and saves the state before it, MouseMoved applies it, and either
 * MouseUp ends it or CancelTracking restores the saved state. The window learns of zoom and
 * selection changes by posted messages.
 */
#include "PictureView.h"

#include <app/Message.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32 kScrolledH = B_FOURCC('g', 'p', 's', 'h');
constexpr uint32 kScrolledV = B_FOURCC('g', 'p', 's', 'v');
constexpr float kHandle = 4;      // half a handle's side, kit pixels
constexpr float kArrowStep = 48;  // kit pixels an arrow key pans
const rgb_color kBackground = make_color(96, 96, 96);

}  // namespace

PictureView::PictureView(BRect frame, const char* name, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE | B_FILLS_OWN_BACKGROUND)
{
    // The view fills its own background (Draw): the frame covers the
    // picture area, so neither the window nor the view's parent need fill
    // it first on every redraw.
    SetViewColor(kBackground);
    const BRect b = Bounds();
    // Each bar stops short of the corner where the two would meet; FillBackground paints that
    // corner.
    fHorizontal = new BScrollBar(BRect(0, b.bottom - kBarSize + 1, b.right - kBarSize, b.bottom), "picture h",
                                 new BMessage(kScrolledH), 0, 0, B_HORIZONTAL, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
    fVertical = new BScrollBar(BRect(b.right - kBarSize + 1, 0, b.right, b.bottom - kBarSize), "picture v",
                               new BMessage(kScrolledV), 0, 0, B_VERTICAL, B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM);
    AddChild(fHorizontal);
    AddChild(fVertical);
    SyncViewSize();
}

void PictureView::AttachedToWindow()
{
    // The bars must report to this view, whose MessageReceived turns their values into scrolling.
    fHorizontal->SetTarget(this);
    fVertical->SetTarget(this);
    SyncViewSize();
    UpdateBars();
}

int32 PictureView::PixelWidth() const
{
    // A kit rectangle of width 299 covers 300 pixels, hence the + 1; at a screen scale of 2 that
    // makes 600 screen pixels.
    return (int32(PictureArea().Width()) + 1) * ScreenScale();
}

int32 PictureView::PixelHeight() const
{
    return (int32(PictureArea().Height()) + 1) * ScreenScale();
}

BPoint PictureView::PixelPoint(BPoint where) const
{
    const float scale = float(ScreenScale());
    BPoint pixel;
    const BMessage* message = Window() ? Window()->CurrentMessage() : nullptr;
    // The message's own point is finer than where on a scaled screen. It counts from the window's
    // corner, so this view's corner, in screen pixels, is taken off. Without it, where is merely
    // scaled up.
    if (message && message->FindPoint("pixel_where", &pixel) == B_OK) {
        const BPoint corner = ConvertToWindow(BPoint(0, 0));
        return BPoint(pixel.x - corner.x * scale, pixel.y - corner.y * scale);
    }
    return BPoint(where.x * scale, where.y * scale);
}

void PictureView::SyncViewSize()
{
    // Marks the view stale only on a real change, so calling this again costs no new rendering.
    if (fGeometry.ViewWidth() != PixelWidth() || fGeometry.ViewHeight() != PixelHeight()) {
        fGeometry.SetViewSize(PixelWidth(), PixelHeight());
        fStale = true;
    }
}

BRect PictureView::PictureArea() const
{
    const BRect b = Bounds();
    // Clamped at 0, so a view smaller than its bars never yields a negative area.
    return BRect(0, 0, std::max(0.0f, b.right - kBarSize), std::max(0.0f, b.bottom - kBarSize));
}

float PictureView::Divider() const
{
    // Only the fraction is stored, so the divider keeps its relative place when the view is
    // resized.
    return std::floor(PictureArea().Width() * fDividerFraction);
}

// Tells the window which aspect changed, by a flag named what. It is posted, not called, so the
// window handles it after the current event; a view without a window says nothing.
void PictureView::Changed(const char* what)
{
    if (BWindow* window = Window()) {
        BMessage message(kViewChanged);
        message.AddBool(what, true);
        window->PostMessage(&message);
    }
}

void PictureView::GeometryChanged()
{
    fStale = true;
    // The bars redraw themselves when their range, value or proportion
    // change; the picture area is drawn anew.
    UpdateBars();
    Invalidate(PictureArea());
}

void PictureView::UpdateBars()
{
    const float step = kArrowStep * float(ScreenScale());
    const float minX = fGeometry.MinScrollX(), maxX = fGeometry.MaxScrollX();
    const float minY = fGeometry.MinScrollY(), maxY = fGeometry.MaxScrollY();
    const float w = float(fGeometry.ViewWidth()), h = float(fGeometry.ViewHeight());
    fHorizontal->SetRange(minX, maxX);
    fHorizontal->SetValue(fGeometry.ScrollX());
    // The thumb's share is the visible part of the whole extent: 600 pixels in view with a scroll
    // range of 1400 give 600 / 2000 = 0.3. With no range the thumb fills the bar.
    fHorizontal->SetProportion(maxX > minX ? w / (maxX - minX + w) : 1);
    fHorizontal->SetSteps(step, w * 0.9f);
    fVertical->SetRange(minY, maxY);
    fVertical->SetValue(fGeometry.ScrollY());
    fVertical->SetProportion(maxY > minY ? h / (maxY - minY + h) : 1);
    fVertical->SetSteps(step, h * 0.9f);
}

void PictureView::Render()
{
    // If the bitmap cannot be made, fFrameCurrent stays false and the frame empty, so the next
    // Draw tries again.
    fStale = false;
    fFrameCurrent = false;
    const int32 w = fGeometry.ViewWidth(), h = fGeometry.ViewHeight();
    if (!fFrame || fFrame->Width() != w || fFrame->Height() != h) {
        fFrame = std::make_unique<BBitmap>(BRect(0, 0, float(w - 1), float(h - 1)), B_RGBA32);
        if (!fFrame->IsValid()) {
            fFrame.reset();
            return;
        }
    }
    RenderInto(fFrame.get(), 0, 0);
    fFrameCurrent = true;
}

bool PictureView::RenderOnScreen()
{
    BPoint origin;
    BRect writable;
    BBitmap* screen = ScreenFrame(&origin, &writable);
    const int32 w = fGeometry.ViewWidth(), h = fGeometry.ViewHeight();
    // Compared with the unrounded origin below: a view that starts between two pixels cannot be
    // rendered in place.
    const int32 x = int32(origin.x), y = int32(origin.y);
    // Only when all of the picture area may be written now.
    if (!screen || screen->ColorSpace() != B_RGBA32 || float(x) != origin.x || float(y) != origin.y ||
        !writable.Contains(BRect(float(x), float(y), float(x + w - 1), float(y + h - 1))))
        return false;
    RenderInto(screen, x, y);
    fStale = false;
    fFrameCurrent = false;  // made when a redraw needs it
    return true;
}

void PictureView::RenderInto(BBitmap* target, int32 x, int32 y)
{
    const int32 w = fGeometry.ViewWidth(), h = fGeometry.ViewHeight();
    if (fShowOriginal) {
        fOriginalRenderer.Render(fGeometry, target, x, y, w, h, 0, w, kBackground);
    } else if (fSplit) {
        // Cut to whole kit pixels before scaling, so that the seam falls where Draw puts the
        // divider line.
        const int32 divider = int32(Divider()) * ScreenScale();
        fOriginalRenderer.Render(fGeometry, target, x, y, w, h, 0, divider, kBackground);
        fShownRenderer.Render(fGeometry, target, x, y, w, h, divider, w, kBackground);
    } else {
        fShownRenderer.Render(fGeometry, target, x, y, w, h, 0, w, kBackground);
    }
}

void PictureView::FillBackground(bool all)
{
    const BRect b = Bounds(), area = PictureArea();
    SetHighColor(kBackground);
    // A view too small to have a free corner is filled whole.
    if (all || area.right >= b.right || area.bottom >= b.bottom)
        FillRect(b);
    else  // the corner the bars leave free
        FillRect(BRect(area.right + 1, area.bottom + 1, b.right, b.bottom));
}

void PictureView::Draw(BRect)
{
    if (!fPicture) {
        FillBackground(true);
        if (fHint.Length() > 0) {
            SetHighColor(make_color(235, 235, 235));
            const float w = StringWidth(fHint.String());
            DrawString(fHint.String(), BPoint(std::floor((PictureArea().Width() - w) / 2),
                                              std::floor(PictureArea().Height() / 2)));
        }
        return;
    }
    if (fGeometry.ViewWidth() != PixelWidth() || fGeometry.ViewHeight() != PixelHeight()) {
        // The window's scale changed since the last size was given.
        SyncViewSize();
        UpdateBars();
    }
    // A picture, zoom, pan or split of its own goes straight into the
    // window's frame; the view's own frame serves the redraws between.
    const bool onScreen = fStale && RenderOnScreen();
    // After a rendering on screen the view's own frame is out of date. The first redraw without a
    // change, such as an uncovered window, renders it once, and later ones only copy it.
    if (!onScreen && (fStale || !fFrameCurrent))
        Render();
    // With neither a rendering on screen nor a frame, the background stands in for the picture,
    // and the divider and selection are left out.
    FillBackground(!onScreen && !fFrame);
    if (!onScreen && !fFrame)
        return;
    if (!onScreen) {
        SetDrawingMode(B_OP_COPY);
        DrawScreenBitmap(fFrame.get(), BPoint(0, 0));
    }
    if (fSplit && !fShowOriginal) {
        const float x = Divider();
        SetHighColor(make_color(255, 255, 255));
        StrokeLine(BPoint(x, 0), BPoint(x, PictureArea().bottom));
        SetHighColor(make_color(40, 40, 40));
        FillRect(BRect(x - 3, PictureArea().Height() / 2 - 12, x + 3, PictureArea().Height() / 2 + 12));
        // Each label on a dark backdrop of its own, readable on any picture.
        font_height fh;
        GetFontHeight(&fh);
        const float originalWidth = StringWidth("original"), resultWidth = StringWidth("result");
        // Held at least 6 pixels from the left edge, so the label stays in view when the divider
        // is dragged far left.
        const BPoint originalAt(std::max(6.0f, x - 8 - originalWidth), 6 + std::ceil(fh.ascent));
        const BPoint resultAt(x + 8, originalAt.y);
        SetHighColor(make_color(30, 30, 30));
        FillRect(BRect(originalAt.x - 4, 3, originalAt.x + originalWidth + 3, originalAt.y + fh.descent + 2));
        FillRect(BRect(resultAt.x - 4, 3, resultAt.x + resultWidth + 3, resultAt.y + fh.descent + 2));
        SetHighColor(make_color(240, 240, 240));
        DrawString("original", originalAt);
        DrawString("result", resultAt);
    }
    DrawSelection();
}

void PictureView::DrawSelection()
{
    const std::optional<Selection>& s = fSelection.Rect();
    if (!s)
        return;
    // In screen pixels, on the picture's pixel edges at any scale; lines
    // and handles as thick and as large as the kit's elsewhere.
    const float unit = float(ScreenScale()), handle = kHandle * unit;
    SetDrawInScreenPixels(true);
    SetPenSize(unit);
    const BPoint lt = fGeometry.ToView(BPoint(float(s->left), float(s->top)));
    // The selection's right and bottom are its last pixels, so + 1 gives the outer edge. Columns
    // 10 to 19 at 200 % with the picture at the view's corner run from 20 to 40, and r covers 20
    // to 39.
    const BPoint rb = fGeometry.ToView(BPoint(float(s->right + 1), float(s->bottom + 1)));
    const BRect r(std::floor(lt.x), std::floor(lt.y), std::ceil(rb.x) - 1, std::ceil(rb.y) - 1);
    SetHighColor(make_color(0, 0, 0));
    // A black line just outside the yellow one keeps the outline visible on both light and dark
    // pictures.
    StrokeRect(r.InsetByCopy(-unit, -unit));
    SetHighColor(make_color(255, 220, 40));
    StrokeRect(r);
    const float xs[3] = {r.left, std::floor((r.left + r.right) / 2), r.right};
    const float ys[3] = {r.top, std::floor((r.top + r.bottom) / 2), r.bottom};
    // Corners and edge middles get the eight handles; only the centre is left out.
    for (float x : xs)
        for (float y : ys)
            if (x != xs[1] || y != ys[1]) {
                SetHighColor(make_color(255, 220, 40));
                FillRect(BRect(x - handle + unit, y - handle + unit, x + handle - unit, y + handle - unit));
                SetHighColor(make_color(0, 0, 0));
                StrokeRect(BRect(x - handle, y - handle, x + handle, y + handle));
            }
    // Put back so that whatever is drawn next counts in kit pixels again.
    SetPenSize(1);
    SetDrawInScreenPixels(false);
}

void PictureView::FrameResized(float, float)
{
    SyncViewSize();
    GeometryChanged();
    Invalidate();  // the bars and the corner beside them moved
}

void PictureView::MouseDown(BPoint where)
{
    // Takes the focus even without a picture, so that the arrow keys come here after a click.
    MakeFocus(true);
    if (!fPicture || !PictureArea().Contains(where))
        return;
    const BMessage* message = Window() ? Window()->CurrentMessage() : nullptr;
    const int32 buttons = message ? message->GetInt32("buttons", int32(B_PRIMARY_MOUSE_BUTTON)) : int32(B_PRIMARY_MOUSE_BUTTON);
    fDragFrom = PixelPoint(where);
    // Everything a drag can change is saved now, before it is known which drag this is, for
    // CancelTracking to restore.
    fGeometryBefore = fGeometry;
    fSelectionBefore = fSelection.Rect();
    fDividerBefore = fDividerFraction;
    // Keeps the moves and the release coming when the pointer leaves the view during the drag.
    SetMouseEventMask(B_POINTER_EVENTS);
    // The middle button pans even while the select tool is on or the pointer is over a handle.
    if (buttons & B_TERTIARY_MOUSE_BUTTON) {
        fDrag = Drag::kPan;
        return;
    }
    const BPoint p = fGeometry.ToPicture(fDragFrom);
    // The reach around a handle is the same on screen at any zoom: 6 kit pixels at a screen scale
    // of 2 and 50 % zoom are 12 / 0.5 = 24 picture pixels.
    const uint32 part = fSelection.PartAt(p, (kHandle + 2) * float(ScreenScale()) / fGeometry.Scale());
    const bool onHandle = part != SelectionTool::kNone && part != SelectionTool::kInside;
    // Handles can be dragged without the select tool and win over the divider. The inside of a
    // selection counts only with the tool on; otherwise such a drag pans or moves the divider.
    if (fSelectTool || onHandle) {
        fDrag = Drag::kSelect;
        fSelection.Begin(p, part);
        return;
    }
    if (fSplit && std::fabs(where.x - Divider()) <= 5) {
        fDrag = Drag::kDivider;
        return;
    }
    fDrag = Drag::kPan;
}

void PictureView::MouseMoved(BPoint where, uint32, const BMessage*)
{
    switch (fDrag) {
    case Drag::kNone:
        return;
    case Drag::kPan: {
        const BPoint at = PixelPoint(where);
        // Pans by whole screen pixels. fDragFrom stays put while the step rounds to 0, so slow
        // movement adds up: two moves of 0.4 become one step of 1.
        const float dx = std::round(at.x - fDragFrom.x), dy = std::round(at.y - fDragFrom.y);
        if (dx == 0 && dy == 0)
            return;
        fDragFrom = at;
        PanBy(dx, dy);
        return;
    }
    case Drag::kSelect:
        fSelection.Update(fGeometry.ToPicture(PixelPoint(where)));
        // fStale is left alone: the selection is drawn over the frame, so the picture need not be
        // rendered again.
        Invalidate();
        return;
    case Drag::kDivider:
        // The lower bound of 1 avoids dividing by zero in a view without width, and the clamp
        // keeps the divider inside the picture area.
        fDividerFraction = std::clamp(where.x / std::max(1.0f, PictureArea().Width()), 0.0f, 1.0f);
        fStale = true;
        Invalidate();
        return;
    }
}

void PictureView::MouseUp(BPoint where)
{
    if (fDrag == Drag::kSelect) {
        // The release point counts too, as it may differ from the last move.
        fSelection.Update(fGeometry.ToPicture(PixelPoint(where)));
        fSelection.End();
        Invalidate();
        fDrag = Drag::kNone;
        Changed("selection");
        return;
    }
    fDrag = Drag::kNone;
}

bool PictureView::CancelTracking()
{
    const Drag drag = fDrag;
    // Cleared first, so the button's later release finds no drag and announces nothing.
    fDrag = Drag::kNone;
    switch (drag) {
    case Drag::kNone:
        return false;
    case Drag::kPan: {
        const float zoomNow = fGeometry.Scale();
        // The whole geometry when nothing else moved it meanwhile (a wheel
        // zoom during the drag goes too), else the scrolled place.
        if (fGeometryBefore.PictureWidth() == fGeometry.PictureWidth() &&
            fGeometryBefore.PictureHeight() == fGeometry.PictureHeight() &&
            fGeometryBefore.ViewWidth() == fGeometry.ViewWidth() && fGeometryBefore.ViewHeight() == fGeometry.ViewHeight())
            fGeometry = fGeometryBefore;
        else
            fGeometry.ScrollTo(fGeometryBefore.ScrollX(), fGeometryBefore.ScrollY());
        GeometryChanged();
        // Differs only if a wheel zoom made during the drag was undone with it.
        if (fGeometry.Scale() != zoomNow)
            Changed("zoom");
        return true;
    }
    case Drag::kSelect:
        // The tool's own drag has to end before the saved selection is put back. Nothing is
        // announced, because the window hears of a dragged selection only at MouseUp.
        fSelection.End();
        SetSelection(fSelectionBefore);
        return true;
    case Drag::kDivider:
        fDividerFraction = fDividerBefore;
        fStale = true;
        Invalidate();
        return true;
    }
    return false;
}

void PictureView::KeyDown(const char* bytes, int32 numBytes)
{
    const float step = kArrowStep * float(ScreenScale());
    switch (bytes[0]) {
    case B_LEFT_ARROW:
        // PanBy moves the picture, not the view: the left arrow shifts it right and so shows more
        // of its left side.
        PanBy(step, 0);
        return;
    case B_RIGHT_ARROW:
        PanBy(-step, 0);
        return;
    case B_UP_ARROW:
        PanBy(0, step);
        return;
    case B_DOWN_ARROW:
        PanBy(0, -step);
        return;
    default:
        BView::KeyDown(bytes, numBytes);
    }
}

void PictureView::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case B_MOUSE_WHEEL_CHANGED: {
        float dy = 0;
        BPoint where;
        if (message->FindFloat("be:wheel_delta_y", &dy) != B_OK || dy == 0 || !fPicture)
            return;
        const float scale = float(ScreenScale());
        const BPoint corner = ConvertToWindow(BPoint(0, 0));
        // The wheel's position comes in screen pixels, else in kit pixels of the window, which are
        // scaled after taking off the view's corner. A message with neither zooms about the
        // centre.
        if (message->FindPoint("pixel_where", &where) == B_OK)
            where = BPoint(where.x - corner.x * scale, where.y - corner.y * scale);
        else if (message->FindPoint("where", &where) == B_OK)
            where = BPoint((where.x - corner.x) * scale, (where.y - corner.y) * scale);
        else
            where = fGeometry.Centre();
        // A negative delta zooms in.
        ZoomAt(where, dy < 0);
        return;
    }
    // Each bar sets its own axis and passes the other one through unchanged.
    case kScrolledH:
    case kScrolledV: {
        float value = 0;
        message->FindFloat("value", &value);
        if (message->what == kScrolledH)
            fGeometry.ScrollTo(value, fGeometry.ScrollY());
        else
            fGeometry.ScrollTo(fGeometry.ScrollX(), value);
        GeometryChanged();
        return;
    }
    default:
        BView::MessageReceived(message);
    }
}

void PictureView::SetPicture(std::shared_ptr<const Picture> picture)
{
    fPicture = std::move(picture);
    fShownRenderer.SetPicture(fPicture);
    // Without an original of its own, the original side shows the current picture, so it has to
    // follow each change.
    if (!fOriginal)
        fOriginalRenderer.SetPicture(fPicture);
    // No picture counts as size 0 by 0 for both the geometry and the selection.
    const int32 w = fPicture ? fPicture->Width() : 0, h = fPicture ? fPicture->Height() : 0;
    fGeometry.SetPictureSize(w, h);
    fSelection.SetPictureSize(w, h);
    GeometryChanged();
}

void PictureView::SetOriginal(std::shared_ptr<const Picture> original)
{
    fOriginal = std::move(original);
    fOriginalRenderer.SetPicture(fOriginal ? fOriginal : fPicture);
    // The geometry keeps the size of the shown picture, so the bars need no update; only the
    // pixels are rendered again.
    fStale = true;
    Invalidate();
}

void PictureView::SetHint(const char* hint)
{
    fHint.SetTo(hint ? hint : "");
    Invalidate();
}

void PictureView::Fit(bool announce)
{
    fGeometry.Fit();
    GeometryChanged();
    if (announce)
        Changed("zoom");
}

void PictureView::ActualSize()
{
    // Scale 1 means one picture pixel to one screen pixel, so on a screen scaled by 2 it takes
    // half a kit pixel.
    fGeometry.SetScale(1);
    GeometryChanged();
    Changed("zoom");
}

void PictureView::ZoomIn()
{
    ZoomAt(fGeometry.Centre(), true);
}

void PictureView::ZoomOut()
{
    ZoomAt(fGeometry.Centre(), false);
}

// Takes a point in the view's screen pixels; the wheel, ZoomIn and ZoomOut all come through here,
// so each step is announced to the window.
void PictureView::ZoomAt(BPoint where, bool in)
{
    if (in)
        fGeometry.ZoomIn(where);
    else
        fGeometry.ZoomOut(where);
    GeometryChanged();
    Changed("zoom");
}

void PictureView::PanBy(float dx, float dy)
{
    // Panning redraws and moves the bars but is not announced, unlike zooming.
    fGeometry.PanBy(dx, dy);
    GeometryChanged();
}

void PictureView::SetSplit(bool split)
{
    fSplit = split;
    fStale = true;
    Invalidate();
}

void PictureView::SetShowOriginal(bool show)
{
    // Repeated calls with the same value, as from a key held down, cause no redraw.
    if (show == fShowOriginal)
        return;
    fShowOriginal = show;
    fStale = true;
    Invalidate();
}

void PictureView::SetSelection(const std::optional<Selection>& selection)
{
    if (selection)
        fSelection.Set(*selection);
    else
        fSelection.Clear();
    // Redraws the overlay without marking the picture stale, and posts nothing: only a selection
    // dragged with the mouse is announced.
    Invalidate();
}
