#pragma once
// WindowCanvas: a window's frame, a B_RGBA32 bitmap the size of the window
// in screen pixels (its scale of them to each kit pixel), with what is due
// to be redrawn in it and what was drawn but not yet handed to the backend. It draws a view tree into the frame (each view, then its
// children, then the view's DrawAfterChildren) and presents what changed.
// What is due is kept as a few rectangles apart, so that two changes far
// from each other (a control and a status line) do not redraw all between
// them; rectangles that overlap become one. A view's background is not
// filled where a child that fills its own covers it.
// Rectangles are in window coordinates (kit pixels). Owned by its BWindow; used in the
// window's thread or with the window's lock held.

#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

#include <memory>
#include <vector>

class BView;
class WindowBackend;

class WindowCanvas {
public:
    // Whether the frame is width x height kit pixels at scale already.
    bool Fits(int32 width, int32 height, int32 scale) const;
    // A new frame of width x height kit pixels at scale (screen pixels to
    // a kit pixel), filled with background over bounds, all of it due;
    // false when its memory could not be had.
    bool Make(int32 width, int32 height, int32 scale, rgb_color background, BRect bounds);
    int32 Scale() const { return fScale; }
    // The frame (null before the first Make); it may be invalid.
    BBitmap* Frame() const { return fFrame.get(); }
    bool IsValid() const { return fFrame && fFrame->IsValid(); }

    // Makes area (and nothing else) due, as after a resize or a show.
    void SetDue(BRect area);
    // Adds area to what is due.
    void AddDue(BRect area);
    bool IsDue() const { return !fDue.empty(); }
    // Views drew area outside an update: it goes with the next presentation.
    void AddDrawn(BRect area);

    // Draws what is due of top's tree (within bounds, rounded out to whole
    // pixels) and nothing is due after. Needs a valid frame.
    void DrawDue(BView* top, BRect bounds);
    // Hands all that changed since the last presentation to backend.
    void Present(WindowBackend* backend);

private:
    void DrawTree(BView* view, BRect dirty);
    static bool CoveredByChild(const BView* view, BRect area);

    // More rectangles than this are drawn as the one around them all.
    static constexpr size_t kMostDue = 4;

    std::unique_ptr<BBitmap> fFrame;
    int32 fScale = 1;
    std::vector<BRect> fDue;  // apart from each other, in whole kit pixels
    BRect fUnpresented;  // drawn but not handed to the backend yet
};
