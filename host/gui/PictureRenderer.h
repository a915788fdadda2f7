#pragma once
// PictureRenderer: draws a picture into a view-sized bitmap at any zoom,
// fast enough to redraw on every wheel notch and drag step of a large
// picture. Below 50 % it reads from halved copies of the picture (made the
// first time they are needed, from the nearest one made already, several
// halvings in one pass with nothing stored between), so that a redraw
// costs in proportion to the view's pixels, not the picture's. Above 100 %
// each picture pixel becomes a block; below, a target pixel is the average
// of the pixels it covers. Pixels with alpha are shown over a grey
// checkerboard. Only the part of the picture in view is read, and the halving
// and the drawing are shared out over threads (the screen scaler's), with the
// same pixels for any count.
//
// Shares the picture (never writes to it) and owns its halved copies.
// Threads: one at a time.

#include "Picture.h"

#include <interface/GraphicsDefs.h>

#include <memory>
#include <vector>

class BBitmap;
class ZoomGeometry;

class PictureRenderer {
public:
    void SetPicture(std::shared_ptr<const Picture> picture);
    const std::shared_ptr<const Picture>& Source() const { return fPicture; }

    // Fills the columns [left, right) of target (B_RGBA32, the view's size)
    // with the picture placed by geometry, and background around it.
    void Render(const ZoomGeometry& geometry, BBitmap* target, int32 left, int32 right, rgb_color background);
    // The same into a view-sized part of a larger target (the window's
    // frame): the view's pixel (0, 0) at target pixel (x, y), the view
    // width x height pixels, all inside target.
    void Render(const ZoomGeometry& geometry, BBitmap* target, int32 x, int32 y, int32 width, int32 height,
                int32 left, int32 right, rgb_color background);

private:
    // The picture halved level times (0: the picture itself).
    const Picture& Level(int level);

    std::shared_ptr<const Picture> fPicture;
    std::vector<std::unique_ptr<Picture>> fHalves;  // fHalves[i]: level i + 1, or null
};
