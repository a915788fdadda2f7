#include "DirectPixels.h"

#include "BBitmapAccessor.h"

#include <cmath>
#include <typeinfo>

bool FindDirectPixels(BitmapAccessor* accessor, const RunGeometry& geometry, DirectPixels* pixels)
{
    // Only the module's own class, not a subclass. The type_info objects are
    // compared by address: the class's type_info is one object in the
    // process, and a mismatch only costs the plain path. (Calling
    // type_info's operator== would emit it, exported, into unoptimised
    // builds of the module.)
    if (!accessor || &typeid(*accessor) != &typeid(BBitmapAccessor))
        return false;
    auto* own = static_cast<BBitmapAccessor*>(accessor);
    BBitmap* bitmap = own->Bitmap();
    if (own->ReportsChanges() || !bitmap || !bitmap->Bits() || geometry.bytes_per_pixel <= 0)
        return false;
    const BRect b = geometry.bounds;
    const auto whole = [](float v) { return std::isfinite(v) && v >= 0 && std::floor(v) == v; };
    if (!whole(b.left) || !whole(b.top) || !whole(b.right) || !whole(b.bottom) || !b.IsValid())
        return false;
    const int64 stride = bitmap->BytesPerRow();
    const int64 bpp = geometry.bytes_per_pixel;
    const int64 right = int64(b.right);
    const int64 bottom = int64(b.bottom);
    if (stride < (right + 1) * bpp || bottom * stride + (right + 1) * bpp > bitmap->BitsLength64())
        return false;
    if (int32(accessor->BytesPerPixel()) != geometry.bytes_per_pixel)
        return false;
    pixels->bits = static_cast<uint8*>(bitmap->Bits());
    pixels->stride = int32(stride);
    return true;
}

void TouchAccessor(BitmapAccessor* accessor, BRect area)
{
    int32 stride = 0;
    accessor->AccessBits(area, &stride);
}
