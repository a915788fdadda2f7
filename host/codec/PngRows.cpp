/*
 * Turns one decoded PNG row per call into the bitmap's blue-first byte order. ConvertDecodedRow
 * chooses the path: indexed rows go through the palette, 8-bit grey is copied, 16-bit samples are
 * rounded to 8 bits, and 8-bit colour has red and blue swapped. The swap runs on vectors where the
 * processor has SSSE3, and a plain loop takes over at the pixel where the vectors stop. Calls
 * share only a processor flag set at start-up.
 */
#include "PngRows.h"

#include <spng.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NUBREL_ROWS_SHUFFLE 1
#endif

namespace {

#if NUBREL_ROWS_SHUFFLE
const bool gHasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

// Red and blue swapped, 16 bytes a step: five RGB pixels (the sixteenth
// byte is written again by the next step) or four RGBA ones. Returns the
// bytes done; the rest is left to the caller.
__attribute__((target("ssse3"))) size_t SwapRedBlue(const uint8_t* in, uint8_t* out, size_t n, int bpp)
{
    const __m128i order = bpp == 3 ? _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15)
                                   : _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const size_t step = bpp == 3 ? 15 : 16;
    size_t i = 0;
    // The bound is on the 16 bytes loaded and stored, not on the step: with n = 30 and RGB, i = 0
    // fits, i = 15 would reach byte 31, so 15 is returned and five pixels stay for the caller.
    for (; i + 16 <= n; i += step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, order));
    }
    return i;
}
#endif

// A row of width pixels of bpp 3 or 4 bytes, red and blue swapped.
void SwapRedBlueFrom(const uint8_t* in, uint8_t* out, int32 width, int bpp)
{
    int32 x = 0;
#if NUBREL_ROWS_SHUFFLE
    // Both step sizes hold whole pixels, so the division is exact and the plain loop starts on a
    // pixel boundary.
    if (gHasSsse3)
        x = int32(SwapRedBlue(in, out, size_t(width) * size_t(bpp), bpp) / size_t(bpp));
#endif
    for (; x < width; ++x) {
        const uint8_t* s = in + size_t(bpp) * size_t(x);
        uint8_t* o = out + size_t(bpp) * size_t(x);
        o[0] = s[2];
        o[1] = s[1];
        o[2] = s[0];
        if (bpp == 4)
            o[3] = s[3];
    }
}

// The one reduction of a 16-bit channel: the nearest 8-bit value.
uint8_t Round16(uint16_t v)
{
    // Half the divisor is added before dividing: 128 gives 0, 129 gives 1, 65535 gives 255. The
    // largest sum, 16744192, fits 32 bits.
    return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
}

bool ConvertIndexedRow(const uint8_t* in, uint8_t* out, int32 width, const PngLayout& layout,
                       const Palette& palette, uint32_t* bad)
{
    const int depth = layout.depth;
    const bool alpha = layout.kind == PixelKind::RGBA;
    for (int32 x = 0; x < width; ++x) {
        const size_t bit = size_t(x) * size_t(depth);
        // Indices are packed from the high bits down. At depth 2, x = 5 starts at bit 10: byte 1,
        // shifted right by 4, masked with 3.
        const uint32_t index = (in[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
        // On failure the pixels to the left are already written.
        if (index >= palette.entries) {
            *bad = index;
            return false;
        }
        const uint8_t* c = palette.rgba[index];
        uint8_t* o = out + (alpha ? 4 : 3) * size_t(x);
        o[0] = c[2];
        o[1] = c[1];
        o[2] = c[0];
        if (alpha)
            o[3] = c[3];
    }
    return true;
}

}  // namespace

bool ConvertDecodedRow(const uint8_t* in, uint8_t* out, int32 width, const PngLayout& layout,
                       const Palette& palette, uint32_t* bad)
{
    if (layout.indexed)
        return ConvertIndexedRow(in, out, width, layout, palette, bad);
    switch (layout.fmt) {
    case SPNG_FMT_G8:
        std::memcpy(out, in, size_t(width));
        break;
    // Only the grey of each pair is kept; the alpha sample is skipped.
    case SPNG_FMT_GA16: {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
        for (int32 x = 0; x < width; ++x)
            out[x] = Round16(s[2 * x]);
        break;
    }
    case SPNG_FMT_RGBA16: {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
        const int bpp = BytesPerPixelOf(layout.kind);
        for (int32 x = 0; x < width; ++x, s += 4, out += bpp) {
            if (layout.kind == PixelKind::GreyAlpha) {
                out[0] = out[1] = out[2] = Round16(s[0]);
            } else {
                out[0] = Round16(s[2]);
                out[1] = Round16(s[1]);
                out[2] = Round16(s[0]);
            }
            if (bpp == 4)
                out[3] = Round16(s[3]);
        }
        break;
    }
    case SPNG_FMT_RGB8:
        SwapRedBlueFrom(in, out, width, 3);
        break;
    default:  // SPNG_FMT_RGBA8
        SwapRedBlueFrom(in, out, width, 4);
        break;
    }
    return true;
}
