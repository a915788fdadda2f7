#include "PictureRenderer.h"

#include "ZoomGeometry.h"

#include <interface/Bitmap.h>

#include <algorithm>
#include <cmath>

namespace {

// Blue, green, red, alpha of one pixel.
inline void Fetch(const uint8* p, PixelKind kind, uint32* bgra)
{
    switch (kind) {
    case PixelKind::Grey:
        bgra[0] = bgra[1] = bgra[2] = p[0];
        bgra[3] = 255;
        break;
    case PixelKind::RGB:
        bgra[0] = p[0];
        bgra[1] = p[1];
        bgra[2] = p[2];
        bgra[3] = 255;
        break;
    case PixelKind::GreyAlpha:
    case PixelKind::RGBA:
        bgra[0] = p[0];
        bgra[1] = p[1];
        bgra[2] = p[2];
        bgra[3] = p[3];
        break;
    }
}

inline void Store(uint8* out, uint32 b, uint32 g, uint32 r, uint32 a, int32 x, int32 y)
{
    if (a != 255) {
        const uint32 back = ((x >> 3) + (y >> 3)) & 1 ? 0xff : 0xcc;
        b = (b * a + back * (255 - a) + 127) / 255;
        g = (g * a + back * (255 - a) + 127) / 255;
        r = (r * a + back * (255 - a) + 127) / 255;
    }
    out[0] = uint8(b);
    out[1] = uint8(g);
    out[2] = uint8(r);
    out[3] = 255;
}

// The picture at half the size (odd edges averaged with themselves), RGBA.
// One loop per kind, so that the inner loop knows its pixel layout.
template <PixelKind Kind>
void HalveRows(const Picture& from, Picture& half)
{
    // As Picture stores them: grey alone takes 1 byte, RGB 3, the others 4.
    constexpr size_t bpp = Kind == PixelKind::Grey ? 1 : Kind == PixelKind::RGB ? 3 : 4;
    const int32 w = half.Width(), h = half.Height();
    for (int32 y = 0; y < h; ++y) {
        const uint8* r0 = from.Row(2 * y);
        const uint8* r1 = from.Row(std::min(2 * y + 1, from.Height() - 1));
        uint8* out = half.Row(y);
        for (int32 x = 0; x < w; ++x, out += 4) {
            const size_t a = size_t(2 * x) * bpp, b = size_t(std::min(2 * x + 1, from.Width() - 1)) * bpp;
            uint32 px[4][4];
            Fetch(r0 + a, Kind, px[0]);
            Fetch(r0 + b, Kind, px[1]);
            Fetch(r1 + a, Kind, px[2]);
            Fetch(r1 + b, Kind, px[3]);
            for (int c = 0; c < 4; ++c)
                out[c] = uint8((px[0][c] + px[1][c] + px[2][c] + px[3][c] + 2) / 4);
        }
    }
}

std::unique_ptr<Picture> Halve(const Picture& from)
{
    const int32 w = std::max<int32>(1, (from.Width() + 1) / 2), h = std::max<int32>(1, (from.Height() + 1) / 2);
    auto half = std::make_unique<Picture>(w, h, PixelKind::RGBA);
    switch (from.Kind()) {
    case PixelKind::Grey:
        HalveRows<PixelKind::Grey>(from, *half);
        break;
    case PixelKind::RGB:
        HalveRows<PixelKind::RGB>(from, *half);
        break;
    case PixelKind::GreyAlpha:
        HalveRows<PixelKind::GreyAlpha>(from, *half);
        break;
    case PixelKind::RGBA:
        HalveRows<PixelKind::RGBA>(from, *half);
        break;
    }
    return half;
}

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
    if (picture == fPicture)
        return;
    fPicture = std::move(picture);
    fHalves.clear();
}

const Picture& PictureRenderer::Level(int level)
{
    while (int(fHalves.size()) < level)
        fHalves.push_back(Halve(fHalves.empty() ? *fPicture : *fHalves.back()));
    return level == 0 ? *fPicture : *fHalves[size_t(level) - 1];
}

void PictureRenderer::Render(const ZoomGeometry& g, BBitmap* target, int32 left, int32 right, rgb_color background)
{
    const int32 vw = target->Width(), vh = target->Height();
    left = std::clamp(left, 0, vw);
    right = std::clamp(right, left, vw);
    FillColumns(target, left, right, 0, vh, background);
    if (!fPicture || !fPicture->IsValid() || right <= left)
        return;
    int level = 0;
    float scale = g.Scale();
    while (scale * 2 <= 1.0f && (fPicture->Width() >> (level + 1)) > 0 && (fPicture->Height() >> (level + 1)) > 0) {
        scale *= 2;
        ++level;
    }
    const Picture& src = Level(level);
    const float factor = float(1 << level);
    const BPoint origin = g.Origin();
    // Each target pixel covers the source pixels [first, next first) along
    // each axis (at least one).
    auto span = [&](int32 t, float o, int32 limit) {
        const float u = (float(t) - o) * (1.0f / g.Scale()) / factor;
        return std::clamp(int32(std::floor(u + 1e-4f)), 0, limit);
    };
    const int32 x0 = std::max(left, int32(std::ceil(origin.x))),
                x1 = std::min(right, int32(std::ceil(origin.x + src.Width() * scale - 1e-3f)));
    const int32 y0 = std::max(0, int32(std::ceil(origin.y))),
                y1 = std::min(vh, int32(std::ceil(origin.y + src.Height() * scale - 1e-3f)));
    if (x1 <= x0 || y1 <= y0)
        return;
    std::vector<int32> xs(size_t(x1 - x0) + 1);
    for (int32 x = x0; x <= x1; ++x)
        xs[size_t(x - x0)] = span(x, origin.x, src.Width());
    const int bpp = src.BytesPerPixel();
    const PixelKind kind = src.Kind();
    uint8* bits = static_cast<uint8*>(target->Bits());
    for (int32 y = y0; y < y1; ++y) {
        const int32 sy0 = std::min(span(y, origin.y, src.Height()), src.Height() - 1);
        const int32 sy1 = std::max(sy0 + 1, span(y + 1, origin.y, src.Height()));
        uint8* out = bits + size_t(y) * size_t(target->BytesPerRow()) + size_t(x0) * 4;
        for (int32 x = x0; x < x1; ++x, out += 4) {
            const int32 sx0 = std::min(xs[size_t(x - x0)], src.Width() - 1);
            const int32 sx1 = std::max(sx0 + 1, xs[size_t(x - x0) + 1]);
            uint32 sum[4] = {0, 0, 0, 0}, px[4] = {0, 0, 0, 255};
            for (int32 sy = sy0; sy < sy1; ++sy) {
                const uint8* p = src.Row(sy) + size_t(sx0) * size_t(bpp);
                for (int32 sx = sx0; sx < sx1; ++sx, p += bpp) {
                    Fetch(p, kind, px);
                    sum[0] += px[0];
                    sum[1] += px[1];
                    sum[2] += px[2];
                    sum[3] += px[3];
                }
            }
            const uint32 n = uint32(sx1 - sx0) * uint32(sy1 - sy0);
            Store(out, (sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n, (sum[3] + n / 2) / n,
                  x - int32(origin.x), y - int32(origin.y));
        }
    }
}
