#pragma once
// BBitmapAccessor: a BitmapAccessor over a platform bitmap, or a section of
// one. Hosts make it through Image_CreateBBitmapAccessor; the glue makes it
// for scratch images.
//
// Ownership: the accessor owns its bitmap while Dispose() is true (the
// default), and always owns the invokers handed to SetInvokers. The caller
// of the constructor or factory owns the accessor.
//
// Notices: through the update invoker, a copy of its message with a "rect"
// field for each access that changed pixels, sent when that access closes
// (at the next AccessBits or at destruction); through the bitmap invoker, a
// copy with a "bitmap" pointer field each time CreateBitmap makes a bitmap.
// They are sent on the thread that calls the accessor. No locking.

#include "BitmapAccessor.h"

#include <app/Invoker.h>
#include <interface/Bitmap.h>

class B_EXPORT BBitmapAccessor : public BitmapAccessor {
public:
    // bitmap may be null; section (may be null) limits the accessible
    // rectangle to its intersection with the bitmap's bounds.
    BBitmapAccessor(BBitmap* bitmap, const BRect* section);
    ~BBitmapAccessor() override;

    bool IsValid() override;
    bool CreateBitmap(BRect bounds, color_space space) override;
    BRect Bounds() override;
    color_space ColorSpace() override;
    void* AccessBits(BRect area, int32* stride) override;
    void BitsNotChanged() override;

    virtual BBitmap* Bitmap() const;
    virtual bool Dispose() const;
    virtual void SetDispose(bool dispose);
    // Deletes the present invokers and takes ownership of the new ones
    // (either may be null). Never hand in an invoker the accessor holds.
    virtual void SetInvokers(BInvoker* bitmapInvoker, BInvoker* updateInvoker);
    // Whether changes are reported (an update invoker is set). Without it no
    // one can observe how the pixels are reached.
    bool ReportsChanges() const { return updateInvoker != nullptr; }

    virtual void _ReservedBBitmapAccessor1();
    virtual void _ReservedBBitmapAccessor2();
    virtual void _ReservedBBitmapAccessor3();

protected:
    BBitmap* bitmap;
    BRect bounds;
    bool dispose;
    BRect lastAccess;
    bool bitsChanged;
    BInvoker* bitmapInvoker;
    BInvoker* updateInvoker;

private:
    void SendChange();

    uint32 _reserved[3];
};

extern "C" {
// Makes a new BBitmapAccessor with the same two arguments; the caller deletes
// it through the virtual destructor. Null when memory runs out.
B_EXPORT BitmapAccessor* Image_CreateBBitmapAccessor(BBitmap* bitmap, const BRect* section);
}
