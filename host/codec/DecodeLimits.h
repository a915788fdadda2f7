#pragma once
// DecodeLimits: what a decoder may spend on one file, so that no file can
// make the host allocate without bound or loop for ever, and the flag that
// stops a decode half-way. Plain value; CheckDecodeSize is the one size
// check every decoder makes before it takes pixel memory.

#include "Picture.h"
#include "Result.h"

#include <atomic>
#include <cstdint>
#include <string>

struct DecodeLimits {
    uint64_t maxPixels = 268435456;
    // Progressive JPEG files with more scans than this are refused; a
    // normal one has about ten.
    int maxJpegScans = 100;
    // Ancillary PNG chunks (text, profiles) kept in memory at most.
    uint64_t maxChunkBytes = 64u << 20;
    // When set and it becomes true, the decoder stops and fails with a
    // cancel (DecodeCancelled, Failure::IsCancelled); the caller reports it.
    const std::atomic<bool>* cancel = nullptr;

    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// A width x height picture of kind: refused (EX_DATAERR, naming its size
// and the limit it breaks) when it has more pixels than limits allow, is
// wider or taller than a bitmap can be, or would need more memory than the
// largest bitmap.
Result<void> CheckDecodeSize(uint64_t width, uint64_t height, PixelKind kind, const std::string& name,
                             const DecodeLimits& limits);

// The failure a decoder returns when limits.cancel was set: a cancel.
Failure DecodeCancelled(const std::string& name);
