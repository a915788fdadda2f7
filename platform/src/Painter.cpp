/*
 * Draws shapes, text and bitmaps straight into the memory of a 32-bit BBitmap. Coordinates come in
 * units, get the origin added and grow into blocks of fScale by fScale bitmap pixels, while the
 * clip is held in bitmap pixels. Filled shapes and lines end in Span or Plot, which apply clip,
 * pattern and mode; text and alpha bitmaps go through Blend, which leaves clipping to its callers.
 * With a null fBits the drawing calls write nothing.
 */
#include <interface/Painter.h>

#include "FontFace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixel centre of a coordinate: integer coordinates name pixels.
inline int32 Px(float v)
{
    // The floor matters below zero: -1.2 gives floor(-0.7) = -1, where a plain cast would cut -0.7
    // to 0.
    return int32(std::floor(v + 0.5f));
}

inline bool Is32Bit(color_space space)
{
    return space == B_RGBA32 || space == B_RGB32;
}

}  // namespace

Painter::Painter(BBitmap* target) : fTarget(target)
{
    if (target && target->IsValid() && Is32Bit(target->ColorSpace())) {
        fBits = static_cast<uint8*>(target->Bits());
        fBytesPerRow = target->BytesPerRow();
        fWidth = target->Width();
        fHeight = target->Height();
        fClipRight = fWidth - 1;
        fClipBottom = fHeight - 1;
    }
}

// Starts again from the whole bitmap, so this is the way to widen the clip; ClipTo can only narrow
// it.
void Painter::SetClip(BRect clip)
{
    fClipLeft = 0;
    fClipTop = 0;
    fClipRight = fWidth - 1;
    fClipBottom = fHeight - 1;
    ClipTo(clip);
}

void Painter::ClipTo(BRect clip)
{
    // An empty clip is stored as a right edge one below the left. Later ClipTo calls only raise
    // the left and lower the right, so it stays empty until SetClip.
    if (!clip.IsValid()) {
        fClipRight = fClipLeft - 1;
        return;
    }
    // Rounds inwards, keeping the pixels whose coordinates lie within the clip: 1.2 to 5.8 becomes
    // 2 to 5.
    fClipLeft = std::max(fClipLeft, int32(std::ceil(clip.left)));
    fClipTop = std::max(fClipTop, int32(std::ceil(clip.top)));
    fClipRight = std::min(fClipRight, int32(std::floor(clip.right)));
    fClipBottom = std::min(fClipBottom, int32(std::floor(clip.bottom)));
}

BRect Painter::Clip() const
{
    return BRect(float(fClipLeft), float(fClipTop), float(fClipRight), float(fClipBottom));
}

// Mixes a colour over one pixel stored as blue, green, red, alpha. There is no bounds test here: x
// and y must already be inside the clip.
inline void Painter::Blend(int32 x, int32 y, rgb_color c, uint8 coverage)
{
    uint8* p = fBits + ptrdiff_t(y) * fBytesPerRow + ptrdiff_t(x) * 4;
    // Coverage and the colour's alpha multiply: 128 of each gives 16384 / 255 = 64.
    uint32 a = uint32(coverage) * c.alpha / 255;
    if (a == 0)
        return;
    uint32 ia = 255 - a;
    // Adding 127 rounds the division to the nearest value instead of down. Over an opaque pixel
    // the alpha comes out as a + ia, which is 255 again.
    p[0] = uint8((c.blue * a + p[0] * ia + 127) / 255);
    p[1] = uint8((c.green * a + p[1] * ia + 127) / 255);
    p[2] = uint8((c.red * a + p[2] * ia + 127) / 255);
    p[3] = uint8(a + (p[3] * ia + 127) / 255);
}

// The pattern is anchored to the bitmap's corner, not to the shape or the origin, so neighbouring
// shapes line up. At scale 2, pixels 6 and 7 both belong to unit 3 and test bit 0x10.
inline void Painter::Plot(int32 x, int32 y, const pattern& p)
{
    if (x < fClipLeft || x > fClipRight || y < fClipTop || y > fClipBottom)
        return;
    // The pattern repeats every 8 units, however many pixels a unit takes.
    bool high = (p.data[(y / fScale) & 7] & (0x80 >> ((x / fScale) & 7))) != 0;
    // Low pattern bits are transparent in this mode, so the pixel keeps what it had.
    if (!high && fMode == B_OP_OVER)
        return;
    rgb_color c = high ? fHigh : fLow;
    if (fMode == B_OP_ALPHA) {
        Blend(x, y, c, 255);
        return;
    }
    uint8* px = fBits + ptrdiff_t(y) * fBytesPerRow + ptrdiff_t(x) * 4;
    px[0] = c.blue;
    px[1] = c.green;
    px[2] = c.red;
    px[3] = c.alpha;
}

