#include "LineShifts.h"

#include "GIMPGlue.h"
#include "LineBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// One line offset d in -maxShift..maxShift: one draw.
int32 DrawOffset(float span, int32 maxShift)
{
    const int32 shift = int32(double(span) * double(std::rand()) * 0x1p-31);
    return shift - maxShift;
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

status_t ShiftRows(BitmapAccessor* accessor, const RunGeometry& geometry, int32 maxShift,
                   float span, float base, float share, BInvoker* progress)
{
    const int32 b = geometry.bytes_per_pixel;
    const int32 x0 = OriginX(geometry);
    const int32 length = geometry.right - geometry.left + 1;
    const size_t rowBytes = LineBytes(geometry.width, b);
    const size_t outBytes = LineBytes(length, b);
    const double portion = 0.15 * double(share);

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

        const int32 d = DrawOffset(span, maxShift);
        // Output pixel x - left is buffer pixel max_shift + (x - x0) + d.
        std::memcpy(out.data, work.data + LineBytes(maxShift + geometry.left - x0 + d, b), outBytes);

        void* target = accessor->AccessBits(
            BRect(geometry.selection.left, float(y), geometry.selection.right, float(y)), &stride);
        if (!target)
            return B_ERROR;
        std::memcpy(target, out.data, outBytes);

        if (y % 10 == 0 &&
            !gimp_progress_update(progress, PhaseProgress(base, portion, y - geometry.top,
                                                          geometry.bottom - geometry.top)))
            return B_CANCELED;
    }
    return B_OK;
}

status_t ShiftColumns(BitmapAccessor* accessor, const RunGeometry& geometry, int32 maxShift,
                      float span, float base, float share, BInvoker* progress)
{
    const int32 b = geometry.bytes_per_pixel;
    const int32 y0 = OriginY(geometry);
    const int32 length = geometry.bottom - geometry.top + 1;
    const size_t outBytes = LineBytes(length, b);
    const double portion = 0.85 * double(share);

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

        const int32 d = DrawOffset(span, maxShift);
        std::memcpy(out.data, work.data + LineBytes(maxShift + geometry.top - y0 + d, b), outBytes);

        set_col(&watched, out.data, x, geometry.top, geometry.bottom);
        if (watched.Failed())
            return B_ERROR;

        if (x % 10 == 0 &&
            !gimp_progress_update(progress, PhaseProgress(base, portion, x - geometry.left,
                                                          geometry.right - geometry.left)))
            return B_CANCELED;
    }
    return B_OK;
}

} // namespace

status_t ApplyRepetitions(const RunContext& run, const RunGeometry& geometry)
{
    BitmapAccessor* accessor = run.source;
    const int32 max_shift = run.settings.max_shift;
    const int32 repeats = run.settings.repeats;
    BInvoker* progress = run.progress;
    gimp_progress_init("Applying repetitions");
    if (repeats <= 0)
        return B_OK;
    // Beyond the bitmap's width or height the margins would outgrow the line.
    const int32 limit = std::max(0, std::min(geometry.width, geometry.height));
    const int32 maxShift = std::clamp(max_shift, 0, limit);
    const float span = float(2 * maxShift + 1);
    const float share = float(0.75 / double(repeats));

    for (int32 r = 0; r < repeats; ++r) {
        float base = float((double(r) * 0.75) / double(repeats) + 0.25);
        status_t status = ShiftRows(accessor, geometry, maxShift, span, base, share, progress);
        if (status != B_OK)
            return status;
        base = float(double(base) + 0.15 * double(share));
        status = ShiftColumns(accessor, geometry, maxShift, span, base, share, progress);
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
