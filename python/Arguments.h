#pragma once
// Arguments: the checks the module's functions make of what a Python caller
// passed, before any work starts. Each raises TypeError or ValueError with a
// message that names the argument ("what") and the value at fault.
//
// Call with the GIL held; the views borrow the arrays' memory.

#include "ArrayPicture.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// A whole number from a Python int (or anything with __index__), never a
// bool or a float.
long long WholeNumber(pybind11::handle value, const std::string& what);

// The seed given, or a random one for None: 0 to 2^32 - 1.
uint32_t CheckSeed(const pybind11::object& seed);

// (left, top, right, bottom), inclusive edges, not empty; none for None.
std::optional<std::array<int64_t, 4>> CheckSelect(const pybind11::object& select);
// The selection must meet the picture (the run clips it to the picture).
void CheckSelectMeets(const std::optional<std::array<int64_t, 4>>& edges, int64_t width, int64_t height);

bool IsUint8(const pybind11::array& array);
// A uint8 array of shape (H, W) or (H, W, C), C 1, 3 or 4, neither side
// empty or past what the run's edges can hold.
ArrayView ViewOf(const pybind11::array& array, const char* what);
// pixels as an array, as it is: anything numpy can see as one (a Pillow
// image, nested lists); its dtype is checked later, never converted.
pybind11::array AsArray(const pybind11::object& pixels);
