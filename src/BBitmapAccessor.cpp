/*
 * Gives access to a bitmap's memory and tells listeners when the bitmap is replaced or its pixels
 * may have changed. A caller writes through the pointer after AccessBits has returned, so that
 * access is reported later, by the next AccessBits or by the destructor. The area waits in
 * lastAccess, and bitsChanged says whether it is still to be reported.
 */
#include "BBitmapAccessor.h"

#include <cmath>
#include <cstdint>
#include <new>

BBitmapAccessor::BBitmapAccessor(BBitmap* bitmapArg, const BRect* section)
    : bitmap(bitmapArg),
      bounds(0, 0, -1, -1),
      dispose(true),
      lastAccess(0, 0, -1, -1),
      bitsChanged(false),
      bitmapInvoker(nullptr),
      updateInvoker(nullptr)
{
    if (bitmap) {
        bounds = bitmap->Bounds();
        // A section is clipped to the bitmap: columns 50 to 149 of a bitmap spanning 0 to 99
        // become 50 to 99. One wholly outside gives inverted edges, which IsValid rejects.
        if (section)
            bounds = *section & bounds;
    }
}

BBitmapAccessor::~BBitmapAccessor()
{
    // The closing access is reported even when its area is empty.
    if (updateInvoker && bitsChanged)
        SendChange();
    delete bitmapInvoker;
    delete updateInvoker;
    if (dispose)
        delete bitmap;
}

void BBitmapAccessor::SendChange()
{
    // The rect goes into a copy, so the invoker's own message does not gather one more with each
    // notice.
    BMessage notice(*updateInvoker->Message());
    notice.AddRect("rect", lastAccess);
    updateInvoker->Invoke(&notice);
}

bool BBitmapAccessor::IsValid()
{
    return bitmap && bitmap->IsValid() && bounds.right >= bounds.left && bounds.bottom >= bounds.top;
}

bool BBitmapAccessor::CreateBitmap(BRect newBounds, color_space space)
{
    if (dispose)
        delete bitmap;
    // No exception may leave the module: without memory for the bitmap
    // object the accessor is left without a bitmap and reports failure.
    bitmap = new (std::nothrow) BBitmap(newBounds, space, false, false);
    if (!bitmap) {
        bounds = BRect(0, 0, -1, -1);
        return false;
    }
    bounds = bitmap->Bounds();
    if (bitmapInvoker) {
        BMessage notice(*bitmapInvoker->Message());
        notice.AddPointer("bitmap", bitmap);
        bitmapInvoker->Invoke(&notice);
    }
    return IsValid();
}

BRect BBitmapAccessor::Bounds()
{
    return bounds;
}

color_space BBitmapAccessor::ColorSpace()
{
    return bitmap ? bitmap->ColorSpace() : B_NO_COLOR_SPACE;
}

void* BBitmapAccessor::AccessBits(BRect area, int32* stride)
{
    if (updateInvoker && bitsChanged && lastAccess.right >= lastAccess.left &&
        lastAccess.bottom >= lastAccess.top)
        SendChange();
    // Every access counts as a change until BitsNotChanged withdraws it, which must happen before
    // the next access.
    bitsChanged = true;
    lastAccess = area;

    const int32 rowBytes = bitmap ? bitmap->BytesPerRow() : 0;
    if (stride)
        *stride = rowBytes;
    if (!bitmap || !bitmap->Bits())
        return nullptr;

    // Non-finite edges address nothing sensible; they fall back to the first
    // row or column rather than to an undefined conversion.
    const double top = std::isfinite(area.top) ? std::trunc(double(area.top)) : 0.0;
    // At 3 bytes a pixel, left 5 and top 2 with 32-byte rows give 2 * 32 + 15 = 79. At one bit a
    // pixel, left 12 gives 1.5, cut to byte 1, which holds that pixel.
    const double column = std::isfinite(area.left) ? std::floor(double(area.left)) * double(BytesPerPixel()) : 0.0;
    const std::ptrdiff_t offset = std::ptrdiff_t(top) * rowBytes + std::ptrdiff_t(std::trunc(column));
    return static_cast<uint8_t*>(bitmap->Bits()) + offset;
}

void BBitmapAccessor::BitsNotChanged()
{
    bitsChanged = false;
}

BBitmap* BBitmapAccessor::Bitmap() const
{
    return bitmap;
}

bool BBitmapAccessor::Dispose() const
{
    return dispose;
}

void BBitmapAccessor::SetDispose(bool value)
{
    dispose = value;
}

void BBitmapAccessor::SetInvokers(BInvoker* newBitmapInvoker, BInvoker* newUpdateInvoker)
{
    // The accessor owns both invokers from here on; null turns that notice off.
    delete bitmapInvoker;
    bitmapInvoker = newBitmapInvoker;
    delete updateInvoker;
    updateInvoker = newUpdateInvoker;
}

void BBitmapAccessor::_ReservedBBitmapAccessor1() {}
void BBitmapAccessor::_ReservedBBitmapAccessor2() {}
void BBitmapAccessor::_ReservedBBitmapAccessor3() {}

BitmapAccessor* Image_CreateBBitmapAccessor(BBitmap* bitmap, const BRect* section)
{
    // Null when memory runs out, and the bitmap then stays with the caller.
    return new (std::nothrow) BBitmapAccessor(bitmap, section);
}
