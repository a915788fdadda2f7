#include "PngRows.h"

#include <spng.h>

#include <cstring>

namespace {

// The one reduction of a 16-bit channel: the nearest 8-bit value.
uint8_t Round16(uint16_t v)
{
    return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
}

bool ConvertIndexedRow(const uint8_t* in, uint8_t* out, int32 width, const PngLayout& layout,
                       const Palette& palette, uint32_t* bad)
{
    const int depth = layout.depth;
    const bool alpha = layout.kind == PixelKind::RGBA;
    for (int32 x = 0; x < width; ++x) {
        const size_t bit = size_t(x) * size_t(depth);
        const uint32_t index = (in[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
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
        for (int32 x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    default:  // SPNG_FMT_RGBA8
        for (int32 x = 0; x < width; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
        break;
    }
    return true;
}
