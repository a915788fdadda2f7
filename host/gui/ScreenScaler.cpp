#include "ScreenScaler.h"

#include "PictureFiles.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Blocks of at most 2 x 2: the source columns [firstColumn, lastColumn)
    // they read, and where the sums of each column's first and last pixel
    // lie, counted in bytes from firstColumn.
    int32 firstColumn = 0, lastColumn = 0;
    const int32* columnFirst = nullptr;
    const int32* columnLast = nullptr;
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

// The sums of two rows, byte by byte: sums[i] = a[i] + b[i] for i < n,
// sixteen at a time (vector types the compiler maps onto the machine's).
void AddRows(const uint8* a, const uint8* b, size_t n, uint16* sums)
{
    using Bytes = uint8 __attribute__((vector_size(16)));
    using Words = uint16 __attribute__((vector_size(32)));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Bytes x, y;
        std::memcpy(&x, a + i, 16);
        std::memcpy(&y, b + i, 16);
        const Words sum = __builtin_convertvector(x, Words) + __builtin_convertvector(y, Words);
        std::memcpy(sums + i, &sum, 32);
    }
    for (; i < n; ++i)
        sums[i] = uint16(a[i] + b[i]);
}

static_assert(std::endian::native == std::endian::little, "the lanes below are read in memory order");

// Four 16-bit sums from p on, as the lanes of one word (p[0] the lowest).
inline uint64 Lanes(const uint16* p)
{
    uint64 lanes;
    std::memcpy(&lanes, p, 8);
    return lanes;
}

// The rounded quarters of the lanes of a + b (each lane at most 1020) as four
// bytes, lane 0 the lowest: one shift for all four, the bits that the shift
// moves between lanes masked off.
inline uint32 Quarters(uint64 a, uint64 b)
{
    uint64 q = ((a + b + 0x0002000200020002ull) >> 2) & 0x00ff00ff00ff00ffull;
    q |= q >> 8;
    return uint32(q & 0xffff) | uint32(q >> 16 & 0xffff0000);
}

