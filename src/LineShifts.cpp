#include "LineShifts.h"

#include "GIMPGlue.h"
#include "DirectPixels.h"
#include "LineBuffer.h"
#include "LineShiftPhase.h"
#include "RunDraws.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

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

} // namespace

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

namespace {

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
    const bool fuse = direct && CanFuse(geometry, maxShift, PartsOf(run));

    for (int32 r = 0; r < repeats; ++r) {
        Phase phase{run, geometry, draws, maxShift, span,
                    float((double(r) * 0.75) / double(repeats) + 0.25), 0.15 * double(share)};
        if (fuse) {
            const status_t status = FusedRepetition(phase, float(double(phase.base) + 0.15 * double(share)),
                                                    0.85 * double(share), pixels);
            if (status != B_OK)
                return status;
            continue;
        }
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
