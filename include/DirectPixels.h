#pragma once
// DirectPixels: straight access to the pixel memory behind the module's own
// accessor, for the passes' fast ways. Only a BBitmapAccessor (that very
// class, not one derived from it) that reports no changes qualifies: no one
// can then observe how its pixels are reached, so the passes may work on the
// memory in place, in any order and on several threads, and leave the
// accessor in the state its per-line calls would have left it (Touch).
// Any other accessor gets the per-line calls themselves.

#include "BitmapAccessor.h"
#include "RunGeometry.h"

#include <support/SupportDefs.h>

struct DirectPixels {
    uint8* bits = nullptr;  // the pixel (0, 0)
    int32 stride = 0;       // bytes from one row to the next

    uint8* At(int32 x, int32 y, int32 bytesPerPixel) const
    {
        return bits + ptrdiff_t(y) * stride + ptrdiff_t(x) * bytesPerPixel;
    }
};

// True, with *pixels filled, when the accessor qualifies and the whole
// accessible rectangle of `geometry` lies in its bitmap's memory at whole
// pixel edges.
bool FindDirectPixels(BitmapAccessor* accessor, const RunGeometry& geometry, DirectPixels* pixels);

// Leaves the accessor as an access to `area` that changed pixels leaves it.
void TouchAccessor(BitmapAccessor* accessor, BRect area);
