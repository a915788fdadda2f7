#include "LineShiftPhase.h"

#include "DirectPixels.h"
#include "LineBuffer.h"
#include "LineShifts.h"
#include "ProcessorFeatures.h"
#include "RunDraws.h"
#include "WideColumns.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The fast ways, straight in the bitmap's memory (DirectPixels.h), for an
// accessor no one can watch. A phase goes in rounds of lines: first, on the
// run's thread and in line order, each line's draw and then its report, as
// the per-line way makes them, up to the report that finds the run cancelled;
// then the lines of the round are moved in place, on the helper threads when
// there are any. A cancelled run so ends with exactly the lines up to the
// cancelling report written, and no draw is ever taken back.

// Pixels a round moves at most, so that a report is never far ahead of the
// pixels it stands for.
constexpr int64 kRoundPixels = int64(1) << 23;
int64 gRoundPixels = kRoundPixels;
bool gFuse = true;

// Lines of `length` pixels in a round: rounds of gRoundPixels at most, all of
// about the same size so that the last one keeps every thread busy too.
int32 RoundLines(int32 lines, int32 length)
{
    const int64 most = std::clamp<int64>(gRoundPixels / std::max(1, length), 1, lines);
    const int64 rounds = (lines + most - 1) / most;
    return int32((lines + rounds - 1) / rounds);
}

// Runs task(0..count-1) on the pool, or on this thread.
template <typename Task>
void RunTasks(const RunContext& run, int32 count, Task&& task)
{
    if (run.pool && count > 1) {
        run.pool->Run(count, task);
        return;
    }
    for (int32 i = 0; i < count; ++i)
        task(i);
}

} // namespace

int32 PartsOf(const RunContext& run)
{
    return run.pool ? run.pool->Size() : 1;
}

namespace {

// The draws and reports of lines first..last (at most `most`) of a phase over
// from..to, offsets[i] for line first + i. The lines to move; *cancelled when
// the last of them made the cancelling report.
int32 DrawRound(const Phase& phase, int32 first, int32 last, int32 most, int32 from, int32 to,
                int32* offsets, bool* cancelled)
{
    int32 count = 0;
    while (count < most && first + count <= last) {
        offsets[count] = DrawOffset(phase);
        const int32 at = first + count++;
        if (!Report(phase, at, from, to)) {
            *cancelled = true;
            break;
        }
    }
    return count;
}

// One row moved by d in place: pixel x takes the pixel of column x + d,
// cyclically over the row of `width` pixels; only pixels left..right (row
// coordinates) are written. `saved` holds |d| pixels: the row's ends that the
// move overwrites before it reads them.
void ShiftRowInPlace(unsigned char* row, int32 width, int32 left, int32 right, int32 d, int32 b,
                     unsigned char* saved)
{
    if (d > 0) {
        // Columns past width - 1 - d wrap to the row's first d pixels.
        std::memcpy(saved, row, LineBytes(d, b));
        const int32 straight = std::min(right, width - 1 - d);
        if (straight >= left)
            std::memmove(row + LineBytes(left, b), row + LineBytes(left + d, b), LineBytes(straight - left + 1, b));
        const int32 wrapFrom = std::max(left, width - d);
        if (wrapFrom <= right)
            std::memcpy(row + LineBytes(wrapFrom, b), saved + LineBytes(wrapFrom + d - width, b),
                        LineBytes(right - wrapFrom + 1, b));
    } else if (d < 0) {
        // Columns before -d wrap to the row's last -d pixels.
        const int32 e = -d;
        std::memcpy(saved, row + LineBytes(width - e, b), LineBytes(e, b));
        const int32 straightFrom = std::max(left, e);
        if (straightFrom <= right)
            std::memmove(row + LineBytes(straightFrom, b), row + LineBytes(straightFrom - e, b),
                         LineBytes(right - straightFrom + 1, b));
        const int32 wrapTo = std::min(right, e - 1);
        if (left <= wrapTo)
            std::memcpy(row + LineBytes(left, b), saved + LineBytes(left, b), LineBytes(wrapTo - left + 1, b));
    }
}

} // namespace

