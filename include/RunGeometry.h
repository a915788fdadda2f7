#pragma once
// RunGeometry: a run's working values, derived once per run by the driver and
// read by every pass. Columns and rows are the bitmap's own coordinates. The
// line buffers are laid out from the accessible rectangle's first column
// (first row for columns), which is column 0 (row 0) for a whole bitmap.

#include <interface/Rect.h>
#include <support/SupportDefs.h>

#include <cstddef>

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

// First column (row) of the accessible rectangle: where the line buffers start.
inline int32 OriginX(const RunGeometry& geometry)
{
    return int32(geometry.bounds.left);
}

inline int32 OriginY(const RunGeometry& geometry)
{
    return int32(geometry.bounds.top);
}

// Bytes of `pixels` pixels (none for a negative count).
inline size_t LineBytes(int32 pixels, int32 bytesPerPixel)
{
    return pixels > 0 ? size_t(pixels) * size_t(bytesPerPixel) : 0;
}
