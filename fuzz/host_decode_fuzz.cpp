// Fuzz target: any bytes through the PNG and JPEG readers must end in a
// picture or a clear failure, never a crash, a hang or unbounded memory.

#include "JpegCodec.h"
#include "PngCodec.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    DecodeLimits limits;
    limits.maxPixels = 1 << 22;
    limits.maxChunkBytes = 1 << 20;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    Result<DecodedPicture> r = LooksLikePng(data, size) ? DecodePng(f, "fuzz", limits) : DecodeJpeg(f, "fuzz", limits);
    std::fclose(f);
    if (r.ok() && !r->picture)
        __builtin_trap();
    return 0;
}
