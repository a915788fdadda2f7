#include "LineShifts.h"

#include "GIMPGlue.h"
#include "DirectPixels.h"
#include "LineBuffer.h"
#include "RunDraws.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Forwards every call to the run's accessor and remembers whether an access
// yielded no address, which get_col and set_col cannot tell their caller.
// The run's accessor sees exactly the calls it would see without it.
class WatchedAccessor : public BitmapAccessor {
public:
    explicit WatchedAccessor(BitmapAccessor* inner) : fInner(inner) {}

    bool IsValid() override { return fInner->IsValid(); }
    bool CreateBitmap(BRect bounds, color_space space) override
    {
        return fInner->CreateBitmap(bounds, space);
    }
    BRect Bounds() override { return fInner->Bounds(); }
    color_space ColorSpace() override { return fInner->ColorSpace(); }
    float BytesPerPixel() override { return fInner->BytesPerPixel(); }
    void* AccessBits(BRect area, int32* stride) override
    {
        void* bits = fInner->AccessBits(area, stride);
        if (!bits)
            fFailed = true;
        return bits;
    }
    void BitsNotChanged() override { fInner->BitsNotChanged(); }

    bool Failed() const { return fFailed; }

private:
    BitmapAccessor* fInner;
    bool fFailed = false;
};

// What one phase (the rows or the columns of one repetition) works with.
struct Phase {
    const RunContext& run;
    const RunGeometry& g;
    RunDraws& draws;
    int32 maxShift;
    float span;      // 2 * maxShift + 1
    float base;      // progress at the phase's start
    double portion;  // the phase's part of the progress range
};

// One line offset d in -maxShift..maxShift: one draw.
int32 DrawOffset(const Phase& phase)
{
    const int32 shift = int32(double(phase.span) * double(phase.draws.Next()) * 0x1p-31);
    return shift - phase.maxShift;
}

// A work buffer holds the line at pixel max_shift; both margins repeat the
// far end of the line, so that reading at max_shift + i + d wraps around.
void FillMargins(unsigned char* work, int32 length, int32 maxShift, int32 b)
{
    const size_t margin = LineBytes(maxShift, b);
    std::memcpy(work, work + LineBytes(length, b), margin);
    std::memcpy(work + LineBytes(maxShift + length, b), work + margin, margin);
}

float PhaseProgress(float base, double portion, int32 done, int32 span)
{
    if (span == 0)
        return base;
    return float(double(base) + (portion * double(done)) / double(span));
}

// The report after row (column) `at` of a phase over first..last: false when
// the run is cancelled.
bool Report(const Phase& phase, int32 at, int32 first, int32 last)
{
    if (at % 10 != 0)
        return true;
    return gimp_progress_update(phase.run.progress, PhaseProgress(phase.base, phase.portion, at - first, last - first));
}

status_t ShiftRows(const Phase& phase)
{
    BitmapAccessor* accessor = phase.run.source;
    const RunGeometry& geometry = phase.g;
    const int32 maxShift = phase.maxShift;
    const int32 b = geometry.bytes_per_pixel;
    const int32 x0 = OriginX(geometry);
    const int32 length = geometry.right - geometry.left + 1;
    const size_t rowBytes = LineBytes(geometry.width, b);
    const size_t outBytes = LineBytes(length, b);

    LineBuffer work(LineBytes(geometry.width + 2 * maxShift, b));
    LineBuffer out(outBytes);
    if (!work.data || !out.data)
        return B_NO_MEMORY;

    for (int32 y = geometry.top; y <= geometry.bottom; ++y) {
        int32 stride = 0;
        const void* row = accessor->AccessBits(
            BRect(geometry.bounds.left, float(y), geometry.bounds.right, float(y)), &stride);
        if (!row)
            return B_ERROR;
        std::memcpy(work.data + LineBytes(maxShift, b), row, rowBytes);
        FillMargins(work.data, geometry.width, maxShift, b);

        const int32 d = DrawOffset(phase);
        // Output pixel x - left is buffer pixel max_shift + (x - x0) + d.
        std::memcpy(out.data, work.data + LineBytes(maxShift + geometry.left - x0 + d, b), outBytes);

        void* target = accessor->AccessBits(
            BRect(geometry.selection.left, float(y), geometry.selection.right, float(y)), &stride);
        if (!target)
            return B_ERROR;
        std::memcpy(target, out.data, outBytes);

        if (!Report(phase, y, geometry.top, geometry.bottom))
            return B_CANCELED;
    }
    return B_OK;
}

