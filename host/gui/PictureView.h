#pragma once
// PictureView: shows the picture at a zoom (Fit, or 25 % to 800 %) with
// scroll bars, zoomed by the wheel at the pointer and panned by dragging
// (the middle button always; the left one unless the select tool is on), by
// the arrow keys and by the bars. It can show the original instead of the
// picture (while a key is held), or both side by side in a split view: the
// original left of a divider the user drags, the picture right of it. It
// draws the selection rectangle with its handles and lets the user draw and
// adjust it (SelectionTool).
//
// The picture is placed in the screen's pixels, whatever the window's scale:
// at 100 % one picture pixel is one screen pixel, and the geometry (zoom,
// pan, the points ZoomAt and PanBy take) counts screen pixels of the
// picture area, which equal the view's own pixels at scale 1.
//
// Escape during a drag (CancelTracking) puts the pan, the selection or the
// divider back as it was when the drag began.
//
// After a change the user makes, it posts kViewChanged to its window with
// "zoom" (bool) or "selection" (bool, once a selection drag ends).
//
// The view shares the pictures it shows (never writing to them). When the
// pictures, the zoom, the pan, the split or its size change, it renders
// them anew: straight into the window's frame when all of the picture area
// is being redrawn, else into a frame of its own that it copies from. That
// frame also serves the redraws in between (a selection drawn over the
// picture); after a render into the window's it is made at the first of
// them. Owns its scroll bars (as children). Threads: as BView (the window's).

#include "Picture.h"
#include "PictureRenderer.h"
#include "SelectionTool.h"
#include "ZoomGeometry.h"

#include <interface/Bitmap.h>
#include <interface/View.h>
#include <support/String.h>

#include <memory>
#include <optional>

class BScrollBar;

class PictureView : public BView {
public:
    static constexpr uint32 kViewChanged = B_FOURCC('g', 'p', 'v', 'c');
    static constexpr float kBarSize = 14;

    PictureView(BRect frame, const char* name, uint32 resizingMode);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void FrameResized(float newWidth, float newHeight) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    bool CancelTracking() override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MessageReceived(BMessage* message) override;

    // The picture shown (null shows the hint) and the original it is
    // compared with (null: the picture itself).
    void SetPicture(std::shared_ptr<const Picture> picture);
    void SetOriginal(std::shared_ptr<const Picture> original);
    const std::shared_ptr<const Picture>& Shown() const { return fPicture; }
    void SetHint(const char* hint);

    // announce: post the zoom change (kViewChanged) as the other zooms do.
    void Fit(bool announce = true);
    void ActualSize();
    // At the middle of the picture area, or at a point of the view.
    void ZoomIn();
    void ZoomOut();
    void ZoomAt(BPoint where, bool in);
    void PanBy(float dx, float dy);
    bool IsFit() const { return fGeometry.IsFit(); }
    const ZoomGeometry& Geometry() const { return fGeometry; }
    // Where the picture's pixel (0, 0) lands in the picture area (screen
    // pixels), and the zoom.
    BPoint PictureOrigin() const { return fGeometry.Origin(); }
    float Scale() const { return fGeometry.Scale(); }
    // The part of the view the picture is drawn in (the bars take the rest).
    BRect PictureArea() const;

    void SetSplit(bool split);
    bool Split() const { return fSplit; }
    // The divider's x in the view (kit pixels).
    float Divider() const;
    void SetShowOriginal(bool show);
    bool ShowingOriginal() const { return fShowOriginal; }

    void SetSelectTool(bool on) { fSelectTool = on; }
    bool SelectToolOn() const { return fSelectTool; }
    const std::optional<Selection>& CurrentSelection() const { return fSelection.Rect(); }
    void SetSelection(const std::optional<Selection>& selection);

private:
    enum class Drag { kNone, kPan, kSelect, kDivider };

    void Changed(const char* what);
    // The screen pixels of the picture area, and the pointer's screen pixel
    // in it (the message's own when it has one, else where scaled).
    int32 PixelWidth() const;
    int32 PixelHeight() const;
    BPoint PixelPoint(BPoint where) const;
    // Gives the geometry the picture area's size in screen pixels.
    void SyncViewSize();
    void GeometryChanged();
    void UpdateBars();
    // The view's own frame made anew.
    void Render();
    // Straight into the window's frame, when all of the picture area may be
    // written now (true); the view's own frame is made at a later redraw.
    bool RenderOnScreen();
    // The view's pixels into target, its (0, 0) at (x, y).
    void RenderInto(BBitmap* target, int32 x, int32 y);
    // The background where nothing else draws: all of the view, or only
    // what the frame and the bars leave free.
    void FillBackground(bool all);
    void DrawSelection();

    std::shared_ptr<const Picture> fPicture;
    std::shared_ptr<const Picture> fOriginal;
    PictureRenderer fShownRenderer;
    PictureRenderer fOriginalRenderer;
    ZoomGeometry fGeometry;
    SelectionTool fSelection;
    std::unique_ptr<BBitmap> fFrame;
    bool fStale = true;
    bool fFrameCurrent = false;  // fFrame holds what the view shows
    bool fSplit = false;
    float fDividerFraction = 0.5f;
    bool fShowOriginal = false;
    bool fSelectTool = false;
    Drag fDrag = Drag::kNone;
    BPoint fDragFrom;  // screen pixels
    // As they were when the drag began, for Escape.
    ZoomGeometry fGeometryBefore;
    std::optional<Selection> fSelectionBefore;
    float fDividerBefore = 0.5f;
    BScrollBar* fHorizontal;
    BScrollBar* fVertical;
    BString fHint;
};