status_t ShiftRowsDirect(const Phase& phase, const DirectPixels& pixels)
{
    const RunGeometry& g = phase.g;
    if (g.top > g.bottom)
        return B_OK;
    const int32 b = g.bytes_per_pixel;
    const int32 m = phase.maxShift;
    const int32 x0 = OriginX(g);
    const int32 lines = g.bottom - g.top + 1;
    const int32 parts = PartsOf(phase.run);
    const int32 most = RoundLines(lines, g.width);

    LineBuffer offsets(sizeof(int32) * size_t(most));
    LineBuffer saved(LineBytes(std::max(1, m), b) * size_t(parts));
    if (!offsets.data || !saved.data)
        return B_NO_MEMORY;
    int32* d = reinterpret_cast<int32*>(offsets.data);

    bool cancelled = false;
    int32 y = g.top;
    while (y <= g.bottom && !cancelled) {
        const int32 count = DrawRound(phase, y, g.bottom, most, g.top, g.bottom, d, &cancelled);
        const int32 first = y;
        RunTasks(phase.run, std::min(parts, count), [&](int32 part) {
            const int32 from = int32(int64(count) * part / std::min(parts, count));
            const int32 to = int32(int64(count) * (part + 1) / std::min(parts, count));
            unsigned char* own = saved.data + LineBytes(std::max(1, m), b) * size_t(part);
            for (int32 i = from; i < to; ++i)
                ShiftRowInPlace(pixels.At(x0, first + i, b), g.width, g.left - x0, g.right - x0, d[i], b, own);
        });
        y += count;
    }
    const float last = float(y - 1);
    TouchAccessor(phase.run.source, BRect(g.selection.left, last, g.selection.right, last));
    return cancelled ? B_CANCELED : B_OK;
}

namespace {

// Picks, for each byte i of a row of `bytes` bytes, the byte i of the
// candidate row pick[i] (0..candidates-1).
void PickBytesPlain(unsigned char* out, const unsigned char* const* rows, const uint8* pick, size_t from,
                    size_t bytes)
{
    for (size_t i = from; i < bytes; ++i)
        out[i] = rows[pick[i]][i];
}

#if defined(__x86_64__)
const bool gAvx2 = HasAvx2();

__attribute__((target("avx2"))) void PickBytesAvx2(unsigned char* out, const unsigned char* const* rows,
                                                    int32 candidates, const uint8* pick, size_t bytes)
{
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i which = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick + i));
        __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + i));
        for (int32 k = 1; k < candidates; ++k) {
            const __m256i mask = _mm256_cmpeq_epi8(which, _mm256_set1_epi8(char(k)));
            value = _mm256_blendv_epi8(value, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i)), mask);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), value);
    }
    PickBytesPlain(out, rows, pick, i, bytes);
}
#endif

#if defined(__SSE2__)
void PickBytesSse2(unsigned char* out, const unsigned char* const* rows, int32 candidates, const uint8* pick,
                   size_t bytes)
{
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i which = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pick + i));
        __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + i));
        for (int32 k = 1; k < candidates; ++k) {
            const __m128i mask = _mm_cmpeq_epi8(which, _mm_set1_epi8(char(k)));
            const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            value = _mm_or_si128(_mm_and_si128(mask, other), _mm_andnot_si128(mask, value));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), value);
    }
    PickBytesPlain(out, rows, pick, i, bytes);
}
#endif

// Up to this many candidate rows (2 * max_shift + 1) the bytes are picked with
// vectors; beyond, the column phase takes the wide strips' way.
constexpr int32 kMostVectorCandidates = 9;

void PickBytes(unsigned char* out, const unsigned char* const* rows, int32 candidates, const uint8* pick,
               size_t bytes)
{
#if defined(__x86_64__)
    if (gAvx2) {
        PickBytesAvx2(out, rows, candidates, pick, bytes);
        return;
    }
#endif
#if defined(__SSE2__)
    PickBytesSse2(out, rows, candidates, pick, bytes);
#else
    PickBytesPlain(out, rows, pick, 0, bytes);
#endif
}

// A strip of columns of the column phase for small shifts, moved in place
// row after row from the top: pixel (c, y) takes the pixel (c, y + d[c]),
// cyclically over the bitmap's height. Rows above y that the strip has
// overwritten are read from copies: the last m + 1 rows as they were
// (`ring`) and the bitmap's first m rows as they were (`head`, for the reads
// that wrap past the last row).
struct ColumnStrip {
    const DirectPixels& pixels;
    const RunGeometry& g;
    int32 m;
    int32 first;    // the strip's first column
    int32 columns;  // its width
    const int32* d; // the offset of each of its columns
    unsigned char* scratch;  // StripScratchBytes
};

