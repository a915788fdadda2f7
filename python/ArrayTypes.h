#pragma once
// The element types apply() takes besides uint8, as scikit-image and OpenCV
// users hold pictures: uint16 (reduced to 8 bits by rounding, as 16-bit
// files are read) and floating point in 0..1. The effect works on 8 bits;
// its result goes back to the caller's type. Numpy does the arithmetic.
//
// Call with the GIL held.

#include <pybind11/numpy.h>

enum class ElementType { Uint8, Uint16, Float };

// The type of pixels' elements; TypeError naming the dtype for any other.
ElementType ElementTypeOf(const pybind11::array& pixels, const char* what);

// The picture as uint8 (pixels itself when it is): uint16 v as
// (v * 255 + 32767) / 65535, a float v as v * 255 rounded to the nearest
// (halves to even). ValueError for a float outside 0..1 or not a number.
pybind11::array ReducedToUint8(const pybind11::array& pixels, ElementType type, const char* what);

// Writes the uint8 result into to, of the caller's type: uint16 v * 257,
// float v / 255 (0 and 255 become 0 and 1 exactly).
void WidenFromUint8(const pybind11::array& result, pybind11::array& to, ElementType type);
