#pragma once
// Colours and pixel formats.

#include <support/SupportDefs.h>

// Four bytes in the order red, green, blue, alpha.
struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    constexpr bool operator==(const rgb_color& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    constexpr bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

constexpr rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255)
{
    return rgb_color{r, g, b, a};
}

// Pixel format codes. The little-endian formats store a pixel's bytes in
// memory as blue, green, red (then alpha or an unused byte for 32-bit ones).
enum color_space : uint32 {
    B_NO_COLOR_SPACE = 0x0000,
    B_GRAY1 = 0x0001,
    B_GRAY8 = 0x0002,
    B_RGB24 = 0x0003,       // 3 bytes a pixel: blue, green, red
    B_CMAP8 = 0x0004,
    B_RGB16 = 0x0005,
    B_RGB32 = 0x0008,       // blue, green, red, unused
    B_RGB15 = 0x0010,
    B_RGB24_BIG = 0x1003,   // 3 bytes a pixel: red, green, blue
    B_RGB16_BIG = 0x1005,
    B_RGB32_BIG = 0x1008,
    B_RGB15_BIG = 0x1010,
    B_RGBA32 = 0x2008,      // blue, green, red, alpha
    B_RGBA15 = 0x2010,
    B_RGBA32_BIG = 0x3008,
    B_RGBA15_BIG = 0x3010,
};

// Bits a pixel takes in memory for the format; 0 for an unknown code.
B_EXPORT int32 bits_per_pixel(color_space space);
// Readable name of the format ("B_RGBA32"), or "unknown".
B_EXPORT const char* color_space_name(color_space space);