size_t StripScratchBytes(int32 columns, int32 m, int32 b)
{
    const size_t row = LineBytes(columns, b);
    // pick, ring (m + 1 rows), head (m rows), candidate pointers.
    return row + row * size_t(2 * m + 1) + sizeof(void*) * size_t(2 * m + 1) + 64;
}

void ShiftStrip(const ColumnStrip& s)
{
    const RunGeometry& g = s.g;
    const int32 b = g.bytes_per_pixel;
    const int32 m = s.m;
    const int32 y0 = OriginY(g);
    const int32 height = g.height;
    const int32 candidates = 2 * m + 1;
    const size_t rowBytes = LineBytes(s.columns, b);

    unsigned char* pick = s.scratch;
    unsigned char* ring = pick + rowBytes;
    unsigned char* head = ring + rowBytes * size_t(m + 1);
    auto* rows = reinterpret_cast<const unsigned char**>(
        (reinterpret_cast<uintptr_t>(head + rowBytes * size_t(m)) + 63) & ~uintptr_t(63));

    for (int32 c = 0; c < s.columns; ++c)
        std::memset(pick + LineBytes(c, b), s.d[c] + m, size_t(b));
    for (int32 r = 0; r < m; ++r)
        std::memcpy(head + rowBytes * size_t(r), s.pixels.At(s.first, y0 + r, b), rowBytes);

    for (int32 y = g.top; y <= g.bottom; ++y) {
        unsigned char* target = s.pixels.At(s.first, y, b);
        std::memcpy(ring + rowBytes * size_t((y - g.top) % (m + 1)), target, rowBytes);
        for (int32 k = 0; k < candidates; ++k) {
            // The row the offset k - m reads, taken cyclically.
            int32 from = y - y0 + k - m;
            from = from < 0 ? from + height : from >= height ? from - height : from;
            from += y0;
            if (from < g.top || from > y)
                rows[k] = s.pixels.At(s.first, from, b);  // not written (yet)
            else if (from >= y - m)
                rows[k] = ring + rowBytes * size_t((from - g.top) % (m + 1));
            else
                rows[k] = head + rowBytes * size_t(from - y0);  // wrapped past the last row
        }
        PickBytes(target, rows, candidates, pick, rowBytes);
    }
}

// The column phase for wider shifts, where picking among 2m + 1 candidate
// rows no longer pays: a strip of columns moved in place row after row from
// the top, every pixel taken from `copies`, the strip's rows as they were
// before the phase laid out around the clock: entry e holds position
// (e - m) mod height (positions counted from the bitmap's first row), so that
// the pixel (c, p) reads entry p + m + d[c] whatever wraps around, and a row
// costs the same for any shift. Entries are copied just before the first row
// that reads them, while the pixels they come from are still unwritten (or
// from the entry of the same row made earlier, for a row written already),
// so a row's pixels are read and written back while they are in the cache.
struct WideStrip {
    const DirectPixels& pixels;
    const RunGeometry& g;
    int32 m;
    int32 first;         // the strip's first column
    int32 columns;       // its width
    const int32* d;      // the offset of each of its columns
    unsigned char* own;  // WideStripBytes
};

// Bytes of a strip's row: a few cache lines (the copies a row reads then stay
// in the nearer caches), fewer when the copies of a tall bitmap would outgrow
// a helper's share.
constexpr size_t kWideStripRowBytes = 192;
constexpr size_t kMostWideStripBytes = size_t(1) << 24;
// Rows the copies run ahead of the row written, and rows further on that are
// asked for from memory ahead of their copy.
constexpr int32 kWideStripAhead = 8;
constexpr int32 kWideStripPrefetch = 16;

size_t WideEntries(const RunGeometry& g, int32 m)
{
    return size_t(g.height) + 2 * size_t(m);
}

int32 WideStripColumns(const RunGeometry& g, int32 m)
{
    const size_t row = std::min(kWideStripRowBytes, kMostWideStripBytes / WideEntries(g, m));
    return int32(std::max<size_t>(1, row / size_t(g.bytes_per_pixel)));
}