status_t ShiftColumns(const Phase& phase)
{
    BitmapAccessor* accessor = phase.run.source;
    const RunGeometry& geometry = phase.g;
    const int32 maxShift = phase.maxShift;
    const int32 b = geometry.bytes_per_pixel;
    const int32 y0 = OriginY(geometry);
    const int32 length = geometry.bottom - geometry.top + 1;
    const size_t outBytes = LineBytes(length, b);

    LineBuffer work(LineBytes(geometry.height + 2 * maxShift, b));
    LineBuffer out(outBytes);
    if (!work.data || !out.data)
        return B_NO_MEMORY;

    WatchedAccessor watched(accessor);
    for (int32 x = geometry.left; x <= geometry.right; ++x) {
        get_col(&watched, work.data + LineBytes(maxShift, b), x, y0, y0 + geometry.height - 1);
        if (watched.Failed())
            return B_ERROR;
        FillMargins(work.data, geometry.height, maxShift, b);

        const int32 d = DrawOffset(phase);
        std::memcpy(out.data, work.data + LineBytes(maxShift + geometry.top - y0 + d, b), outBytes);

        set_col(&watched, out.data, x, geometry.top, geometry.bottom);
        if (watched.Failed())
            return B_ERROR;

        if (!Report(phase, x, geometry.left, geometry.right))
            return B_CANCELED;
    }
    return B_OK;
}

// The fast ways, straight in the bitmap's memory (DirectPixels.h). Lines are
// done a block at a time, on the helper threads when there are any, and the
// block's reports are made afterwards in order. A report that finds the run
// cancelled puts the lines after its own back as they were, from the copies
// the block worked from, so the bitmap ends exactly as the per-line way leaves
// it; the draws of those lines are given back. A block goes past a report
// only when draws can be given back (not with rand() itself).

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

status_t ShiftRowsDirect(const Phase& phase, const DirectPixels& pixels)
{
    const RunGeometry& g = phase.g;
    if (g.top > g.bottom)
        return B_OK;
    const int32 b = g.bytes_per_pixel;
    const int32 m = phase.maxShift;
    const int32 x0 = OriginX(g);
    const size_t lineBytes = LineBytes(g.width + 2 * m, b);
    const size_t spanBytes = LineBytes(g.right - g.left + 1, b);
    const size_t from = LineBytes(m + g.left - x0, b);
    const int32 block = phase.run.pool && phase.draws.Fast() ? 8 * phase.run.pool->Size() : 1;

    LineBuffer work(lineBytes * size_t(block));
    if (!work.data)
        return B_NO_MEMORY;
    int32 offsets[8 * kMaxThreads];
    for (int32 first = g.top; first <= g.bottom; first += block) {
        const int32 count = std::min(block, g.bottom - first + 1);
        for (int32 i = 0; i < count; ++i)
            offsets[i] = DrawOffset(phase);
        RunTasks(phase.run, count, [&](int32 i) {
            // A row that does not move is already what it should be.
            if (offsets[i] == 0)
                return;
            const int32 y = first + i;
            unsigned char* line = work.data + lineBytes * size_t(i);
            std::memcpy(line + LineBytes(m, b), pixels.At(x0, y, b), LineBytes(g.width, b));
            FillMargins(line, g.width, m, b);
            std::memcpy(pixels.At(g.left, y, b), line + from + std::ptrdiff_t(offsets[i]) * b, spanBytes);
        });
        for (int32 i = 0; i < count; ++i) {
            const int32 y = first + i;
            if (Report(phase, y, g.top, g.bottom))
                continue;
            for (int32 later = i + 1; later < count; ++later)
                if (offsets[later] != 0)
                    std::memcpy(pixels.At(g.left, first + later, b), work.data + lineBytes * size_t(later) + from,
                            spanBytes);
            phase.draws.GiveBack(uint64(count - 1 - i));
            TouchAccessor(phase.run.source, BRect(g.selection.left, float(y), g.selection.right, float(y)));
            return B_CANCELED;
        }
    }
    const float y = float(g.bottom);
    TouchAccessor(phase.run.source, BRect(g.selection.left, y, g.selection.right, y));
    return B_OK;
}

