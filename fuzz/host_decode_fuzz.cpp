// Fuzz target: any bytes through the PNG, JPEG, TIFF and WebP readers must
// end in a picture or a clear failure, never a crash, a hang or unbounded
// memory. The reader is chosen by the first bytes, as the host chooses it.
// A PNG also goes through the whole-file reading, which must never accept
// what the sequential reading refuses, and must give the same pixels.

#include "JpegCodec.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "WebpCodec.h"

#include <cstdio>
#include <cstring>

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
    if (LooksLikePng(data, size)) {
        std::optional<DecodedPicture> whole = DecodePngWhole(data, size, "fuzz", limits);
        if (whole) {
            if (!r.ok() || !whole->picture)
                __builtin_trap();
            const Picture& a = *r->picture;
            const Picture& b = *whole->picture;
            if (a.Width() != b.Width() || a.Height() != b.Height() || a.Kind() != b.Kind() ||
                a.hasIcc != b.hasIcc || a.icc.data != b.icc.data || r->notes != whole->notes)
                __builtin_trap();
            for (int32 y = 0; y < a.Height(); ++y)
                if (std::memcmp(a.Row(y), b.Row(y), a.RowBytes()) != 0)
                    __builtin_trap();
        }
    }
    return 0;
}