// count pixels (blue, green, red, alpha) into out, pixel x the rounded
// quarter of the sums at v + first[x] plus those at v + last[x]: sums of a
// pixel's bytes (one for grey, with alpha four; grey is spread to three). A
// pixel's sums are read four lanes at a time, for RGB the fourth past the
// pixel (alpha is 255), so v holds 4 sums past the last pixel read. Four
// pixels at a time where the machine has 128-bit integer vectors.
template <PixelKind Kind>
void QuarterRow(const uint16* v, const int32* first, const int32* last, int32 count, uint8* out)
{
    int32 x = 0;
    if constexpr (Kind == PixelKind::Grey) {
        for (; x < count; ++x, out += 4) {
            const uint32 c = uint32(v[first[x]] + v[last[x]] + 2) >> 2;
            const uint32 px = c | c << 8 | c << 16 | 0xff000000u;
            std::memcpy(out, &px, 4);
        }
        return;
    }
    constexpr uint32 opaque = Kind == PixelKind::RGB ? 0xff000000u : 0;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi16(2), alpha = _mm_set1_epi32(int32(opaque));
    const auto pair = [&](int32 i) {
        const auto at = [&](const int32* offsets, int32 k) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + offsets[k]));
        };
        const __m128i f = _mm_unpacklo_epi64(at(first, i), at(first, i + 1));
        const __m128i l = _mm_unpacklo_epi64(at(last, i), at(last, i + 1));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(f, l), two), 2);
    };
    for (; x + 4 <= count; x += 4, out += 16) {
        const __m128i px = _mm_or_si128(_mm_packus_epi16(pair(x), pair(x + 2)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px);
    }
#endif
    for (; x < count; ++x, out += 4) {
        const uint32 px = Quarters(Lanes(v + first[x]), Lanes(v + last[x])) | opaque;
        std::memcpy(out, &px, 4);
    }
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

// Target rows from..to-1 where no block is wider or taller than 2 pixels
// (every scale from 1/2 up). A block's first and last row and column are
// summed, each twice when the block has one: four samples always, whose
// rounded quarter is the block's rounded average for 1, 2 or 4 pixels. The
// rows are summed first over the whole span read (sixteen bytes at a
// time), the columns then per target pixel.
template <PixelKind Kind>
void SmallBlockRows(const Part& p, int32 from, int32 to, std::vector<uint16>& sums)
{
    constexpr int32 bytes = BytesOf<Kind>();
    constexpr bool alpha = Kind == PixelKind::GreyAlpha || Kind == PixelKind::RGBA;
    const ScreenBlocks& b = p.blocks;
    const size_t span = size_t(p.lastColumn - p.firstColumn) * bytes;
    uint16* v = sums.data();
    const int32 cx = b.left - b.checkerX;
    for (int32 y = from; y < to; ++y) {
        const uint8* r0 = p.picture.Row(b.rowBegin[size_t(y)]) + size_t(p.firstColumn) * bytes;
        const uint8* r1 = p.picture.Row(b.rowEnd[size_t(y)] - 1) + size_t(p.firstColumn) * bytes;
        AddRows(r0, r1, span, v);
        uint8* out = p.bits + size_t(y) * size_t(p.stride);
        QuarterRow<Kind>(v, p.columnFirst, p.columnLast, p.targetWidth, out);
        if constexpr (alpha) {
            const int32 cy = b.top + y - b.checkerY;
            for (int32 x = 0; x < p.targetWidth; ++x, out += 4)
                if (out[3] != 255)
                    Store(out, out[0], out[1], out[2], out[3], cx + x, cy);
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

// How the target rows are made: copied, from blocks of at most 2 x 2, or
// from blocks of any size.
enum class Route { kCopy, kSmall, kAny };

template <PixelKind Kind>
void RenderRows(const Part& p, Route route, int32 from, int32 to)
{
    if (route == Route::kCopy) {
        CopyRows<Kind>(p, from, to);
    } else if (route == Route::kSmall) {
        // Padded: a pixel's sums are read four lanes at a time.
        std::vector<uint16> sums(size_t(p.lastColumn - p.firstColumn) * size_t(BytesOf<Kind>()) + 4);
        SmallBlockRows<Kind>(p, from, to, sums);
    } else {
        std::vector<uint32> sums(size_t(p.targetWidth) * 4);
        ScaleRows<Kind>(p, from, to, sums);
    }
}

void RenderRowsOf(const Part& p, Route route, int32 from, int32 to)
{
    switch (p.picture.Kind()) {
    case PixelKind::Grey: RenderRows<PixelKind::Grey>(p, route, from, to); break;
    case PixelKind::RGB: RenderRows<PixelKind::RGB>(p, route, from, to); break;
    case PixelKind::GreyAlpha: RenderRows<PixelKind::GreyAlpha>(p, route, from, to); break;
    case PixelKind::RGBA: RenderRows<PixelKind::RGBA>(p, route, from, to); break;
    }
}

// Helper threads kept for the bands of one caller at a time, so that a
// redraw does not start and join threads of its own each time. Made on first
// use and never destroyed: the helpers wait for work until the process ends.
class BandHelpers {
public:
    static BandHelpers& Shared()
    {
        static BandHelpers* helpers = new BandHelpers;
        return *helpers;
    }

    // band(i) for every i in [0, count), the calling thread taking its share;
    // false (and nothing run) while another caller has the helpers.
    bool TryRun(int32 count, const std::function<void(int32)>& band)
    {
        std::unique_lock<std::mutex> turn(fTurn, std::try_to_lock);
        if (!turn.owns_lock())
            return false;
        std::unique_lock<std::mutex> hold(fLock);
        while (int32(fThreads.size()) < count - 1) {
            try {
                fThreads.emplace_back([this] { Work(); });
            } catch (...) {
                break;  // fewer helpers: the calling thread does the rest
            }
        }
        fTask = &band;
        fCount = count;
        fNext = 0;
        ++fGeneration;
        fWake.notify_all();
        Drain(hold);
        fDone.wait(hold, [this] { return fBusy == 0; });
        fTask = nullptr;
        return true;
    }

private:
    // Takes bands until none is left; fLock held, let go around each band.
    void Drain(std::unique_lock<std::mutex>& hold)
    {
        while (fNext < fCount) {
            const int32 index = fNext++;
            ++fBusy;
            const std::function<void(int32)>* task = fTask;
            hold.unlock();
            (*task)(index);
            hold.lock();
            if (--fBusy == 0 && fNext >= fCount)
                fDone.notify_all();
        }
    }

    void Work()
    {
        std::unique_lock<std::mutex> hold(fLock);
        uint64 seen = fGeneration;
        for (;;) {
            fWake.wait(hold, [&] { return fGeneration != seen; });
            seen = fGeneration;
            Drain(hold);
        }
    }

    std::mutex fTurn;  // held by the caller whose bands run
    std::mutex fLock;
    std::condition_variable fWake, fDone;
    const std::function<void(int32)>* fTask = nullptr;
    int32 fCount = 0, fNext = 0, fBusy = 0;
    uint64 fGeneration = 0;
    std::vector<std::thread> fThreads;
};

// rows(from, to) over [0, total) in `count` bands, the calling thread taking
// the first (and any band no thread could be started for); on the kept
// helpers, or on threads of its own while another caller has those.
template <class Rows>
void InBands(int32 total, int32 count, const Rows& rows)
{
    const auto band = [&](int32 i) { rows(int32(int64(total) * i / count), int32(int64(total) * (i + 1) / count)); };
    if (count <= 1) {
        band(0);
        return;
    }
    if (BandHelpers::Shared().TryRun(count, band))
        return;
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

// One row of a picture of kind `kind` halved into out (RGBA) from its rows
// r0 and r1: each pixel the rounded average of a 2 x 2 block, an odd last
// column averaged with itself. The rows are summed first (sixteen bytes at a
// time) into sums (bytes + 4), then the pairs of columns that first and last
// name (in sums) are.
void HalveRow(PixelKind kind, const uint8* r0, const uint8* r1, size_t bytes, const std::vector<int32>& first,
              const std::vector<int32>& last, uint8* out, uint16* sums)
{
    AddRows(r0, r1, bytes, sums);
    const int32 width = int32(first.size());
    switch (kind) {
    case PixelKind::Grey: QuarterRow<PixelKind::Grey>(sums, first.data(), last.data(), width, out); break;
    case PixelKind::RGB: QuarterRow<PixelKind::RGB>(sums, first.data(), last.data(), width, out); break;
    case PixelKind::GreyAlpha:
    case PixelKind::RGBA: QuarterRow<PixelKind::RGBA>(sums, first.data(), last.data(), width, out); break;
    }
}

int32 HalfOf(int32 size)
{
    return std::max<int32>(1, (size + 1) / 2);
}

// A picture halved several times over in one pass: a row of the last level
// is made from two rows of the level above it, each made the same way, down
// to the picture's own rows; each level between keeps only the two rows
// being combined, so no picture between is stored. The bytes are those of
// halving one level at a time. One per thread.
class HalvingChain {
public:
    HalvingChain(const Picture& picture, int times) : fPicture(picture)
    {
        int32 w = picture.Width(), h = picture.Height();
        size_t widest = 0;
        for (int k = 0; k < times; ++k) {
            const int32 bytes = k == 0 ? picture.BytesPerPixel() : 4;
            Level level{w, h, size_t(w) * size_t(bytes), {}, {}};
            for (int32 x = 0; x < HalfOf(w); ++x) {
                level.first.push_back(2 * x * bytes);
                level.last.push_back(std::min(2 * x + 1, w - 1) * bytes);
            }
            widest = std::max(widest, level.bytes);
            fLevels.push_back(std::move(level));
            w = HalfOf(w);
            h = HalfOf(h);
            if (k + 1 < times)
                fRows.emplace_back(size_t(w) * 8);  // two rows
        }
        fSums.resize(widest + 4);
    }

    // Row y of level `level` (1 up to times) into out.
    void Make(int level, int32 y, uint8* out)
    {
        const Level& above = fLevels[size_t(level) - 1];
        const uint8* r0 = Source(level - 1, 2 * y, 0);
        const uint8* r1 = 2 * y + 1 < above.height ? Source(level - 1, 2 * y + 1, 1) : r0;
        HalveRow(level == 1 ? fPicture.Kind() : PixelKind::RGBA, r0, r1, above.bytes, above.first, above.last, out,
                 fSums.data());
    }

private:
    // A level to be halved: its size, the bytes of a row, and where the
    // sums of each pair of columns begin.
    struct Level {
        int32 width, height;
        size_t bytes;
        std::vector<int32> first, last;
    };

    // Row y of level `level`, into that level's row buffer `which` (0, 1).
    const uint8* Source(int level, int32 y, int which)
    {
        if (level == 0)
            return fPicture.Row(y);
        uint8* row = fRows[size_t(level) - 1].data() + size_t(which) * size_t(fLevels[size_t(level)].width) * 4;
        Make(level, y, row);
        return row;
    }

    const Picture& fPicture;
    std::vector<Level> fLevels;             // level 0 (the picture) to the one before last
    std::vector<std::vector<uint8>> fRows;  // levels 1 to the one before last
    std::vector<uint16> fSums;
};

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
    int32 widest = 0, tallest = 0;
    int32 firstColumn = blocks.columnBegin[0], lastColumn = blocks.columnEnd[0];
    for (int32 x = 0; x < dw; ++x) {
        const int32 w = blocks.columnEnd[size_t(x)] - blocks.columnBegin[size_t(x)];
        shares[size_t(x)] = 1.0 / double(w);
        columns += w;
        widest = std::max(widest, w);
        firstColumn = std::min(firstColumn, blocks.columnBegin[size_t(x)]);
        lastColumn = std::max(lastColumn, blocks.columnEnd[size_t(x)]);
    }
    for (int32 y = 0; y < dh; ++y) {
        rows += blocks.rowEnd[size_t(y)] - blocks.rowBegin[size_t(y)];
        tallest = std::max(tallest, blocks.rowEnd[size_t(y)] - blocks.rowBegin[size_t(y)]);
    }
    const int32 stride = int32(target->BytesPerRow());
    uint8* bits = static_cast<uint8*>(target->Bits()) + size_t(blocks.top) * size_t(stride) + size_t(blocks.left) * 4;
    Part part{picture, blocks, bits, stride, dw, dh, shares.data()};
    const Route route = OnePixelBlocks(blocks) ? Route::kCopy
                        : widest <= 2 && tallest <= 2 ? Route::kSmall
                                                      : Route::kAny;
    std::vector<int32> columnFirst, columnLast;
    if (route == Route::kSmall) {
        columnFirst.resize(size_t(dw));
        columnLast.resize(size_t(dw));
        for (int32 x = 0; x < dw; ++x) {
            columnFirst[size_t(x)] = (blocks.columnBegin[size_t(x)] - firstColumn) * picture.BytesPerPixel();
            columnLast[size_t(x)] = (blocks.columnEnd[size_t(x)] - 1 - firstColumn) * picture.BytesPerPixel();
        }
        part.firstColumn = firstColumn;
        part.lastColumn = lastColumn;
        part.columnFirst = columnFirst.data();
        part.columnLast = columnLast.data();
    }
    InBands(dh, BandsFor(columns * rows, threads, dh),
            [&](int32 from, int32 to) { RenderRowsOf(part, route, from, to); });
}

std::unique_ptr<Picture> HalveForScreen(const Picture& picture, int threads, int times)
{
    times = std::max(times, 1);
    int32 w = picture.Width(), h = picture.Height();
    for (int k = 0; k < times; ++k) {
        w = HalfOf(w);
        h = HalfOf(h);
    }
    auto half = std::make_unique<Picture>(w, h, PixelKind::RGBA);
    if (!half->IsValid())
        return half;
    InBands(h, BandsFor(int64(picture.Width()) * picture.Height(), threads, h), [&](int32 from, int32 to) {
        HalvingChain chain(picture, times);
        for (int32 y = from; y < to; ++y)
            chain.Make(times, y, half->Row(y));
    });
    return half;
}
