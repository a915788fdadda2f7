#pragma once
// The column phase for wide shifts by way of a column-major copy: a strip of
// columns is read from the bitmap into `own` with each column's pixels
// contiguous (blocks of 8 x 8 pixels turned over in vector registers), and
// written back block by block, each column's 8 pixels read from its own
// offset in the copy. A column's rotation so costs the same for any shift:
// two passes over the strip, every read and write in whole rows of 8 pixels.
//
// Threads: a strip touches only its own columns and `own`, so strips may be
// worked on several threads at once.

#include "DirectPixels.h"
#include "RunGeometry.h"

#include <cstddef>

// Whether this way takes pixels of `bytesPerPixel` bytes on this processor.
bool TransposedColumnsFit(int32 bytesPerPixel);

// Columns of a strip, and the bytes of `own` that a strip of that width needs.
int32 TransposedStripColumns(const RunGeometry& g);
size_t TransposedStripBytes(const RunGeometry& g);

// Columns first..first + columns - 1 (at most TransposedStripColumns) moved
// in place: pixel (c, y) of the selection's rows takes the pixel
// (c, y + d[c - first]), cyclically over the bitmap's height; every d lies in
// -height..height.
void ShiftTransposedStrip(const DirectPixels& pixels, const RunGeometry& g, int32 first, int32 columns,
                          const int32* d, unsigned char* own);
