#pragma once
// nubrel: the effect itself. The host lists the add-on by its exported data
// and runs it through Manipulate, which changes the accessor's bitmap in
// place: four texture passes (relief plus grain on every row of the
// selection) and then a number of repetitions that shift every row and every
// column of the selection cyclically by a small random offset.
//
// Randomness: every draw comes from rand(), which the add-on never seeds, in
// a fixed order, so a host that calls srand(S) right before Manipulate gets
// the same picture for the same input, settings and S.
//
// Ownership: the host owns the accessor, the messages, the invokers and the
// queue it hands in; a run only borrows them. A run allocates nothing but its
// line buffers and frees them before it returns, on every path.
//
// Threads: no thread or lock of its own. Runs must not overlap (the settings
// defaults and the glue's run globals are process-wide); within a run every
// call happens on the calling thread. No exception leaves these functions.

#include "BitmapAccessor.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <support/SupportDefs.h>

#include <cstddef>

extern "C" {
// What the host lists the add-on by.
B_EXPORT extern const char addonName[];
B_EXPORT extern const char addonInfo[];
B_EXPORT extern const char addonCategory[];
B_EXPORT extern const int32 addonVersion;

// Runs the effect on `accessor` (in place). `extension` (may be null) carries
// the selection, the settings and the host's progress invoker and cancel
// queue. Results: B_NOT_ALLOWED for a pixel format other than 8-bit grey,
// 24-bit RGB (both orders), 32-bit RGB and 32-bit RGBA; B_OK for an allowed
// format when `checkOnly` is set (nothing else happens) and for a finished
// run; B_CANCELED when a progress report found the host's cancel request;
// B_NO_MEMORY when a line buffer cannot be had; B_ERROR when the accessor
// yields no address for a row or column.
B_EXPORT status_t Manipulate(BitmapAccessor* accessor, BMessage* extension, bool checkOnly);
}

// A run's working values, derived once per run and read by every pass.
// Columns and rows are the bitmap's own coordinates. The line buffers are
// laid out from the accessible rectangle's first column (first row for
// columns), which is column 0 (row 0) for a whole bitmap.
struct RunGeometry {
    BRect bounds;      // the accessible rectangle
    BRect selection;   // the selection, clipped to bounds
    int32 left;        // the selection's inclusive integer edges; an empty
    int32 top;         // selection has right < left and bottom < top
    int32 right;
    int32 bottom;
    int32 width;       // pixels in a row of bounds
    int32 height;      // pixels in a column of bounds
    int32 bytes_per_pixel;
    bool has_extra;    // the pixel's last byte carries no colour (2 or 4 bytes)
    int32 channels;    // colour bytes of a pixel
};

// Fills *geometry from the accessible rectangle, the wanted selection and the
// accessor's bytes per pixel. The selection is clipped to `bounds` first; one
// that is empty after clipping, inverted or has an edge that is not a number
// (as have bounds that are empty or not numbers) becomes the empty selection.
// False when a line of the bitmap is too long for any buffer.
bool DeriveRunGeometry(BRect bounds, BRect selection, float bytesPerPixel, RunGeometry* geometry);

// One texture pass: every fourth row of the selection from row top + k
// (k 0..3), read whole, then written back over the selection's span with the
// relief row k scaled by depth and the grain scaled by noise added to every
// colour byte; four rand() draws per pixel. `source` and `result` are the
// caller's buffers of (width + 4) * bytes_per_pixel bytes each. B_ERROR when
// the accessor yields no address (the run must stop); B_OK otherwise.
status_t ApplyTexturePass(BitmapAccessor* accessor, const RunGeometry& geometry, int32 k,
                          int32 depth, int32 noise, unsigned char* source, unsigned char* result);

// The repetition phase: announces "Applying repetitions", then `repeats`
// times shifts every row and then every column of the selection by its own
// random offset of at most max_shift pixels (clamped to 0 .. min(width,
// height)), cyclically over the bitmap's row or column, reporting progress
// from 0.25 to 1.0 through `progress` (may be null). B_OK, B_CANCELED,
// B_NO_MEMORY or B_ERROR (no address for a row or column).
status_t ApplyRepetitions(BitmapAccessor* accessor, const RunGeometry& geometry, int32 max_shift,
                          int32 repeats, BInvoker* progress);

// The allocator of the run's line buffers (std::malloc unless replaced);
// buffers are released with std::free. Tests replace it to make allocations
// fail; a null function restores std::malloc. Not for concurrent use.
using LineBufferAllocator = void* (*)(size_t bytes);
void SetLineBufferAllocator(LineBufferAllocator allocator);
