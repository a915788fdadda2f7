/*
 * Draws a picture through a zoom geometry into a bitmap in three steps. Render picks a halved
 * level close to the wanted scale, fills the background around the picture, then lists for each
 * target column and row the source pixels it covers and hands these lists to the screen scaler.
 * Level makes the halved copies on demand and keeps them until SetPicture gets a different
 * picture.
 */
#include "PictureRenderer.h"

#include "PictureFiles.h"
#include "ScreenScaler.h"
#include "ZoomGeometry.h"

#include <interface/Bitmap.h>

#include <algorithm>
#include <cmath>

namespace {

// Fills the half-open ranges [left, right) and [top, bottom), in the blue, green, red, alpha byte
// order of B_RGBA32.
void FillColumns(BBitmap* target, int32 left, int32 right, int32 top, int32 bottom, rgb_color color)
{
    uint8* bits = static_cast<uint8*>(target->Bits());
    const uint8 px[4] = {color.blue, color.green, color.red, 255};
    for (int32 y = top; y < bottom; ++y) {
        uint8* out = bits + size_t(y) * size_t(target->BytesPerRow()) + size_t(left) * 4;
        for (int32 x = left; x < right; ++x, out += 4)
            std::copy(px, px + 4, out);
    }
}

}  // namespace

void PictureRenderer::SetPicture(std::shared_ptr<const Picture> picture)
{
    // Setting the same picture again keeps its halved copies, which are costly to make.
    if (picture == fPicture)
        return;
    fPicture = std::move(picture);
    fHalves.clear();
}

const Picture& PictureRenderer::Level(int level)
{
    if (level == 0)
        return *fPicture;
    if (int(fHalves.size()) < level)
        fHalves.resize(size_t(level));
    if (!fHalves[size_t(level) - 1]) {
        // From the nearest level made already, in one pass over it.
        int from = level - 1;
        // If level 3 is wanted and only level 1 exists, from drops from 2 to 1 and that copy is
        // halved twice in one pass. At 0 the picture itself is the source.
        while (from > 0 && !fHalves[size_t(from) - 1])
            --from;
        fHalves[size_t(level) - 1] =
            HalveForScreen(from == 0 ? *fPicture : *fHalves[size_t(from) - 1], AvailableCpus(), level - from);
    }
    return *fHalves[size_t(level) - 1];
}

void PictureRenderer::Render(const ZoomGeometry& g, BBitmap* target, int32 left, int32 right, rgb_color background)
{
    Render(g, target, 0, 0, target->Width(), target->Height(), left, right, background);
}

void PictureRenderer::Render(const ZoomGeometry& g, BBitmap* target, int32 x, int32 y, int32 vw, int32 vh,
                             int32 left, int32 right, rgb_color background)
{
    // The view's pixels, placed at (x, y) of the target.
    const auto fill = [&](int32 l, int32 r, int32 t, int32 b) {
        FillColumns(target, l + x, r + x, t + y, b + y, background);
    };
    left = std::clamp(left, 0, vw);
    // Clamped against left as well, so a reversed range becomes an empty one.
    right = std::clamp(right, left, vw);
    if (!fPicture || !fPicture->IsValid() || right <= left) {
        fill(left, right, 0, vh);
        return;
    }
    int level = 0;
    float scale = g.Scale();
    // At a scale of 0.2 this goes through 0.4 to 0.8 and stops at level 2, as 1.6 would exceed 1.
    // The remaining scale is thus above 0.5, unless a further halving would leave a side without
    // pixels.
    while (scale * 2 <= 1.0f && (fPicture->Width() >> (level + 1)) > 0 && (fPicture->Height() >> (level + 1)) > 0) {
        scale *= 2;
        ++level;
    }
    const Picture& src = Level(level);
    if (!src.IsValid()) {  // no memory for the halved copy
        fill(left, right, 0, vh);
        return;
    }
    const float factor = float(1 << level);
    const BPoint origin = g.Origin();
    // Each target pixel covers the source pixels [first, next first) along
    // each axis (at least one).
    auto span = [&](int32 t, float o, int32 limit) {
        // Target pixel to picture pixel to pixel of the halved level: at scale 0.2, level 2 and
        // origin 0, pixel 10 gives 10 * 5 / 4 = 12.5, so 12. The small addition keeps a rounding
        // error just below a whole number from landing one pixel too low.
        const float u = (float(t) - o) * (1.0f / g.Scale()) / factor;
        return std::clamp(int32(std::floor(u + 1e-4f)), 0, limit);
    };
    // The small subtraction keeps a rounding error from adding a column or row past the picture's
    // edge.
    const int32 x0 = std::max(left, int32(std::ceil(origin.x))),
                x1 = std::min(right, int32(std::ceil(origin.x + src.Width() * scale - 1e-3f)));
    const int32 y0 = std::max(0, int32(std::ceil(origin.y))),
                y1 = std::min(vh, int32(std::ceil(origin.y + src.Height() * scale - 1e-3f)));
    if (x1 <= x0 || y1 <= y0) {
        fill(left, right, 0, vh);
        return;
    }
    // The background only around the picture: the scale fills the rest.
    fill(left, right, 0, y0);
    fill(left, right, y1, vh);
    fill(left, x0, y0, y1);
    fill(x1, right, y0, y1);
    ScreenBlocks blocks;
    const auto blocksOf = [&](int32 first, int32 last, float o, int32 limit, std::vector<int32>& begin,
                              std::vector<int32>& end) {
        begin.resize(size_t(last - first));
        end.resize(size_t(last - first));
        // Each end is carried over as the next begin, so shrinking neither skips nor repeats a
        // source pixel. At 200 % targets 0 and 1 both get [0, 1), because an end is at least one
        // past its begin.
        int32 next = span(first, o, limit);
        for (int32 t = first; t < last; ++t) {
            // Stays on the last source pixel when rounding reaches the limit, so the range never
            // leaves the picture.
            const int32 at = std::min(next, limit - 1);
            next = span(t + 1, o, limit);
            begin[size_t(t - first)] = at;
            end[size_t(t - first)] = std::max(at + 1, next);
        }
    };
    blocksOf(x0, x1, origin.x, src.Width(), blocks.columnBegin, blocks.columnEnd);
    blocksOf(y0, y1, origin.y, src.Height(), blocks.rowBegin, blocks.rowEnd);
    blocks.left = x0 + x;
    blocks.top = y0 + y;
    // The checkerboard is placed by the picture's origin, not by the drawn part's corner, which
    // differs from it when the picture is scrolled.
    blocks.checkerX = int32(origin.x) + x;
    blocks.checkerY = int32(origin.y) + y;
    ScaleBlocksForScreen(src, blocks, target, AvailableCpus());
}
