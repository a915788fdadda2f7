// Fuzz target: any bytes through the PNG, JPEG, TIFF and WebP readers must
// end in a picture or a clear failure, never a crash, a hang or unbounded
// memory. The reader is chosen by the first bytes, as the host chooses it.

#include "JpegCodec.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "WebpCodec.h"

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
    Result<DecodedPicture> r = LooksLikePng(data, size)    ? DecodePng(f, "fuzz", limits)
                               : LooksLikeTiff(data, size) ? DecodeTiff(f, "fuzz", limits)
                               : LooksLikeWebp(data, size) ? DecodeWebp(f, "fuzz", limits)
                                                           : DecodeJpeg(f, "fuzz", limits);
    std::fclose(f);
    if (r.ok() && !r->picture)
        __builtin_trap();
    if (!r.ok() && r.failure().message.empty())
        __builtin_trap();
    return 0;
}
