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
    const ScreenBlocks& blocks;
    uint8* bits;  // the target pixel of the first block
    int32 stride;
    int32 targetWidth, targetHeight;
    const double* columnShare;  // 1 / the width of each column's block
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

// Target rows from..to-1 where every block is one pixel and the columns'
// blocks lie side by side.
template <PixelKind Kind>
void CopyRows(const Part& p, int32 from, int32 to)
{
    constexpr int32 bytes = BytesOf<Kind>();
    const ScreenBlocks& b = p.blocks;
    for (int32 y = from; y < to; ++y) {
        const uint8* in = p.picture.Row(b.rowBegin[size_t(y)]) + size_t(b.columnBegin[0]) * bytes;
        uint8* out = p.bits + size_t(y) * size_t(p.stride);
        const int32 cy = b.top + y - b.checkerY;
        for (int32 x = 0; x < p.targetWidth; ++x, in += bytes, out += 4) {
            uint32 px[4];
            Fetch<Kind>(in, px);
            Store(out, px[0], px[1], px[2], px[3], b.left + x - b.checkerX, cy);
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
    const int32* begin = p.blocks.columnBegin.data();
    const int32* end = p.blocks.columnEnd.data();
    for (int32 y = from; y < to; ++y) {
        const int32 y0 = p.blocks.rowBegin[size_t(y)], y1 = p.blocks.rowEnd[size_t(y)];
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32 sy = y0; sy < y1; ++sy) {
            const uint8* row = p.picture.Row(sy);
            uint32* s = sums.data();
            for (int32 x = 0; x < dw; ++x, s += 4) {
                const int32 x0 = begin[x], w = end[x] - x0;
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
        const int32 cx = p.blocks.left - p.blocks.checkerX, cy = p.blocks.top + y - p.blocks.checkerY;
        for (int32 x = 0; x < dw; ++x, out += 4, s += 4) {
            const Quotient q{uint32(end[x] - begin[x]) * rows, p.columnShare[x] * rowShare};
            const uint32 b = q.Rounded(s[0]);
            if constexpr (Kind == PixelKind::Grey)
                Store(out, b, b, b, 255, cx + x, cy);
            else
                Store(out, b, q.Rounded(s[1]), q.Rounded(s[2]), alpha ? q.Rounded(s[3]) : 255, cx + x, cy);
        }
    }
}

// Every block one pixel, the columns' blocks side by side.
bool OnePixelBlocks(const ScreenBlocks& b)
{
    for (size_t x = 0; x < b.columnBegin.size(); ++x)
        if (b.columnEnd[x] != b.columnBegin[x] + 1 || b.columnBegin[x] != b.columnBegin[0] + int32(x))
            return false;
    for (size_t y = 0; y < b.rowBegin.size(); ++y)
        if (b.rowEnd[y] != b.rowBegin[y] + 1)
            return false;
    return true;
}

template <PixelKind Kind>
void RenderRows(const Part& p, bool copy, int32 from, int32 to)
{
    if (copy) {
        CopyRows<Kind>(p, from, to);
        return;
    }
    std::vector<uint32> sums(size_t(p.targetWidth) * 4);
    ScaleRows<Kind>(p, from, to, sums);
}

void RenderRowsOf(const Part& p, bool copy, int32 from, int32 to)
{
    switch (p.picture.Kind()) {
    case PixelKind::Grey: RenderRows<PixelKind::Grey>(p, copy, from, to); break;
    case PixelKind::RGB: RenderRows<PixelKind::RGB>(p, copy, from, to); break;
    case PixelKind::GreyAlpha: RenderRows<PixelKind::GreyAlpha>(p, copy, from, to); break;
    case PixelKind::RGBA: RenderRows<PixelKind::RGBA>(p, copy, from, to); break;
    }
}

// rows(from, to) over [0, total) in `count` bands, the calling thread taking
// the first (and any band no thread could be started for).
template <class Rows>
void InBands(int32 total, int32 count, const Rows& rows)
{
    const auto band = [&](int32 i) { rows(int32(int64(total) * i / count), int32(int64(total) * (i + 1) / count)); };
    std::vector<std::thread> helpers;
    int32 started = 1;
    for (; started < count; ++started) {
        try {
            helpers.emplace_back(band, started);
        } catch (...) {
            break;  // fewer threads: the calling one does the rest
        }
    }
    band(0);
    for (int32 i = started; i < count; ++i)
        band(i);
    for (std::thread& helper : helpers)
        helper.join();
}

// How many bands `work` source pixels over `rows` target rows are worth.
int32 BandsFor(int64 work, int threads, int32 rows)
{
    return int32(std::clamp<int64>(std::min<int64>(threads, work / kPixelsPerThread), 1, std::max(rows, 1)));
}

// The picture at half the size (odd edges averaged with themselves), rows
// from..to-1 of half. One loop per kind, so that the inner loop knows its
// pixel layout.
template <PixelKind Kind>
void HalveRows(const Picture& from, Picture& half, int32 top, int32 bottom)
{
    constexpr size_t bpp = BytesOf<Kind>();
    const int32 w = half.Width();
    for (int32 y = top; y < bottom; ++y) {
        const uint8* r0 = from.Row(2 * y);
        const uint8* r1 = from.Row(std::min(2 * y + 1, from.Height() - 1));
        uint8* out = half.Row(y);
        for (int32 x = 0; x < w; ++x, out += 4) {
            const size_t a = size_t(2 * x) * bpp, b = size_t(std::min(2 * x + 1, from.Width() - 1)) * bpp;
            uint32 px[4][4];
            Fetch<Kind>(r0 + a, px[0]);
            Fetch<Kind>(r0 + b, px[1]);
            Fetch<Kind>(r1 + a, px[2]);
            Fetch<Kind>(r1 + b, px[3]);
            for (int c = 0; c < 4; ++c)
                out[c] = uint8((px[0][c] + px[1][c] + px[2][c] + px[3][c] + 2) / 4);
        }
    }
}

void HalveRowsOf(const Picture& from, Picture& half, int32 top, int32 bottom)
{
    switch (from.Kind()) {
    case PixelKind::Grey: HalveRows<PixelKind::Grey>(from, half, top, bottom); break;
    case PixelKind::RGB: HalveRows<PixelKind::RGB>(from, half, top, bottom); break;
    case PixelKind::GreyAlpha: HalveRows<PixelKind::GreyAlpha>(from, half, top, bottom); break;
    case PixelKind::RGBA: HalveRows<PixelKind::RGBA>(from, half, top, bottom); break;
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
    ScreenBlocks blocks;
    const auto split = [](int32 first, int32 size, int32 count, std::vector<int32>& begin, std::vector<int32>& end) {
        begin.resize(size_t(count));
        end.resize(size_t(count));
        for (int32 i = 0; i < count; ++i) {
            begin[size_t(i)] = first + int32(int64(i) * size / count);
            end[size_t(i)] = std::max(begin[size_t(i)] + 1, first + int32(int64(i + 1) * size / count));
        }
    };
    split(sourceLeft, sourceWidth, dw, blocks.columnBegin, blocks.columnEnd);
    split(sourceTop, sourceHeight, dh, blocks.rowBegin, blocks.rowEnd);
    ScaleBlocksForScreen(picture, blocks, target, threads);
}

void ScaleBlocksForScreen(const Picture& picture, const ScreenBlocks& blocks, BBitmap* target, int threads)
{
    const int32 dw = int32(blocks.columnBegin.size()), dh = int32(blocks.rowBegin.size());
    if (dw <= 0 || dh <= 0)
        return;
    std::vector<double> shares(static_cast<size_t>(dw));
    int64 columns = 0, rows = 0;
    for (int32 x = 0; x < dw; ++x) {
        const int32 w = blocks.columnEnd[size_t(x)] - blocks.columnBegin[size_t(x)];
        shares[size_t(x)] = 1.0 / double(w);
        columns += w;
    }
    for (int32 y = 0; y < dh; ++y)
        rows += blocks.rowEnd[size_t(y)] - blocks.rowBegin[size_t(y)];
    const int32 stride = int32(target->BytesPerRow());
    uint8* bits = static_cast<uint8*>(target->Bits()) + size_t(blocks.top) * size_t(stride) + size_t(blocks.left) * 4;
    const Part part{picture, blocks, bits, stride, dw, dh, shares.data()};
    const bool copy = OnePixelBlocks(blocks);
    InBands(dh, BandsFor(columns * rows, threads, dh),
            [&](int32 from, int32 to) { RenderRowsOf(part, copy, from, to); });
}

std::unique_ptr<Picture> HalveForScreen(const Picture& picture, int threads)
{
    const int32 w = std::max<int32>(1, (picture.Width() + 1) / 2), h = std::max<int32>(1, (picture.Height() + 1) / 2);
    auto half = std::make_unique<Picture>(w, h, PixelKind::RGBA);
    InBands(h, BandsFor(int64(picture.Width()) * picture.Height(), threads, h),
            [&](int32 from, int32 to) { HalveRowsOf(picture, *half, from, to); });
    return half;
}
