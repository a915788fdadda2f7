#pragma once
// Reading and writing PNG files for 32-bit bitmaps (frames, reference
// images in tests), in the platform_testing library. Any thread.

#include <support/SupportDefs.h>

class BBitmap;

// Reads a PNG into a new B_RGBA32 bitmap that the caller owns; null (and
// *error, when given) on a missing or damaged file. Images larger than
// 16384 x 16384 are refused (B_NOT_ALLOWED).
BBitmap* load_png(const char* path, status_t* error = nullptr);
// Writes a B_RGBA32 or B_RGB32 bitmap as 8-bit RGBA PNG (alpha 255 for
// B_RGB32). B_BAD_VALUE for other formats, B_IO_ERROR when writing fails.
status_t save_png(const BBitmap* bitmap, const char* path);
