#pragma once
// Decoded PNG rows into the bitmap's layout, for both PNG readings (the
// sequential one through libspng, and the whole-file one). Plain values and
// a free function; any thread.

#include "Picture.h"

#include <cstdint>

// The picture's kind of pixels and the libspng format (SPNG_FMT_*) its rows
// decode to. Indexed rows come as indices (SPNG_FMT_PNG), looked up in the
// palette so that an index past its end is caught.
struct PngLayout {
    PixelKind kind;
    int fmt;
    bool indexed = false;
    int depth = 8;
};

struct Palette {
    uint8_t rgba[256][4] = {};
    uint32_t entries = 0;
};

// One decoded row (in libspng's byte order) into the bitmap's layout (in and
// out do not overlap);
// false, with *bad set to the index, when an index is past the palette.
bool ConvertDecodedRow(const uint8_t* in, uint8_t* out, int32 width, const PngLayout& layout,
                       const Palette& palette, uint32_t* bad);
