/*
 * Turns a picture's claimed dimensions into a go-ahead or a worded EX_DATAERR, by arithmetic
 * alone, and words the failure for a cancelled decode.
 */
#include "DecodeLimits.h"

#include <interface/Bitmap.h>

namespace {

std::string Size(uint64_t width, uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

Result<void> CheckDecodeSize(uint64_t width, uint64_t height, PixelKind kind, const std::string& name,
                             const DecodeLimits& limits)
{
    // A zero side makes both products below zero, so no later check would refuse it.
    if (width == 0 || height == 0)
        return Fail(EX_DATAERR, name + ": picture is " + Size(width, height) + ", without pixels");
    const uint64_t pixels = width * height;  // both below 2^32: no overflow
    // Exactly maxPixels still passes: 16384 x 16384 is the default limit.
    if (pixels > limits.maxPixels)
        return Fail(EX_DATAERR, name + ": picture is " + Size(width, height) + " (" + std::to_string(pixels) +
                                    " pixels), more than --max-pixels " + std::to_string(limits.maxPixels) +
                                    " allows");
    // A 20000000 x 1 picture passes the default pixel limit but stops here. Bounded sides also
    // keep row * height within 64 bits.
    if (width > 16777216 || height > 16777216)
        return Fail(EX_DATAERR, name + ": picture is " + Size(width, height) + ", wider or taller than 16777216");
    // Rows are padded to four bytes, as the bitmap lays them out.
    const uint64_t row = (width * uint64_t(BytesPerPixelOf(kind)) + 3) / 4 * 4;
    // Padding counts: five 3-byte pixels take 16 bytes a row, not 15.
    if (row * height > uint64_t(BBitmap::kMaxBytes))
        return Fail(EX_DATAERR, name + ": picture is " + Size(width, height) + " " + PixelKindName(kind) + " (" +
                                    std::to_string(row * height) + " bytes), more than the largest bitmap (" +
                                    std::to_string(BBitmap::kMaxBytes) + " bytes)");
    return Ok();
}

// Does not look at the flag itself; the decoder calls it after seeing Cancelled().
Failure DecodeCancelled(const std::string& name)
{
    return Failure::Cancelled(name + ": cancelled");
}
