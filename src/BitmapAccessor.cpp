#include "BitmapAccessor.h"

BitmapAccessor::~BitmapAccessor() = default;

float BitmapAccessor::BytesPerPixel()
{
    switch (uint32(ColorSpace())) {
    case 0x0001: return 0.125f;      // one bit a pixel
    case 0x0002:                     // 8-bit grey
    case 0x0004: return 1.0f;        // 8-bit indexed
    case 0x0005:                     // 16-bit RGB, both orders
    case 0x1005:
    case 0x0010:                     // 15-bit RGB, with and without alpha
    case 0x1010:
    case 0x2010:
    case 0x3010: return 2.0f;
    // 24-bit RGB, both orders: three bytes a pixel, so that such pictures are
    // really processed rather than passed through untouched.
    case 0x0003:
    case 0x1003: return 3.0f;
    case 0x0008:                     // 32-bit RGB, with and without alpha
    case 0x1008:
    case 0x2008:
    case 0x3008: return 4.0f;
    default: return 0.0f;
    }
}

void BitmapAccessor::_ReservedBitmapAccessor1() {}
void BitmapAccessor::_ReservedBitmapAccessor2() {}
void BitmapAccessor::_ReservedBitmapAccessor3() {}
