#pragma once
// The texture pass: relief and grain on every fourth row of the selection.

#include "BitmapAccessor.h"
#include "RunContext.h"
#include "RunGeometry.h"

// One texture pass: every fourth row of the selection from row top + k
// (k 0..3), read whole, then written back over the selection's span with the
// relief row k scaled by depth and the grain scaled by noise added to every
// colour byte; four rand() draws per pixel. `source` and `result` are the
// caller's buffers of (width + 4) * bytes_per_pixel bytes each. B_ERROR when
// the accessor yields no address (the run must stop); B_OK otherwise.
status_t ApplyTexturePass(BitmapAccessor* accessor, const RunGeometry& geometry, int32 k,
                          int32 depth, int32 noise, unsigned char* source, unsigned char* result);

// The same within a run: the accessor and the settings come from `run`.
status_t ApplyTexturePass(const RunContext& run, const RunGeometry& geometry, int32 k,
                          unsigned char* source, unsigned char* result);
