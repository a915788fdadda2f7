#pragma once
// BitmapAccessor: the abstract interface through which the add-on reaches
// pixels. The host hands one to Manipulate for the image being edited; the
// glue keeps the run's accessors and makes accessors over fresh bitmaps.
//
// Change accounting: every AccessBits opens an access to its area, which
// stays open until the next AccessBits or the accessor's destruction and
// counts as a change of that area unless BitsNotChanged is called while it is
// open. Implementations that report changes do so when the access closes.
//
// Coordinates are whole-number floats with inclusive edges, the bitmap's own
// pixel coordinates (the top-left pixel is (0, 0)).
//
// No locking: one thread at a time. This header is shared with hosts; the
// class layout (virtual slot order, three reserved words) is part of the ABI.

#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>
#include <support/SupportDefs.h>

class B_EXPORT BitmapAccessor {
public:
    virtual ~BitmapAccessor();

    // Pixel memory exists and the accessible rectangle is not empty.
    virtual bool IsValid() = 0;
    // Replaces the bitmap by a new one of these bounds and format; afterwards
    // the accessible rectangle is the whole new bitmap. Returns IsValid().
    virtual bool CreateBitmap(BRect bounds, color_space space) = 0;
    // The accessible rectangle.
    virtual BRect Bounds() = 0;
    virtual color_space ColorSpace() = 0;
    // Bytes a pixel of ColorSpace() takes: 0.125 for one-bit pixels, 0 for a
    // format this interface does not know.
    virtual float BytesPerPixel();
    // Address of the pixel at (area.left, area.top); stores the row stride in
    // bytes. The caller reads or writes the area at once, before its next call.
    virtual void* AccessBits(BRect area, int32* stride) = 0;
    // The most recent access left the pixels unchanged.
    virtual void BitsNotChanged() = 0;

    virtual void _ReservedBitmapAccessor1();
    virtual void _ReservedBitmapAccessor2();
    virtual void _ReservedBitmapAccessor3();

private:
    uint32 _reserved[3];
};
