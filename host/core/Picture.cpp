/*
 * Ties each pixel kind to a display name, a bitmap colour space and a pixel size. ColorSpaceFor
 * and BytesPerPixelOf must agree: grey with alpha is held as four-byte RGBA, so both treat it like
 * RGBA.
 */
#include "Picture.h"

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

// BRect includes its right and bottom edges, hence the minus one: 100 pixels span 0 to 99.
Picture::Picture(int32 width, int32 height, PixelKind kind)
    : fWidth(width), fHeight(height), fKind(kind),
      fBitmap(std::make_unique<BBitmap>(BRect(0, 0, float(width - 1), float(height - 1)),
                                        ColorSpaceFor(kind)))
{
}
