#include "nubrel.h"

#include "DirectPixels.h"
#include "GIMPGlue.h"
#include "LineBuffer.h"
#include "RunContext.h"
#include "RunDraws.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <optional>

extern "C" {
const char addonName[] = "Nubrel";
const char addonInfo[] =
    "Sort of like applying the image to a nubrel's surface.  Nubrel version 1.01.";
const char addonCategory[] = "Effects";
const int32 addonVersion = 101;
}

namespace {

// Progress after each texture pass; only the last report may stop the run.
constexpr float kTextureProgress[4] = {0.0825f, 0.0825f, 0.165f, 0.25f};

// Longest line and widest pixel a run accepts; beyond them no buffer size is
// sensible (no bitmap the platform makes comes near).
constexpr double kMaxLinePixels = double(1 << 28);
constexpr float kMaxBytesPerPixel = 64.0f;

bool IsNumber(float value)
{
    return !std::isnan(value);
}

bool IsNumberRect(const BRect& rect)
{
    return IsNumber(rect.left) && IsNumber(rect.top) && IsNumber(rect.right) && IsNumber(rect.bottom);
}

bool AllowedFormat(color_space space)
{
    switch (uint32(space)) {
    case B_GRAY8:
    case B_RGB24:
    case B_RGB32:
    case B_RGB24_BIG:
    case B_RGBA32:
        return true;
    default:
        return false;
    }
}

} // namespace

bool DeriveRunGeometry(BRect bounds, BRect selection, float bytesPerPixel, RunGeometry* geometry)
{
    RunGeometry& g = *geometry;
    g.bounds = bounds;
    g.selection = BRect();
    g.left = 0;
    g.top = 0;
    g.right = -1;
    g.bottom = -1;
    g.width = 0;
    g.height = 0;
    g.bytes_per_pixel = 0;
    g.has_extra = false;
    g.channels = 0;

    if (!(bytesPerPixel >= 0.0f && bytesPerPixel <= kMaxBytesPerPixel))
        return false;
    g.bytes_per_pixel = int32(bytesPerPixel);
    g.has_extra = g.bytes_per_pixel == 2 || g.bytes_per_pixel == 4;
    g.channels = g.has_extra ? g.bytes_per_pixel - 1 : g.bytes_per_pixel;

    if (!IsNumberRect(bounds) || !bounds.IsValid())
        return true;
    const double width = double(std::ceil(bounds.right - bounds.left)) + 1.0;
    const double height = double(std::ceil(bounds.bottom - bounds.top)) + 1.0;
    const auto near = [](float edge) { return std::fabs(edge) <= kMaxLinePixels; };
    if (!(width <= kMaxLinePixels && height <= kMaxLinePixels) || !near(bounds.left) ||
        !near(bounds.top) || !near(bounds.right) || !near(bounds.bottom))
        return false;
    g.width = int32(width);
    g.height = int32(height);

    // Clipping by hand: the edges must be tested for NaN, which min and max
    // let through or drop depending on the argument order.
    if (!IsNumberRect(selection))
        return true;
    const BRect clipped(std::max(selection.left, bounds.left), std::max(selection.top, bounds.top),
                        std::min(selection.right, bounds.right),
                        std::min(selection.bottom, bounds.bottom));
    if (!clipped.IsValid())
        return true;
    g.selection = clipped;
    g.left = int32(clipped.left);
    g.top = int32(clipped.top);
    g.right = int32(clipped.right);
    g.bottom = int32(clipped.bottom);
    return true;
}

status_t Manipulate(BitmapAccessor* accessor, BMessage* extension, bool checkOnly)
{
    if (!AllowedFormat(accessor->ColorSpace()))
        return B_NOT_ALLOWED;
    if (checkOnly)
        return B_OK;

    // Everything the run takes from the host, read once; the glue serves
    // this run from here on.
    RunContext run;
    ReadRunContext(accessor, extension, &run);
    gimp_begin_run(run);

    const float bytesPerPixel = accessor->BytesPerPixel();
    const BRect bounds = accessor->Bounds();
    RunGeometry geometry;
    const bool sized = DeriveRunGeometry(bounds, run.selection, bytesPerPixel, &geometry);

    gimp_progress_init("Generating nubrel");
    if (!sized)
        return B_NO_MEMORY;

    LineBuffer source(LineBytes(geometry.width + 4, geometry.bytes_per_pixel));
    LineBuffer result(LineBytes(geometry.width + 4, geometry.bytes_per_pixel));
    if (!source.data || !result.data)
        return B_NO_MEMORY;

    // The draws continue rand()'s sequence and leave it where rand() alone
    // would, however the run ends. Helper threads only when the host allows
    // them and the work can be shared out exactly.
    RunDraws draws;
    run.draws = &draws;
    std::optional<WorkerPool> pool;
    DirectPixels pixels;
    if (run.threads > 1 && draws.Fast() && FindDirectPixels(accessor, geometry, &pixels)) {
        pool.emplace(run.threads);
        if (pool->Size() > 1)
            run.pool = &*pool;
    }

    for (int32 k = 0; k < 4; ++k) {
        const status_t status = ApplyTexturePass(run, geometry, k, source.data, result.data);
        if (status != B_OK)
            return status;
        if (k < 3)
            gimp_progress_update(run.progress, kTextureProgress[k]);
    }
    source.Release();
    result.Release();
    // Cancellation latches, so a cancel that the first three reports met ends
    // the run here too.
    if (!gimp_progress_update(run.progress, kTextureProgress[3]))
        return B_CANCELED;

    return ApplyRepetitions(run, geometry);
}
