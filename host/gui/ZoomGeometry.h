#pragma once
// ZoomGeometry: where a picture lands in a view at a zoom: the scale and the
// view position of the picture's pixel (0, 0). A picture smaller than the
// view (either way) sits in its middle; a larger one may be scrolled up to
// half a view past its edges, so that zooming at a point near an edge keeps
// the picture's pixel under that point where it is instead of pulling the
// edge back to the view's.
//
// Fit shows the whole picture as large as the view holds it, up to 800 % (a
// tiny picture is seen), and follows the view's size;
// the zoom steps run from 25 % to 800 %. Zooming at a point keeps the
// picture pixel under that point where it is. Coordinates are view pixels
// (x right, y down) and picture pixels, as floats.
//
// A plain value; no threads of its own.

#include <interface/Point.h>
#include <support/SupportDefs.h>

class ZoomGeometry {
public:
    static constexpr float kMinScale = 0.25f;
    static constexpr float kMaxScale = 8.0f;

    void SetPictureSize(int32 width, int32 height);
    void SetViewSize(int32 width, int32 height);
    int32 ViewWidth() const { return fViewWidth; }
    int32 ViewHeight() const { return fViewHeight; }
    int32 PictureWidth() const { return fPictureWidth; }
    int32 PictureHeight() const { return fPictureHeight; }

    void Fit();
    bool IsFit() const { return fFit; }
    float FitScale() const;
    // Clamped to kMinScale..kMaxScale (and to the fit scale when that is
    // smaller); anchor stays on the same picture point.
    void SetScale(float scale, BPoint anchor);
    void SetScale(float scale) { SetScale(scale, Centre()); }
    // The next zoom step up or down from the present scale.
    void ZoomIn(BPoint anchor);
    void ZoomOut(BPoint anchor);
    float Scale() const { return fScale; }

    // Moves the picture by (dx, dy) view pixels (as dragging it does).
    void PanBy(float dx, float dy);
    // Scrolled distance from the picture's left/top edge, in view pixels,
    // and how far it may go: from MinScroll (half a view before the edge,
    // negative) to MaxScroll (half a view past the other); both 0 when the
    // picture fits that way.
    float ScrollX() const { return -fOriginX; }
    float ScrollY() const { return -fOriginY; }
    float MinScrollX() const;
    float MinScrollY() const;
    float MaxScrollX() const;
    float MaxScrollY() const;
    void ScrollTo(float x, float y);

    // The view position of picture pixel (0, 0).
    BPoint Origin() const { return BPoint(fOriginX, fOriginY); }
    BPoint ToView(BPoint picture) const;
    BPoint ToPicture(BPoint view) const;
    BPoint Centre() const { return BPoint(fViewWidth / 2.0f, fViewHeight / 2.0f); }

private:
    void Clamp();
    // How far past its edges a picture of that extent may be scrolled.
    static float Slack(float content, int32 view);

    int32 fPictureWidth = 0;
    int32 fPictureHeight = 0;
    int32 fViewWidth = 1;
    int32 fViewHeight = 1;
    bool fFit = true;
    float fScale = 1;
    float fOriginX = 0;
    float fOriginY = 0;
};
