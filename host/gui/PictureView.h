#pragma once
// PictureView: shows a picture, fitted to the view with its aspect kept (never
// enlarged), or at 100 % with the mouse dragging it about when it is larger
// than the view. Pixels with alpha are shown over a grey checkerboard.
//
// The view shares the picture it shows (it never writes to it) and owns the
// scaled copy it draws from, which it rebuilds only when the picture, the
// zoom, the pan or its size change.
//
// Threads: as BView (the window's).

#include "Picture.h"

#include <interface/Bitmap.h>
#include <interface/View.h>
#include <support/String.h>

#include <memory>

// Fills target (B_RGBA32) with the part of picture whose top-left source
// pixel is (sourceLeft, sourceTop) and which spans sourceWidth x sourceHeight
// pixels, scaled to the target's size by averaging the source pixels that
// fall on each target pixel. Any thread.
void RenderPicture(const Picture& picture, int32 sourceLeft, int32 sourceTop, int32 sourceWidth,
                   int32 sourceHeight, BBitmap* target);

class PictureView : public BView {
public:
    enum Zoom { kFit, kActualSize };

    PictureView(BRect frame, const char* name, uint32 resizingMode);

    void Draw(BRect updateRect) override;
    void FrameResized(float newWidth, float newHeight) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    // null shows the hint text instead.
    void SetPicture(std::shared_ptr<const Picture> picture);
    const std::shared_ptr<const Picture>& Shown() const { return fPicture; }
    void SetHint(const char* hint);

    void SetZoom(Zoom zoom);
    Zoom CurrentZoom() const { return fZoom; }
    // Where the picture's pixel (0, 0) lands in the view, and the scale.
    BPoint PictureOrigin() const;
    float Scale() const;

private:
    // The view's size in whole pixels.
    int32 ViewWidth() const;
    int32 ViewHeight() const;
    void ClampPan();
    void Rebuild();

    std::shared_ptr<const Picture> fPicture;
    std::unique_ptr<BBitmap> fCache;
    BPoint fCacheAt;  // where the cache's top-left lands in the view
    Zoom fZoom = kFit;
    int32 fPanX = 0;  // the picture pixel at the view's left edge, at 100 %
    int32 fPanY = 0;
    bool fDragging = false;
    BPoint fDragFrom;
    BString fHint;
};