size_t WideStripBytes(const RunGeometry& g, int32 m)
{
    const int32 columns = WideStripColumns(g, m);
    // The copies (and a word past them for the last pixel's read), the
    // offsets, and room to align the offsets.
    return LineBytes(columns, g.bytes_per_pixel) * WideEntries(g, m) + sizeof(uint32) +
           sizeof(size_t) * size_t(columns) + alignof(size_t);
}

// out[c] = in[offset[c]] for each of `columns` pixels of B bytes; for B = 3
// by words, the byte past each pixel's end written too (the next pixel
// writes it again) but the last pixel's exactly.
template <int32 B>
void GatherPixels(unsigned char* __restrict out, const unsigned char* __restrict in, const size_t* offset,
                  int32 columns)
{
    int32 c = 0;
    if constexpr (B == 3) {
        for (; c + 1 < columns; ++c) {
            uint32 word;
            std::memcpy(&word, in + offset[c], 4);
            std::memcpy(out + 3 * c, &word, 4);
        }
    }
    for (; c < columns; ++c)
        std::memcpy(out + B * c, in + offset[c], B);
}

void GatherRow(unsigned char* out, const unsigned char* in, const size_t* offset, int32 columns, int32 b)
{
    switch (b) {
    case 1: GatherPixels<1>(out, in, offset, columns); break;
    case 2: GatherPixels<2>(out, in, offset, columns); break;
    case 3: GatherPixels<3>(out, in, offset, columns); break;
    case 4: GatherPixels<4>(out, in, offset, columns); break;
    default:
        for (int32 c = 0; c < columns; ++c)
            std::memcpy(out + LineBytes(c, b), in + offset[c], size_t(b));
    }
}

// Entry e of the copies, at a time when the positions top..done - 1 are
// written already.
void CopyEntry(const WideStrip& s, unsigned char* copies, int32 e, int32 top, int32 done)
{
    const RunGeometry& g = s.g;
    const int32 b = g.bytes_per_pixel;
    const size_t pitch = LineBytes(s.columns, b);
    int32 p = (e - s.m) % g.height;
    p = p < 0 ? p + g.height : p;
    const unsigned char* from = p >= top && p < done ? copies + pitch * size_t(p + s.m)
                                                     : s.pixels.At(s.first, OriginY(g) + p, b);
    std::memcpy(copies + pitch * size_t(e), from, pitch);
    // Rows lie a page or more apart, out of the hardware's sight: the row of
    // a later entry is asked for now (to be written too, later).
    p = (p + kWideStripPrefetch) % g.height;
    const unsigned char* later = s.pixels.At(s.first, OriginY(g) + p, b);
    for (size_t i = 0; i < pitch; i += 64)
        __builtin_prefetch(later + i, 1);
    __builtin_prefetch(later + pitch - 1, 1);
}

void ShiftWideStrip(const WideStrip& s)
{
    const RunGeometry& g = s.g;
    const int32 b = g.bytes_per_pixel;
    const int32 m = s.m;
    const int32 y0 = OriginY(g);
    const int32 top = g.top - y0;
    const int32 bottom = g.bottom - y0;
    const size_t pitch = LineBytes(s.columns, b);

    unsigned char* copies = s.own;
    auto* offset = reinterpret_cast<size_t*>(
        (reinterpret_cast<uintptr_t>(copies + pitch * WideEntries(g, m) + sizeof(uint32)) + alignof(size_t) - 1) &
        ~uintptr_t(alignof(size_t) - 1));
    // Position p's pixel c is entry p + m + d[c]; relative to entry p:
    for (int32 c = 0; c < s.columns; ++c)
        offset[c] = pitch * size_t(m + s.d[c]) + LineBytes(c, b);

    // Row p reads the entries p..p + 2m; they are copied a few rows ahead,
    // so that no read waits on the stores of a copy just made.
    int32 next = top;
    for (int32 p = top; p <= bottom; ++p) {
        for (; next <= std::min(p + kWideStripAhead, bottom) + 2 * m; ++next)
            CopyEntry(s, copies, next, top, p);
        GatherRow(s.pixels.At(s.first, y0 + p, b), copies + pitch * size_t(p), offset, s.columns, b);
    }
}

} // namespace

