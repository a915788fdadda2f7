#pragma once
// An independent model of the effect, written from its description: the
// four relief-and-grain row passes, then the row and column shifts, drawing
// from rand() in the same order. Tests seed rand() as the command does and
// compare the two pictures byte for byte.

#include "Picture.h"

struct ModelSettings {
    int depth = 20;
    int noise = 10;
    int maxShift = 1;
    int repeats = 2;
};

struct ModelRect {
    int left, top, right, bottom;  // inclusive
};

// Works on the picture's bitmap in place; rand() must be seeded already.
void ApplyModel(Picture& picture, const ModelSettings& settings, const ModelRect& selection);
