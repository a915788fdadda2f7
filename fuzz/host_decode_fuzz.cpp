// Fuzz target: any bytes through the readers must end in a picture or a
// clear failure, never a crash, a hang or unbounded memory. The bytes go in
// through DecodeSniffed, the one entry every host uses, which chooses the
// reader by the first bytes. A PNG also goes through the whole-file
// reading, which must never accept what the sequential reading refuses, and
// must give the same pixels.

#include "Codec.h"
#include "PngCodec.h"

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
    Result<DecodedPicture> r = DecodeSniffed(f, "fuzz", limits);
    std::fclose(f);
    if (r.ok() && !r->picture)
        __builtin_trap();
    if (!r.ok() && r.failure().message.empty())
        __builtin_trap();
    if (LooksLikePng(data, size)) {
        PngWholeReading whole = DecodePngWhole(data, size, "fuzz", limits);
        if (whole.decoded) {
            if (!r.ok() || !whole.decoded->picture)
                __builtin_trap();
            const Picture& a = *r->picture;
            const Picture& b = *whole.decoded->picture;
            if (a.Width() != b.Width() || a.Height() != b.Height() || a.Kind() != b.Kind() ||
                a.hasIcc != b.hasIcc || a.icc.data != b.icc.data || r->notes != whole.decoded->notes)
                __builtin_trap();
            for (int32 y = 0; y < a.Height(); ++y)
                if (std::memcmp(a.Row(y), b.Row(y), a.RowBytes()) != 0)
                    __builtin_trap();
        }
    }
    return 0;
}
