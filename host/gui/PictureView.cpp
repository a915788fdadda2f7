#include "PictureView.h"
#include "ScreenScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Blue, green, red, alpha of one source pixel.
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

}  // namespace

void RenderPicture(const Picture& picture, int32 sourceLeft, int32 sourceTop, int32 sourceWidth,
                   int32 sourceHeight, BBitmap* target)
{
    const int32 dw = target->Width(), dh = target->Height();
    if (dw <= 0 || dh <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const int bpp = picture.BytesPerPixel();
    const PixelKind kind = picture.Kind();
    uint8* bits = static_cast<uint8*>(target->Bits());
    const int32 stride = target->BytesPerRow();

    if (dw == sourceWidth && dh == sourceHeight) {
        for (int32 y = 0; y < dh; ++y) {
            const uint8* in = picture.Row(sourceTop + y) + size_t(sourceLeft) * size_t(bpp);
            uint8* out = bits + size_t(y) * size_t(stride);
            if (kind == PixelKind::RGB) {
                for (int32 x = 0; x < dw; ++x, in += 3, out += 4) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = 255;
                }
                continue;
            }
            uint32 px[4] = {0, 0, 0, 255};
            for (int32 x = 0; x < dw; ++x, in += bpp, out += 4) {
                Fetch(in, kind, px);
                Store(out, px[0], px[1], px[2], px[3], x, y);
            }
        }
        return;
    }

    // Each target column takes the source columns [xs[x], xs[x + 1]).
    std::vector<int32> xs(size_t(dw) + 1);
    for (int32 x = 0; x <= dw; ++x)
        xs[size_t(x)] = sourceLeft + int32(int64(x) * sourceWidth / dw);
    std::vector<uint32> sums(size_t(dw) * 4);
    for (int32 y = 0; y < dh; ++y) {
        const int32 y0 = sourceTop + int32(int64(y) * sourceHeight / dh);
        const int32 y1 = std::max(y0 + 1, sourceTop + int32(int64(y + 1) * sourceHeight / dh));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32 sy = y0; sy < y1; ++sy) {
            const uint8* row = picture.Row(sy);
            for (int32 x = 0; x < dw; ++x) {
                const int32 x0 = xs[size_t(x)], x1 = std::max(xs[size_t(x)] + 1, xs[size_t(x) + 1]);
                uint32* s = &sums[size_t(x) * 4];
                const uint8* p = row + size_t(x0) * size_t(bpp);
                uint32 px[4] = {0, 0, 0, 255};
                for (int32 sx = x0; sx < x1; ++sx, p += bpp) {
                    Fetch(p, kind, px);
                    s[0] += px[0];
                    s[1] += px[1];
                    s[2] += px[2];
                    s[3] += px[3];
                }
            }
        }
        uint8* out = bits + size_t(y) * size_t(stride);
        for (int32 x = 0; x < dw; ++x, out += 4) {
            const uint32 n = uint32(std::max(xs[size_t(x)] + 1, xs[size_t(x) + 1]) - xs[size_t(x)]) *
                             uint32(y1 - y0);
            const uint32* s = &sums[size_t(x) * 4];
            Store(out, (s[0] + n / 2) / n, (s[1] + n / 2) / n, (s[2] + n / 2) / n, (s[3] + n / 2) / n, x, y);
        }
    }
}

PictureView::PictureView(BRect frame, const char* name, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS)
{
    SetViewColor(make_color(96, 96, 96));
}

int32 PictureView::ViewWidth() const
{
    return int32(std::floor(Bounds().Width())) + 1;
}

int32 PictureView::ViewHeight() const
{
    return int32(std::floor(Bounds().Height())) + 1;
}

float PictureView::Scale() const
{
    if (!fPicture || fZoom == kActualSize)
        return 1;
    return std::min({1.0f, float(ViewWidth()) / float(fPicture->Width()),
                     float(ViewHeight()) / float(fPicture->Height())});
}

BPoint PictureView::PictureOrigin() const
{
    if (!fPicture)
        return BPoint(0, 0);
    if (fZoom == kActualSize) {
        const float x = fPicture->Width() <= ViewWidth() ? std::floor((ViewWidth() - fPicture->Width()) / 2.0f)
                                                          : -float(fPanX);
        const float y = fPicture->Height() <= ViewHeight()
                            ? std::floor((ViewHeight() - fPicture->Height()) / 2.0f)
                            : -float(fPanY);
        return BPoint(x, y);
    }
    return fCacheAt;
}