// Draws one row with both ends included. It clips for itself, so callers may pass ends far outside
// the bitmap.
void Painter::Span(int32 x0, int32 x1, int32 y, const pattern& p)
{
    if (y < fClipTop || y > fClipBottom)
        return;
    x0 = std::max(x0, fClipLeft);
    x1 = std::min(x1, fClipRight);
    if (x0 > x1)
        return;
    bool solid = std::memcmp(&p, &B_SOLID_HIGH, sizeof p) == 0;
    // A solid pattern outside alpha mode gives each pixel the same four bytes, so the row can be
    // filled a word at a time. Alpha mode has to read what is already there and takes the slow
    // way.
    if (solid && fMode != B_OP_ALPHA) {
        uint8 bgra[4] = {fHigh.blue, fHigh.green, fHigh.red, fHigh.alpha};
        uint32 word;
        std::memcpy(&word, bgra, 4);
        auto* row = reinterpret_cast<uint32*>(fBits + ptrdiff_t(y) * fBytesPerRow);
        std::fill(row + x0, row + x1 + 1, word);
        return;
    }
    for (int32 x = x0; x <= x1; x++)
        Plot(x, y, p);
}

// Gives the pixels of the units lying wholly inside the rectangle, last pixel included: units 1 to
// 3 at scale 2 become pixels 2 to 7.
BRect Painter::ToPixels(BRect rect, int32 scale)
{
    if (!rect.IsValid())
        return BRect();
    scale = std::max<int32>(1, scale);
    const float s = float(scale);
    return BRect(std::ceil(rect.left) * s, std::ceil(rect.top) * s, std::floor(rect.right) * s + s - 1,
                 std::floor(rect.bottom) * s + s - 1);
}

// Rounds outwards to each unit that the pixels touch: pixels 3 to 6 at scale 2 give units 1 to 3.
// Going back through ToPixels may therefore yield a larger rectangle, here 2 to 7.
BRect Painter::FromPixels(BRect pixels, int32 scale)
{
    if (!pixels.IsValid())
        return BRect();
    scale = std::max<int32>(1, scale);
    const float s = float(scale);
    return BRect(std::floor(pixels.left / s), std::floor(pixels.top / s), std::floor(pixels.right / s),
                 std::floor(pixels.bottom / s));
}

inline int32 Painter::First(float v) const
{
    return Px(v) * fScale;
}

// Together with First this spans a unit's block: unit 2 at scale 3 covers pixels 6 to 8.
inline int32 Painter::Last(float v) const
{
    return Px(v) * fScale + fScale - 1;
}

void Painter::FillRect(BRect rect, const pattern& p)
{
    if (!fBits || !rect.IsValid())
        return;
    // Both edges are included, so 0 to 9 fills ten units. Rows are clipped here to keep the loop
    // short, columns in Span.
    int32 x0 = First(rect.left + fOrigin.x), x1 = Last(rect.right + fOrigin.x);
    int32 y0 = std::max(First(rect.top + fOrigin.y), fClipTop);
    int32 y1 = std::min(Last(rect.bottom + fOrigin.y), fClipBottom);
    for (int32 y = y0; y <= y1; y++)
        Span(x0, x1, y, p);
}

void Painter::StrokeRect(BRect rect, const pattern& p)
{
    if (!fBits || !rect.IsValid())
        return;
    // The pen grows inwards from the edges: with size 3 on 0 to 9, the top band is 0 to 2 and the
    // bottom band 7 to 9. The min and max keep a thick pen from passing the opposite edge.
    float w = fPenSize - 1;
    FillRect(BRect(rect.left, rect.top, rect.right, std::min(rect.top + w, rect.bottom)), p);
    FillRect(BRect(rect.left, std::max(rect.bottom - w, rect.top), rect.right, rect.bottom), p);
    FillRect(BRect(rect.left, rect.top, std::min(rect.left + w, rect.right), rect.bottom), p);
    FillRect(BRect(std::max(rect.right - w, rect.left), rect.top, rect.right, rect.bottom), p);
}