status_t ShiftColumnsDirect(const Phase& phase, const DirectPixels& pixels)
{
    const RunGeometry& g = phase.g;
    if (g.left > g.right)
        return B_OK;
    const int32 b = g.bytes_per_pixel;
    const int32 m = phase.maxShift;
    const int32 lines = g.right - g.left + 1;
    const int32 parts = PartsOf(phase.run);
    const int32 most = RoundLines(lines, g.height);
    // Each part of a round takes a strip at least a few cache lines wide.
    const int32 widest = std::max(1, (most + parts - 1) / parts);
    const bool wide = 2 * m + 1 > kMostVectorCandidates;
    const bool transposed = wide && TransposedColumnsFit(b);
    const size_t ownBytes = transposed ? TransposedStripBytes(g)
                            : wide     ? WideStripBytes(g, m)
                                       : StripScratchBytes(widest, m, b);

    LineBuffer offsets(sizeof(int32) * size_t(most));
    LineBuffer scratch(ownBytes * size_t(parts));
    if (!offsets.data || !scratch.data)
        return B_NO_MEMORY;
    int32* d = reinterpret_cast<int32*>(offsets.data);

    bool cancelled = false;
    int32 x = g.left;
    while (x <= g.right && !cancelled) {
        const int32 count = DrawRound(phase, x, g.right, most, g.left, g.right, d, &cancelled);
        const int32 first = x;
        // Strips of a few cache lines at least, none wider than `widest`.
        const int32 strips = std::max((count + widest - 1) / widest, std::min(parts, std::max(1, count * b / 256)));
        RunTasks(phase.run, strips, [&](int32 part) {
            const int32 from = int32(int64(count) * part / strips);
            const int32 to = int32(int64(count) * (part + 1) / strips);
            unsigned char* own = scratch.data + ownBytes * size_t(part);
            if (!wide) {
                ShiftStrip(ColumnStrip{pixels, g, m, first + from, to - from, d + from, own});
                return;
            }
            if (transposed) {
                const int32 step = TransposedStripColumns(g);
                for (int32 c = from; c < to; c += step)
                    ShiftTransposedStrip(pixels, g, first + c, std::min(step, to - c), d + c, own);
                return;
            }
            const int32 step = WideStripColumns(g, m);
            for (int32 c = from; c < to; c += step)
                ShiftWideStrip(WideStrip{pixels, g, m, first + c, std::min(step, to - c), d + c, own});
        });
        x += count;
    }
    const float last = float(x - 1);
    TouchAccessor(phase.run.source, BRect(last, float(g.top), last, float(g.bottom)));
    return cancelled ? B_CANCELED : B_OK;
}