void PictureView::ClampPan()
{
    if (!fPicture) {
        fPanX = fPanY = 0;
        return;
    }
    fPanX = std::clamp(fPanX, 0, std::max(0, fPicture->Width() - ViewWidth()));
    fPanY = std::clamp(fPanY, 0, std::max(0, fPicture->Height() - ViewHeight()));
}

void PictureView::Rebuild()
{
    fCache.reset();
    if (!fPicture || !fPicture->IsValid())
        return;
    const int32 w = fPicture->Width(), h = fPicture->Height();
    const int32 vw = ViewWidth(), vh = ViewHeight();
    if (vw <= 0 || vh <= 0)
        return;
    int32 sx = 0, sy = 0, sw = w, sh = h, dw, dh;
    if (fZoom == kActualSize) {
        ClampPan();
        sw = std::min(w, vw);
        sh = std::min(h, vh);
        sx = w <= vw ? 0 : fPanX;
        sy = h <= vh ? 0 : fPanY;
        dw = sw;
        dh = sh;
        const BPoint origin = PictureOrigin();
        fCacheAt = BPoint(std::max(0.0f, origin.x), std::max(0.0f, origin.y));
    } else {
        const float s = Scale();
        dw = std::clamp(int32(std::floor(float(w) * s + 0.5f)), 1, vw);
        dh = std::clamp(int32(std::floor(float(h) * s + 0.5f)), 1, vh);
        if (s >= 1.0f) {
            dw = w;
            dh = h;
        }
        fCacheAt = BPoint(std::floor((vw - dw) / 2.0f), std::floor((vh - dh) / 2.0f));
    }
    fCache = std::make_unique<BBitmap>(BRect(0, 0, float(dw - 1), float(dh - 1)), B_RGBA32);
    if (!fCache->IsValid()) {
        fCache.reset();
        return;
    }
    ScaleForScreen(*fPicture, sx, sy, sw, sh, fCache.get());
}

void PictureView::Draw(BRect)
{
    if (fCache) {
        SetDrawingMode(B_OP_COPY);
        DrawBitmap(fCache.get(), fCacheAt);
        return;
    }
    if (fHint.Length() > 0) {
        font_height fh;
        GetFontHeight(&fh);
        SetHighColor(make_color(235, 235, 235));
        const float w = StringWidth(fHint.String());
        DrawString(fHint.String(), BPoint(std::floor((Bounds().Width() - w) / 2), std::floor(Bounds().Height() / 2)));
    }
}

void PictureView::FrameResized(float, float)
{
    Rebuild();
    Invalidate();
}

void PictureView::MouseDown(BPoint where)
{
    if (fZoom != kActualSize || !fPicture)
        return;
    fDragging = true;
    fDragFrom = where;
    SetMouseEventMask(B_POINTER_EVENTS);
}

void PictureView::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!fDragging)
        return;
    const int32 dx = int32(std::lround(where.x - fDragFrom.x)), dy = int32(std::lround(where.y - fDragFrom.y));
    if (dx == 0 && dy == 0)
        return;
    fDragFrom = where;
    fPanX -= dx;
    fPanY -= dy;
    Rebuild();
    Invalidate();
}

void PictureView::MouseUp(BPoint)
{
    fDragging = false;
}

void PictureView::SetPicture(std::shared_ptr<const Picture> picture)
{
    const bool sameSize = fPicture && picture && fPicture->Width() == picture->Width() &&
                          fPicture->Height() == picture->Height();
    fPicture = std::move(picture);
    if (!sameSize)
        fPanX = fPanY = 0;
    Rebuild();
    Invalidate();
}

void PictureView::SetHint(const char* hint)
{
    fHint.SetTo(hint ? hint : "");
    Invalidate();
}

void PictureView::SetZoom(Zoom zoom)
{
    if (zoom == fZoom)
        return;
    fZoom = zoom;
    if (fPicture && zoom == kActualSize) {
        // Start at the middle of the picture.
        fPanX = (fPicture->Width() - ViewWidth()) / 2;
        fPanY = (fPicture->Height() - ViewHeight()) / 2;
    }
    Rebuild();
    Invalidate();
}
