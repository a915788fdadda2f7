/*
 * Describes colour spaces by the bits a pixel occupies and by their constant's name.
 */
#include <interface/GraphicsDefs.h>

// Counts storage, not colour depth: the 15-bit formats fill 16 bits. A space not listed gives 0,
// which a caller must rule out before dividing by it.
int32 bits_per_pixel(color_space space)
{
    switch (space) {
    case B_GRAY1: return 1;
    case B_GRAY8:
    case B_CMAP8: return 8;
    case B_RGB16:
    case B_RGB16_BIG:
    case B_RGB15:
    case B_RGB15_BIG:
    case B_RGBA15:
    case B_RGBA15_BIG: return 16;
    case B_RGB24:
    case B_RGB24_BIG: return 24;
    case B_RGB32:
    case B_RGB32_BIG:
    case B_RGBA32:
    case B_RGBA32_BIG: return 32;
    default: return 0;
    }
}

// Returns string literals, so the caller must not free them; a value without a case gives
// "unknown".
const char* color_space_name(color_space space)
{
    switch (space) {
    case B_NO_COLOR_SPACE: return "B_NO_COLOR_SPACE";
    case B_GRAY1: return "B_GRAY1";
    case B_GRAY8: return "B_GRAY8";
    case B_CMAP8: return "B_CMAP8";
    case B_RGB16: return "B_RGB16";
    case B_RGB16_BIG: return "B_RGB16_BIG";
    case B_RGB15: return "B_RGB15";
    case B_RGB15_BIG: return "B_RGB15_BIG";
    case B_RGBA15: return "B_RGBA15";
    case B_RGBA15_BIG: return "B_RGBA15_BIG";
    case B_RGB24: return "B_RGB24";
    case B_RGB24_BIG: return "B_RGB24_BIG";
    case B_RGB32: return "B_RGB32";
    case B_RGB32_BIG: return "B_RGB32_BIG";
    case B_RGBA32: return "B_RGBA32";
    case B_RGBA32_BIG: return "B_RGBA32_BIG";
    }
    return "unknown";
}