namespace {

// A whole repetition in one sweep over the bitmap, for small shifts: the
// draws and reports of its rows and then of its columns come first, as in
// the other ways; then each strip of columns is worked row after row from the
// top, each row taken as the row phase leaves it (from the row itself and
// from `halo`, a copy made beforehand of the pixels just left and right of
// the strip, which the neighbouring strips overwrite) and then moved
// vertically as the column phase moves it. Rows shifted so far are kept in a
// ring, the rows a column's shift reads past the last or first row in `head`
// and `tail`. A cancel in the row phase leaves the rows up to it shifted and
// nothing more; one in the column phase, the rows shifted and the columns up
// to it.

constexpr int32 kMostFusedShift = 4;
constexpr size_t kMostHaloBytes = size_t(1) << 26;
constexpr int64 kMostFusedPixels = int64(1) << 25;

struct FusedStrip {
    const DirectPixels& pixels;
    const RunGeometry& g;
    int32 m;
    int32 first;               // the strip's first column
    int32 columns;             // its width
    const int32* columnShift;  // the offset of each of its columns
    const int32* rowShift;     // the offset of each row of the selection, from the top
    unsigned char* halo;       // per bitmap row: m pixels before the strip, m after it (cyclic)
    unsigned char* scratch;    // FusedScratchBytes
};

size_t HaloBytes(const RunGeometry& g, int32 m)
{
    return LineBytes(2 * m, g.bytes_per_pixel) * size_t(g.height);
}

size_t FusedScratchBytes(int32 columns, int32 m, int32 b)
{
    const size_t row = LineBytes(columns, b);
    // pick, ring (2m + 1 rows), head and tail (m rows each), candidate pointers.
    return row + row * size_t(4 * m + 1) + sizeof(void*) * size_t(2 * m + 1) + 64;
}

int32 Cyclic(int32 at, int32 origin, int32 length)
{
    int32 i = (at - origin) % length;
    return (i < 0 ? i + length : i) + origin;
}

void FillHalo(const FusedStrip& s)
{
    const RunGeometry& g = s.g;
    const int32 b = g.bytes_per_pixel;
    const int32 x0 = OriginX(g);
    const int32 y0 = OriginY(g);
    const size_t haloRow = LineBytes(2 * s.m, b);
    for (int32 r = 0; r < g.height; ++r) {
        unsigned char* out = s.halo + haloRow * size_t(r);
        for (int32 i = 0; i < s.m; ++i) {
            std::memcpy(out + LineBytes(i, b), s.pixels.At(Cyclic(s.first - s.m + i, x0, g.width), y0 + r, b), size_t(b));
            std::memcpy(out + LineBytes(s.m + i, b),
                        s.pixels.At(Cyclic(s.first + s.columns + i, x0, g.width), y0 + r, b), size_t(b));
        }
    }
}

// Row `row` of the selection over the strip's columns as the row phase
// leaves it, into out; the row's own pixels of the strip are not written yet.
void RowAfterRowPhase(const FusedStrip& s, int32 row, unsigned char* out)
{
    const RunGeometry& g = s.g;
    const int32 b = g.bytes_per_pixel;
    const int32 c = s.columns;
    const unsigned char* in = s.pixels.At(s.first, row, b);
    const unsigned char* before = s.halo + LineBytes(2 * s.m, b) * size_t(row - OriginY(g));
    const unsigned char* after = before + LineBytes(s.m, b);
    const int32 d = s.rowShift[row - g.top];
    if (d == 0) {
        std::memcpy(out, in, LineBytes(c, b));
    } else if (d > 0) {
        // Pixel j is the strip's pixel j + d, past its end the pixels after it.
        const int32 straight = std::max(0, c - d);
        std::memcpy(out, in + LineBytes(d, b), LineBytes(straight, b));
        std::memcpy(out + LineBytes(straight, b), after + LineBytes(straight + d - c, b), LineBytes(c - straight, b));
    } else {
        const int32 e = -d;
        const int32 wrapped = std::min(e, c);
        std::memcpy(out, before + LineBytes(s.m - e, b), LineBytes(wrapped, b));
        std::memcpy(out + LineBytes(wrapped, b), in, LineBytes(c - wrapped, b));
    }
}

void FusedShiftStrip(const FusedStrip& s)
{
    const RunGeometry& g = s.g;
    const int32 b = g.bytes_per_pixel;
    const int32 m = s.m;
    const int32 y0 = OriginY(g);
    const int32 height = g.height;
    const int32 candidates = 2 * m + 1;
    const size_t rowBytes = LineBytes(s.columns, b);

    unsigned char* pick = s.scratch;
    unsigned char* ring = pick + rowBytes;
    unsigned char* head = ring + rowBytes * size_t(candidates);
    unsigned char* tail = head + rowBytes * size_t(m);
    auto* rows = reinterpret_cast<const unsigned char**>(
        (reinterpret_cast<uintptr_t>(tail + rowBytes * size_t(m)) + 63) & ~uintptr_t(63));
    const auto selected = [&](int32 row) { return row >= g.top && row <= g.bottom; };
    const auto slot = [&](int32 row) { return ring + rowBytes * size_t((row - g.top) % candidates); };

    for (int32 c = 0; c < s.columns; ++c)
        std::memset(pick + LineBytes(c, b), s.columnShift[c] + m, size_t(b));
    for (int32 r = 0; r < m; ++r) {
        if (selected(y0 + r))
            RowAfterRowPhase(s, y0 + r, head + rowBytes * size_t(r));
        if (selected(y0 + height - m + r))
            RowAfterRowPhase(s, y0 + height - m + r, tail + rowBytes * size_t(r));
    }
    for (int32 row = g.top; row <= std::min(g.bottom, g.top + m - 1); ++row)
        RowAfterRowPhase(s, row, slot(row));

    for (int32 y = g.top; y <= g.bottom; ++y) {
        if (y + m <= g.bottom)
            RowAfterRowPhase(s, y + m, slot(y + m));
        for (int32 k = 0; k < candidates; ++k) {
            const int32 from = Cyclic(y + k - m, y0, height);
            if (!selected(from))
                rows[k] = s.pixels.At(s.first, from, b);  // never written
            else if (from >= y - m && from <= y + m)
                rows[k] = slot(from);
            else if (from < y0 + m)
                rows[k] = head + rowBytes * size_t(from - y0);  // wrapped past the last row
            else
                rows[k] = tail + rowBytes * size_t(from - (y0 + height - m));  // past the first
        }
        PickBytes(s.pixels.At(s.first, y, b), rows, candidates, pick, rowBytes);
    }
}

} // namespace

