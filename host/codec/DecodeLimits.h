#pragma once
// DecodeLimits: what a decoder may spend on one file, so that no file can
// make the host allocate without bound or loop for ever. Plain value.

#include <cstdint>

struct DecodeLimits {
    uint64_t maxPixels = 268435456;
    // Progressive JPEG files with more scans than this are refused; a
    // normal one has about ten.
    int maxJpegScans = 100;
    // Ancillary PNG chunks (text, profiles) kept in memory at most.
    uint64_t maxChunkBytes = 64u << 20;
};
