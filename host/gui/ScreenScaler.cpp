#include "ScreenScaler.h"

#include "PictureFiles.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Below this many source pixels a thread more costs more than it saves.
constexpr int64 kPixelsPerThread = int64(1) << 18;

struct Part {
    const Picture& picture;
    int32 left, top, width, height;  // the source part
    uint8* bits;                     // the target's pixels
    int32 stride;
    int32 targetWidth, targetHeight;
    const int32* xs;  // target column x takes source columns [xs[x], max(xs[x] + 1, xs[x + 1]))
    const double* columnShare;  // 1 / the number of those columns
};

// (sum + n / 2) / n in whole numbers, from a product with 1 / n that is
// off by at most one and then corrected, as a division per byte would
// dominate the scaling.
struct Quotient {
    uint32 n;
    double inverse;

    uint32 Rounded(uint32 sum) const
    {
        const uint64 a = uint64(sum) + n / 2;
        uint64 q = uint64(double(a) * inverse);
        if (q * n > a)
            --q;
        else if ((q + 1) * n <= a)
            ++q;
        return uint32(q);
    }
};

// One source pixel as blue, green, red, alpha. Grey pictures have one byte,
// colour ones three, those with alpha four (grey with alpha included).
template <PixelKind Kind>
inline void Fetch(const uint8* p, uint32* bgra)
{
    if constexpr (Kind == PixelKind::Grey) {
        bgra[0] = bgra[1] = bgra[2] = p[0];
        bgra[3] = 255;
    } else if constexpr (Kind == PixelKind::RGB) {
        bgra[0] = p[0];
        bgra[1] = p[1];
        bgra[2] = p[2];
        bgra[3] = 255;
    } else {
        bgra[0] = p[0];
        bgra[1] = p[1];
        bgra[2] = p[2];
        bgra[3] = p[3];
    }
}

template <PixelKind Kind>
constexpr int32 BytesOf()
{
    return Kind == PixelKind::Grey ? 1 : Kind == PixelKind::RGB ? 3 : 4;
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

// Target rows from..to-1 at the source's own size.
template <PixelKind Kind>
void CopyRows(const Part& p, int32 from, int32 to)
{
    constexpr int32 bytes = BytesOf<Kind>();
    for (int32 y = from; y < to; ++y) {
        const uint8* in = p.picture.Row(p.top + y) + size_t(p.left) * bytes;
        uint8* out = p.bits + size_t(y) * size_t(p.stride);
        for (int32 x = 0; x < p.targetWidth; ++x, in += bytes, out += 4) {
            uint32 px[4];
            Fetch<Kind>(in, px);
            Store(out, px[0], px[1], px[2], px[3], x, y);
        }
    }
}

// Target rows from..to-1, each the average of its source block.
template <PixelKind Kind>
void ScaleRows(const Part& p, int32 from, int32 to, std::vector<uint32>& sums)
{
    constexpr int32 bytes = BytesOf<Kind>();
    constexpr bool alpha = Kind == PixelKind::GreyAlpha || Kind == PixelKind::RGBA;
    const int32 dw = p.targetWidth;
    for (int32 y = from; y < to; ++y) {
        const int32 y0 = p.top + int32(int64(y) * p.height / p.targetHeight);
        const int32 y1 = std::max(y0 + 1, p.top + int32(int64(y + 1) * p.height / p.targetHeight));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32 sy = y0; sy < y1; ++sy) {
            const uint8* row = p.picture.Row(sy);
            uint32* s = sums.data();
            for (int32 x = 0; x < dw; ++x, s += 4) {
                const int32 x0 = p.xs[x], w = std::max(x0 + 1, p.xs[x + 1]) - x0;
                const uint8* q = row + size_t(x0) * bytes;
                // The first two pixels without a branch (the second counted
                // only when the block has it): at scales above 1/2 a block's
                // width changes between 1 and 2 without a pattern.
                const uint8* second = w > 1 ? q + bytes : q;
                const uint32 keep = w > 1 ? ~0u : 0u;
                uint32 b = q[0] + (second[0] & keep), g = 0, r = 0, a = 0;
                if constexpr (Kind != PixelKind::Grey) {
                    g = q[1] + (second[1] & keep);
                    r = q[2] + (second[2] & keep);
                    if constexpr (alpha)
                        a = q[3] + (second[3] & keep);
                }
                for (int32 i = 2; i < w; ++i) {
                    const uint8* more = q + size_t(i) * bytes;
                    b += more[0];
                    if constexpr (Kind != PixelKind::Grey) {
                        g += more[1];
                        r += more[2];
                        if constexpr (alpha)
                            a += more[3];
                    }
                }
                s[0] += b;
                s[1] += g;
                s[2] += r;
                s[3] += a;
            }
        }
        uint8* out = p.bits + size_t(y) * size_t(p.stride);
        const uint32* s = sums.data();
        const uint32 rows = uint32(y1 - y0);
        const double rowShare = 1.0 / double(rows);
        for (int32 x = 0; x < dw; ++x, out += 4, s += 4) {
            const Quotient q{uint32(std::max(p.xs[x] + 1, p.xs[x + 1]) - p.xs[x]) * rows, p.columnShare[x] * rowShare};
            const uint32 b = q.Rounded(s[0]);
            if constexpr (Kind == PixelKind::Grey)
                Store(out, b, b, b, 255, x, y);
            else
                Store(out, b, q.Rounded(s[1]), q.Rounded(s[2]), alpha ? q.Rounded(s[3]) : 255, x, y);
        }
    }
}