void Painter::StrokeLine(BPoint start, BPoint end, const pattern& p)
{
    if (!fBits)
        return;
    const int32 s = fScale;
    int32 pen = int32(fPenSize);
    // An even pen has its extra unit to the right and below: size 4 reaches 1 before and 2 after
    // the point.
    int32 before = (pen - 1) / 2, after = pen / 2;
    int32 lx0 = Px(start.x + fOrigin.x), ly0 = Px(start.y + fOrigin.y);
    int32 lx1 = Px(end.x + fOrigin.x), ly1 = Px(end.y + fOrigin.y);
    // Straight lines are common (bars, frames): draw them as spans.
    if (ly0 == ly1) {
        for (int32 y = (ly0 - before) * s; y <= (ly0 + after + 1) * s - 1; y++)
            Span((std::min(lx0, lx1) - before) * s, (std::max(lx0, lx1) + after + 1) * s - 1, y, p);
        return;
    }
    // Other lines are walked in bitmap pixels with a pen s times as wide,
    // whose squares cover what the unit pen's would at both ends.
    pen *= s;
    // The start is shifted so that the wide pen covers whole blocks. Pen 3 at scale 2 becomes 6,
    // reaching 2 before and 3 after, so a line from unit x begins on pixels 2x - 2 to 2x + 3, the
    // blocks of units x - 1 to x + 1.
    const int32 devBefore = (pen - 1) / 2, devAfter = pen / 2;
    int32 x0 = (lx0 - before) * s + devBefore, y0 = (ly0 - before) * s + devBefore;
    int32 x1 = (lx1 - before) * s + devBefore, y1 = (ly1 - before) * s + devBefore;
    // Bresenham's walk with dy held negative: err takes in both distances, and one pass may step
    // in x and y together, which makes a diagonal move.
    int32 dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int32 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32 err = dx + dy;
    // Bounded by the line's length, which the clip does not shorten.
    while (true) {
        if (pen == 1) {
            Plot(x0, y0, p);
        } else {
            for (int32 y = y0 - devBefore; y <= y0 + devAfter; y++)
                Span(x0 - devBefore, x0 + devAfter, y, p);
        }
        // Tested after drawing, so that the end point is painted too.
        if (x0 == x1 && y0 == y1)
            break;
        int32 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Painter::FillTriangle(BPoint a, BPoint b, BPoint c, const pattern& p)
{
    if (!fBits)
        return;
    const BPoint ua = a + fOrigin, ub = b + fOrigin, uc = c + fOrigin;
    // Twice the signed area. Zero means the corners lie on one line, and then a to b and b to c
    // together reach all three.
    float area = (ub.x - ua.x) * (uc.y - ua.y) - (ub.y - ua.y) * (uc.x - ua.x);
    if (area == 0) {
        StrokeLine(a, b, p);
        StrokeLine(b, c, p);
        return;
    }
    // In bitmap pixels: a unit's centre is the middle of its block, and the
    // pixels of the blocks whose centres lie on an edge belong to it too.
    const float s = float(fScale), half = (s - 1) / 2;
    auto toPixels = [&](BPoint u) { return BPoint(u.x * s + half, u.y * s + half); };
    BPoint da = toPixels(ua), db = toPixels(ub), dc = toPixels(uc);
    // Swapping two corners turns the triangle round, so that inside points give positive values
    // for all three edges.
    if (area < 0)
        std::swap(db, dc);
    int32 x0 = std::max(fClipLeft, int32(std::floor(std::min({da.x, db.x, dc.x}) - half)));
    int32 x1 = std::min(fClipRight, int32(std::ceil(std::max({da.x, db.x, dc.x}) + half)));
    int32 y0 = std::max(fClipTop, int32(std::floor(std::min({da.y, db.y, dc.y}) - half)));
    int32 y1 = std::min(fClipBottom, int32(std::ceil(std::max({da.y, db.y, dc.y}) + half)));
    auto edge = [](BPoint u, BPoint v, float x, float y) {
        return (v.x - u.x) * (y - u.y) - (v.y - u.y) * (x - u.x);
    };
    constexpr float kEps = -1e-3f;
    // An edge value is the distance from the edge times its length, so the allowed distance is
    // multiplied by the length as well. At scale 1 half is 0 and only the small kEps remains,
    // which keeps pixels on an edge despite rounding.
    auto slack = [&](BPoint u, BPoint v) { return kEps - half * std::hypot(v.x - u.x, v.y - u.y); };
    const float sab = slack(da, db), sbc = slack(db, dc), sca = slack(dc, da);
    for (int32 y = y0; y <= y1; y++) {
        // A triangle is convex, so the inside pixels of a row form one run and its two ends are
        // enough for Span.
        int32 first = -1, last = -2;
        for (int32 x = x0; x <= x1; x++) {
            float fx = float(x), fy = float(y);
            if (edge(da, db, fx, fy) >= sab && edge(db, dc, fx, fy) >= sbc && edge(dc, da, fx, fy) >= sca) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0)
            Span(first, last, y, p);
    }
}

void Painter::StrokeTriangle(BPoint a, BPoint b, BPoint c, const pattern& p)
{
    StrokeLine(a, b, p);
    StrokeLine(b, c, p);
    StrokeLine(c, a, p);
}

void Painter::FillEllipse(BRect rect, const pattern& p)
{
    if (!fBits || !rect.IsValid())
        return;
    rect.OffsetBy(fOrigin.x, fOrigin.y);
    if (fScale > 1)
        rect = BRect(float(First(rect.left)), float(First(rect.top)), float(Last(rect.right)), float(Last(rect.bottom)));
    float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    // The added half pixel takes the radius to the outer side of the border pixels. For 0 to 4 the
    // centre is 2 and the radius 2.5; the top row then has half = 2.5 * 0.6 = 1.5 and fills pixels
    // 1 to 3.
    float rx = (rect.right - rect.left) / 2 + 0.5f, ry = (rect.bottom - rect.top) / 2 + 0.5f;
    for (int32 y = Px(rect.top); y <= Px(rect.bottom); y++) {
        float dy = (float(y) - cy) / ry;
        float t = 1 - dy * dy;
        // Rounding a fractional rectangle can add a row beyond the ellipse, whose square root
        // would be NaN.
        if (t < 0)
            continue;
        float half = rx * std::sqrt(t);
        Span(int32(std::ceil(cx - half - 0.001f)), int32(std::floor(cx + half + 0.001f)), y, p);
    }
}

void Painter::StrokeEllipse(BRect rect, const pattern& p)
{
    if (!fBits || !rect.IsValid())
        return;
    rect.OffsetBy(fOrigin.x, fOrigin.y);
    if (fScale > 1)
        rect = BRect(float(First(rect.left)), float(First(rect.top)), float(Last(rect.right)), float(Last(rect.bottom)));
    const float pen = fPenSize * float(fScale);
    float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    float rx = (rect.right - rect.left) / 2 + 0.5f, ry = (rect.bottom - rect.top) / 2 + 0.5f;
    // The ring lies inside the rectangle. A pen as wide as a radius brings that inner radius to 0,
    // which leaves no hole and fills the ellipse.
    float irx = std::max(0.0f, rx - pen), iry = std::max(0.0f, ry - pen);
    for (int32 y = Px(rect.top); y <= Px(rect.bottom); y++) {
        for (int32 x = Px(rect.left); x <= Px(rect.right); x++) {
            float dx = float(x) - cx, dy = float(y) - cy;
            bool inOuter = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1.0f;
            bool inInner = irx > 0 && iry > 0 && (dx * dx) / (irx * irx) + (dy * dy) / (iry * iry) < 1.0f;
            if (inOuter && !inInner)
                Plot(x, y, p);
        }
    }
}

// Returns the x position after the text in units, without the origin, so it can serve as the start
// of the next string. The advances are added up even with a null fBits. Text ends at length or at
// a zero byte, whichever comes first.
float Painter::DrawString(const BFont& font, const char* text, int32 length, BPoint where)
{
    if (!text || length <= 0)
        return where.x;
    FontFace* face = font.ResolvedFace();
    if (!face)
        return where.x + font.StringWidth(text, length);
    // At a scale the glyphs are rendered at the larger size; their advances
    // are unhinted, so the text keeps the width its font measures.
    const float s = float(fScale);
    float size = font.Size() * s;
    float penX = (where.x + fOrigin.x) * s;
    // The lowest pixel row of the baseline's unit. A glyph with top 5 starts at baseline - 4, so
    // its fifth row falls on this one.
    int32 baseline = Last(where.y + fOrigin.y);
    int32 i = 0;
    while (i < length && text[i]) {
        uint32 cp = DecodeUTF8(text, length, &i);
        const FontFace::Glyph* g = face->GlyphFor(size, cp);
        if (fBits && !g->coverage.empty()) {
            // Only the glyph's place is rounded; penX keeps its fraction, so rounding errors do
            // not build up along the string.
            int32 gx = Px(penX) + g->left;
            int32 gy = baseline + 1 - g->top;
            for (int32 row = 0; row < g->rows; row++) {
                int32 y = gy + row;
                if (y < fClipTop || y > fClipBottom)
                    continue;
                const uint8* cov = g->coverage.data() + ptrdiff_t(row) * g->width;
                for (int32 col = 0; col < g->width; col++) {
                    int32 x = gx + col;
                    // Text uses the high colour and blends by coverage whatever the drawing mode.
                    if (cov[col] && x >= fClipLeft && x <= fClipRight)
                        Blend(x, y, fHigh, cov[col]);
                }
            }
        }
        penX += g->advance;
    }
    return penX / s - fOrigin.x;
}

void Painter::DrawBitmap(const BBitmap* source, BRect sourceRect, BPoint destination)
{
    CopyBitmap(source, sourceRect, First(destination.x + fOrigin.x), First(destination.y + fOrigin.y), fScale);
}

// Only the position is scaled here: each source pixel takes one bitmap pixel, where DrawBitmap
// repeats it over a block.
void Painter::DrawPixels(const BBitmap* source, BRect sourceRect, BPoint destination)
{
    CopyBitmap(source, sourceRect, First(destination.x + fOrigin.x), First(destination.y + fOrigin.y), 1);
}

void Painter::CopyBitmap(const BBitmap* source, BRect sourceRect, int32 dx0, int32 dy0, int32 repeat)
{
    if (!fBits || !source || !source->IsValid() || !Is32Bit(source->ColorSpace()))
        return;
    sourceRect = sourceRect & source->Bounds();
    if (!sourceRect.IsValid())
        return;
    int32 sx0 = Px(sourceRect.left), sy0 = Px(sourceRect.top);
    int32 sx1 = Px(sourceRect.right), sy1 = Px(sourceRect.bottom);
    const auto* src = static_cast<const uint8*>(source->Bits());
    int32 srcStride = source->BytesPerRow();
    const int32 yEnd = std::min(fClipBottom, dy0 + (sy1 - sy0 + 1) * repeat - 1);
    int32 xStart = std::max(fClipLeft, dx0);
    // Last column, included: three source pixels repeated twice from dx0 = 10 end at 15.
    int32 xEnd = std::min(fClipRight, dx0 + (sx1 - sx0 + 1) * repeat - 1);
    // Needed before the row copy below, whose byte count would wrap to a huge value if the width
    // were negative.
    if (xStart > xEnd)
        return;
    for (int32 y = std::max(fClipTop, dy0); y <= yEnd; y++) {
        // The loop starts no higher than dy0, so the difference is not negative and the division
        // picks the right row: 5 / 2 gives source row 2.
        const int32 sy = sy0 + (y - dy0) / repeat;
        const uint8* row = src + ptrdiff_t(sy) * srcStride;
        uint8* d = fBits + ptrdiff_t(y) * fBytesPerRow + ptrdiff_t(xStart) * 4;
        if (repeat == 1 && fMode == B_OP_COPY) {
            std::memcpy(d, row + ptrdiff_t(sx0 + (xStart - dx0)) * 4, size_t(xEnd - xStart + 1) * 4);
            continue;
        }
        for (int32 x = xStart; x <= xEnd; x++, d += 4) {
            const uint8* s = row + ptrdiff_t(sx0 + (x - dx0) / repeat) * 4;
            if (fMode == B_OP_COPY) {
                std::memcpy(d, s, 4);
            } else if (fMode == B_OP_OVER) {
                // Alpha is only a switch in this mode: zero skips the pixel, and other values copy
                // it whole, unmixed.
                if (s[3])
                    std::memcpy(d, s, 4);
            } else {
                Blend(x, y, make_color(s[2], s[1], s[0], 255), s[3]);
            }
        }
    }
}

// Takes bitmap pixels, with no origin, scale or clip applied; a place outside the bitmap reads as
// transparent black.
rgb_color Painter::PixelAt(int32 x, int32 y) const
{
    if (!fBits || x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return make_color(0, 0, 0, 0);
    const uint8* p = fBits + ptrdiff_t(y) * fBytesPerRow + ptrdiff_t(x) * 4;
    return make_color(p[2], p[1], p[0], p[3]);
}
