#pragma once
// The repetition phase: cyclic shifts of the selection's rows and columns.

#include "BitmapAccessor.h"
#include "RunContext.h"
#include "RunGeometry.h"

#include <app/Invoker.h>

// The repetition phase: announces "Applying repetitions", then `repeats`
// times shifts every row and then every column of the selection by its own
// random offset of at most max_shift pixels (clamped to 0 .. min(width,
// height)), cyclically over the bitmap's row or column, reporting progress
// from 0.25 to 1.0 through `progress` (may be null). B_OK, B_CANCELED,
// B_NO_MEMORY or B_ERROR (no address for a row or column).
status_t ApplyRepetitions(BitmapAccessor* accessor, const RunGeometry& geometry, int32 max_shift,
                          int32 repeats, BInvoker* progress);

// The same within a run: the accessor, max_shift, repeats and the progress
// invoker come from `run`; the glue must serve the same run (gimp_begin_run).
status_t ApplyRepetitions(const RunContext& run, const RunGeometry& geometry);
