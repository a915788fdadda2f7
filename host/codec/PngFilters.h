#pragma once
// The five PNG row filters and the cost by which the encoder picks one per
// row (the sum of the filtered bytes as signed magnitudes). ApplyFilter and
// SignedCost run on vectors; the Plain forms go one byte at a time, exactly
// as the format defines the filters, and are what the fast forms are held
// to: the same bytes and the same sums, hence the same files.
//
// cur is the row in PNG byte order, prev the row above (zeros for the
// first), n their length in bytes, bpp the bytes per pixel (1..8); out
// receives n bytes and may not overlap cur or prev. Any thread.

#include <cstddef>
#include <cstdint>

void ApplyFilter(int type, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out);
void ApplyFilterPlain(int type, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out);
uint64_t SignedCost(const uint8_t* data, size_t n);

// Undoes filter type t on row in place (prev: the row above, already
// undone, zeros for the first); false for a type past 4. RemoveFilterPlain
// goes one byte at a time, as the format defines it.
bool RemoveFilter(int type, uint8_t* row, const uint8_t* prev, size_t n, int bpp);
bool RemoveFilterPlain(int type, uint8_t* row, const uint8_t* prev, size_t n, int bpp);
// With true, RemoveFilter keeps to SSE2 where it would use newer
// instructions, as on a processor without them: for tests of both forms.
void UseBaselineVectorsOnly(bool only);
uint64_t SignedCostPlain(const uint8_t* data, size_t n);