// The rows top..bottom of `columns` columns from `in` (a block copy whose
// row r + m is bitmap row y0 + r, `inStride` bytes a row), each column c
// moved by offsets[c], to the bitmap.
template <int32 B>
void WriteColumns(const DirectPixels& pixels, int32 x, int32 top, int32 bottom, int32 rowOfTop,
                  const unsigned char* in, size_t inStride, const int32* offsets, int32 columns, int32 b)
{
    const size_t bytes = B > 0 ? size_t(B) : size_t(b);
    for (int32 y = top; y <= bottom; ++y, ++rowOfTop) {
        unsigned char* out = pixels.At(x, y, int32(bytes));
        for (int32 c = 0; c < columns; ++c)
            std::memcpy(out + c * bytes, in + size_t(rowOfTop + offsets[c]) * inStride + c * bytes, bytes);
    }
}

status_t ShiftColumnsDirect(const Phase& phase, const DirectPixels& pixels)
{
    const RunGeometry& g = phase.g;
    if (g.left > g.right)
        return B_OK;
    const int32 b = g.bytes_per_pixel;
    const int32 m = phase.maxShift;
    const int32 y0 = OriginY(g);
    // A block of columns is one cache line wide, so each row of it is read and
    // written whole.
    const int32 width = std::max(1, 64 / b);
    const size_t blockStride = size_t(width) * size_t(b);
    const size_t blockBytes = blockStride * size_t(g.height + 2 * m);
    const bool giveBack = phase.draws.Fast();
    const int32 blocks = phase.run.pool && giveBack ? 2 * phase.run.pool->Size() : 1;

    LineBuffer work(blockBytes * size_t(blocks));
    std::vector<int32> offsets;
    std::vector<int32> firsts;
    try {
        offsets.resize(size_t(width) * size_t(blocks));
        firsts.resize(size_t(blocks) + 1);
    } catch (...) {
        return B_NO_MEMORY;
    }
    if (!work.data)
        return B_NO_MEMORY;

    const auto restore = [&](int32 column, int32 block) {
        const unsigned char* in = work.data + blockBytes * size_t(block) + size_t(column - firsts[block]) * b;
        for (int32 y = g.top; y <= g.bottom; ++y)
            std::memcpy(pixels.At(column, y, b), in + size_t(m + y - y0) * blockStride, size_t(b));
    };

    for (int32 x = g.left; x <= g.right;) {
        // The blocks of this round and their offsets, in column order.
        int32 count = 0;
        while (count < blocks && x <= g.right) {
            int32 last = std::min(g.right, x + width - 1);
            if (!giveBack)
                last = std::min(last, x + (10 - ((x % 10) + 10) % 10) % 10);
            firsts[count] = x;
            for (int32 c = x; c <= last; ++c)
                offsets[size_t(count) * width + (c - x)] = DrawOffset(phase);
            x = last + 1;
            ++count;
        }
        firsts[count] = x;

        RunTasks(phase.run, count, [&](int32 block) {
            const int32 first = firsts[block];
            const int32 columns = firsts[block + 1] - first;
            unsigned char* copy = work.data + blockBytes * size_t(block);
            const size_t bytes = size_t(columns) * b;
            for (int32 r = 0; r < g.height; ++r)
                std::memcpy(copy + size_t(m + r) * blockStride, pixels.At(first, y0 + r, b), bytes);
            FillMargins(copy, g.height, m, int32(blockStride));
            const int32* d = offsets.data() + size_t(block) * width;
            const int32 rowOfTop = m + g.top - y0;
            switch (b) {
            case 1: WriteColumns<1>(pixels, first, g.top, g.bottom, rowOfTop, copy, blockStride, d, columns, b); break;
            case 3: WriteColumns<3>(pixels, first, g.top, g.bottom, rowOfTop, copy, blockStride, d, columns, b); break;
            case 4: WriteColumns<4>(pixels, first, g.top, g.bottom, rowOfTop, copy, blockStride, d, columns, b); break;
            default: WriteColumns<0>(pixels, first, g.top, g.bottom, rowOfTop, copy, blockStride, d, columns, b); break;
            }
        });

        for (int32 block = 0; block < count; ++block) {
            for (int32 column = firsts[block]; column < firsts[block + 1]; ++column) {
                if (Report(phase, column, g.left, g.right))
                    continue;
                int32 undone = 0;
                for (int32 later = column + 1; later < firsts[count]; ++later, ++undone)
                    restore(later, later < firsts[block + 1] ? block : int32(std::upper_bound(firsts.begin(), firsts.begin() + count + 1, later) - firsts.begin()) - 1);
                if (undone > 0)
                    phase.draws.GiveBack(uint64(undone));
                TouchAccessor(phase.run.source, BRect(float(column), float(g.top), float(column), float(g.bottom)));
                return B_CANCELED;
            }
        }
    }
    TouchAccessor(phase.run.source, BRect(float(g.right), float(g.top), float(g.right), float(g.bottom)));
    return B_OK;
}

} // namespace