bool CanFuse(const RunGeometry& g, int32 m, int32 parts)
{
    return gFuse && m <= kMostFusedShift && g.left <= g.right && g.top <= g.bottom &&
           int64(g.width) * int64(g.height) <= kMostFusedPixels &&
           HaloBytes(g, m) * size_t(parts) <= kMostHaloBytes;
}

status_t FusedRepetition(const Phase& rows, float columnsBase, double columnsPortion, const DirectPixels& pixels)
{
    const RunGeometry& g = rows.g;
    const int32 b = g.bytes_per_pixel;
    const int32 m = rows.maxShift;
    const int32 height = g.bottom - g.top + 1;
    const int32 width = g.right - g.left + 1;
    const int32 parts = PartsOf(rows.run);
    // A few strips per thread, so that a thread held up elsewhere holds up
    // no one; none narrower than a few cache lines.
    const int32 strips = std::min(width, std::max(1, std::min(parts, int32(LineBytes(width, b) / 256))));
    const int32 widest = (width + strips - 1) / strips;

    LineBuffer offsets(sizeof(int32) * (size_t(height) + size_t(width)));
    if (!offsets.data)
        return B_NO_MEMORY;
    int32* rowShift = reinterpret_cast<int32*>(offsets.data);
    int32* columnShift = rowShift + height;

    bool cancelled = false;
    const int32 shiftedRows = DrawRound(rows, g.top, g.bottom, height, g.top, g.bottom, rowShift, &cancelled);
    if (cancelled) {
        LineBuffer saved(LineBytes(std::max(1, m), b) * size_t(parts));
        if (!saved.data)
            return B_NO_MEMORY;
        const int32 x0 = OriginX(g);
        const int32 count = std::min(parts, shiftedRows);
        RunTasks(rows.run, count, [&](int32 part) {
            unsigned char* own = saved.data + LineBytes(std::max(1, m), b) * size_t(part);
            for (int32 i = int32(int64(shiftedRows) * part / count); i < int32(int64(shiftedRows) * (part + 1) / count); ++i)
                ShiftRowInPlace(pixels.At(x0, g.top + i, b), g.width, g.left - x0, g.right - x0, rowShift[i], b, own);
        });
        const float last = float(g.top + shiftedRows - 1);
        TouchAccessor(rows.run.source, BRect(g.selection.left, last, g.selection.right, last));
        return B_CANCELED;
    }
    Phase columns = rows;
    columns.base = columnsBase;
    columns.portion = columnsPortion;
    const int32 shiftedColumns = DrawRound(columns, g.left, g.right, width, g.left, g.right, columnShift, &cancelled);
    std::fill(columnShift + shiftedColumns, columnShift + width, 0);

    LineBuffer halo(HaloBytes(g, m) * size_t(strips));
    LineBuffer scratch(FusedScratchBytes(widest, m, b) * size_t(strips));
    if (!halo.data || !scratch.data)
        return B_NO_MEMORY;
    const auto strip = [&](int32 i) {
        const int32 from = int32(int64(width) * i / strips);
        const int32 to = int32(int64(width) * (i + 1) / strips);
        return FusedStrip{pixels, g, m, g.left + from, to - from, columnShift + from, rowShift,
                          halo.data + HaloBytes(g, m) * size_t(i),
                          scratch.data + FusedScratchBytes(widest, m, b) * size_t(i)};
    };
    // Every halo is taken before any strip is written.
    RunTasks(rows.run, strips, [&](int32 i) { FillHalo(strip(i)); });
    RunTasks(rows.run, strips, [&](int32 i) { FusedShiftStrip(strip(i)); });

    const float last = float(g.left + shiftedColumns - 1);
    TouchAccessor(rows.run.source, BRect(last, float(g.top), last, float(g.bottom)));
    return cancelled ? B_CANCELED : B_OK;
}

void SetShiftRoundPixels(int64 pixels)
{
    gRoundPixels = pixels > 0 ? pixels : kRoundPixels;
    gFuse = pixels <= 0;
}