template <PixelKind Kind>
void RenderRows(const Part& p, int32 from, int32 to)
{
    if (p.targetWidth == p.width && p.targetHeight == p.height) {
        CopyRows<Kind>(p, from, to);
        return;
    }
    std::vector<uint32> sums(size_t(p.targetWidth) * 4);
    ScaleRows<Kind>(p, from, to, sums);
}

void RenderRowsOf(const Part& p, int32 from, int32 to)
{
    switch (p.picture.Kind()) {
    case PixelKind::Grey: RenderRows<PixelKind::Grey>(p, from, to); break;
    case PixelKind::RGB: RenderRows<PixelKind::RGB>(p, from, to); break;
    case PixelKind::GreyAlpha: RenderRows<PixelKind::GreyAlpha>(p, from, to); break;
    case PixelKind::RGBA: RenderRows<PixelKind::RGBA>(p, from, to); break;
    }
}

}  // namespace

void ScaleForScreen(const Picture& picture, int32 sourceLeft, int32 sourceTop, int32 sourceWidth,
                    int32 sourceHeight, BBitmap* target)
{
    ScaleForScreen(picture, sourceLeft, sourceTop, sourceWidth, sourceHeight, target, AvailableCpus());
}

void ScaleForScreen(const Picture& picture, int32 sourceLeft, int32 sourceTop, int32 sourceWidth,
                    int32 sourceHeight, BBitmap* target, int threads)
{
    const int32 dw = target->Width(), dh = target->Height();
    if (dw <= 0 || dh <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    std::vector<int32> xs(size_t(dw) + 1);
    for (int32 x = 0; x <= dw; ++x)
        xs[size_t(x)] = sourceLeft + int32(int64(x) * sourceWidth / dw);
    std::vector<double> shares(static_cast<size_t>(dw));
    for (int32 x = 0; x < dw; ++x)
        shares[size_t(x)] = 1.0 / double(std::max(xs[size_t(x)] + 1, xs[size_t(x) + 1]) - xs[size_t(x)]);
    const Part part{picture, sourceLeft, sourceTop, sourceWidth, sourceHeight,
                    static_cast<uint8*>(target->Bits()), int32(target->BytesPerRow()), dw, dh, xs.data(),
                    shares.data()};

    const int64 pixels = int64(sourceWidth) * sourceHeight;
    const int32 count = int32(std::clamp<int64>(std::min<int64>(threads, pixels / kPixelsPerThread), 1, dh));
    std::vector<std::thread> helpers;
    const auto rows = [&](int32 i) { RenderRowsOf(part, int32(int64(dh) * i / count), int32(int64(dh) * (i + 1) / count)); };
    int32 started = 1;
    for (; started < count; ++started) {
        try {
            helpers.emplace_back(rows, started);
        } catch (...) {
            break;  // fewer threads: the calling one does the rest
        }
    }
    rows(0);
    for (int32 i = started; i < count; ++i)
        rows(i);
    for (std::thread& helper : helpers)
        helper.join();
}
