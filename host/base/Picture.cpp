/*
 * Maps each pixel kind to its bitmap format and byte count, and turns bitmap rows into the byte
 * order that files use. The switches must agree with one another, since ColorSpaceFor shapes the
 * bitmap, BytesPerPixelOf measures its rows and PackPixels reads them.
 */
#include "Picture.h"

#include <cstring>

const char* PixelKindName(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return "grey";
    case PixelKind::GreyAlpha: return "grey with alpha";
    case PixelKind::RGB: return "RGB";
    case PixelKind::RGBA: return "RGB with alpha";
    }
    return "?";
}

color_space ColorSpaceFor(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return B_GRAY8;
    case PixelKind::RGB: return B_RGB24;
    case PixelKind::GreyAlpha:
    case PixelKind::RGBA: return B_RGBA32;
    }
    return B_NO_COLOR_SPACE;
}

int BytesPerPixelOf(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return 1;
    case PixelKind::RGB: return 3;
    case PixelKind::GreyAlpha:
    case PixelKind::RGBA: return 4;
    }
    return 0;
}

// The two buffers must not overlap: the colour cases write the red byte over the place of blue
// before blue is read.
void PackPixels(PixelKind kind, const uint8_t* in, int32 count, uint8_t* out)
{
    switch (kind) {
    case PixelKind::Grey:
        std::memcpy(out, in, size_t(count));
        break;
    case PixelKind::GreyAlpha:
        // One colour byte stands for all three, so 90, 90, 90, 255 becomes 90, 255.
        for (int32 x = 0; x < count; ++x) {
            out[2 * x] = in[4 * x];
            out[2 * x + 1] = in[4 * x + 3];
        }
        break;
    case PixelKind::RGB:
        for (int32 x = 0; x < count; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    case PixelKind::RGBA:
        for (int32 x = 0; x < count; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
        break;
    }
}

// BRect includes its right and bottom edges, so 640 x 480 pixels need the corner 639, 479.
Picture::Picture(int32 width, int32 height, PixelKind kind)
    : fWidth(width), fHeight(height), fKind(kind),
      fBitmap(std::make_unique<BBitmap>(BRect(0, 0, float(width - 1), float(height - 1)),
                                        ColorSpaceFor(kind)))
{
}
