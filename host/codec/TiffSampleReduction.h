#pragma once
// TIFF samples reduced to the bitmap's 8 bits: 16-bit integers as for PNG;
// 32-bit integer, 16-, 32- and 64-bit floating-point samples (scientific and
// high-dynamic-range pictures): an integer scaled with rounding, a float
// clamped to 0..1 (not a number counts as 0), then rounded. libtiff gives
// them in the machine's byte order. Pure functions; any thread.

#include "TiffLayout.h"

#include <cstdint>
#include <string>

using SampleReducer = uint8_t (*)(const uint8_t* sample);

inline uint8_t Reduce16(uint16_t v)
{
    return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
}

// The reducer of a layout of wide samples; null for 8- and 16-bit integers
// and for what is not read straight.
SampleReducer WideReducer(const TiffLayout& l);

// The note for a picture whose samples were reduced; empty for 8 bits.
std::string ReductionNote(const TiffLayout& l);