status_t ApplyRepetitions(const RunContext& run, const RunGeometry& geometry)
{
    const int32 max_shift = run.settings.max_shift;
    const int32 repeats = run.settings.repeats;
    gimp_progress_init("Applying repetitions");
    if (repeats <= 0)
        return B_OK;
    // Beyond the bitmap's width or height the margins would outgrow the line.
    const int32 limit = std::max(0, std::min(geometry.width, geometry.height));
    const int32 maxShift = std::clamp(max_shift, 0, limit);
    const float span = float(2 * maxShift + 1);
    const float share = float(0.75 / double(repeats));

    std::optional<RunDraws> ownDraws;
    if (!run.draws)
        ownDraws.emplace();
    RunDraws& draws = run.draws ? *run.draws : *ownDraws;
    DirectPixels pixels;
    const bool direct = FindDirectPixels(run.source, geometry, &pixels);

    for (int32 r = 0; r < repeats; ++r) {
        Phase phase{run, geometry, draws, maxShift, span,
                    float((double(r) * 0.75) / double(repeats) + 0.25), 0.15 * double(share)};
        status_t status = direct ? ShiftRowsDirect(phase, pixels) : ShiftRows(phase);
        if (status != B_OK)
            return status;
        phase.base = float(double(phase.base) + 0.15 * double(share));
        phase.portion = 0.85 * double(share);
        status = direct ? ShiftColumnsDirect(phase, pixels) : ShiftColumns(phase);
        if (status != B_OK)
            return status;
    }
    return B_OK;
}

status_t ApplyRepetitions(BitmapAccessor* accessor, const RunGeometry& geometry, int32 max_shift,
                          int32 repeats, BInvoker* progress)
{
    RunContext run = GlueRun;
    run.source = accessor;
    run.settings.max_shift = max_shift;
    run.settings.repeats = repeats;
    run.progress = progress;
    return ApplyRepetitions(run, geometry);
}
