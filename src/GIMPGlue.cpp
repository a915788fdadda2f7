#include "GIMPGlue.h"

#include <cstdio>
#include <cstring>

BRect SelBounds(-1, -1, 0, 0);
BitmapAccessor* SrcBitmap = nullptr;
BitmapAccessor* DestBitmap = nullptr;
BInvoker* ProgressInvoker = nullptr;
BMessageQueue* CancelQueue = nullptr;
bool WasCancelled = false;
rgb_color fore = {0, 0, 0, 255};
rgb_color back = {255, 255, 255, 255};

namespace {

constexpr type_code kColorType = 0x52474243;  // 'RGBC'

void TakeColor(BMessage* message, const char* name, rgb_color* color)
{
    const void* data = nullptr;
    ssize_t size = 0;
    // A colour entry shorter than four bytes is ignored rather than read past
    // its end.
    if (message->FindData(name, kColorType, &data, &size) == B_OK && data && size >= 4)
        std::memcpy(color, data, 4);
}

// The first cancel request in CancelQueue, or null.
BMessage* FindCancelRequest()
{
    if (!CancelQueue)
        return nullptr;
    return CancelQueue->FindMessage(kCancelRequest, 0);
}

void Cancelled()
{
    std::printf("Plugin cancelled\n");
    std::fflush(stdout);
    WasCancelled = true;
}

void SendFraction(BInvoker* invoker, float fraction)
{
    BMessage message(*invoker->Message());
    message.AddFloat("percentage", fraction);
    invoker->Invoke(&message);
}

} // namespace

void gimp_init_glue(BitmapAccessor* source, BitmapAccessor* destination, BMessage* extension)
{
    WasCancelled = false;
    ProgressInvoker = nullptr;
    CancelQueue = nullptr;
    SelBounds = source->Bounds();
    if (extension) {
        BRect selection;
        if (extension->FindRect("selection_rect", &selection) == B_OK)
            SelBounds = selection;
        void* pointer = nullptr;
        if (extension->FindPointer("progress_invoker", &pointer) == B_OK)
            ProgressInvoker = static_cast<BInvoker*>(pointer);
        pointer = nullptr;
        if (extension->FindPointer("cancel_queue", &pointer) == B_OK)
            CancelQueue = static_cast<BMessageQueue*>(pointer);
        std::printf("CancelQueue: %p\n", static_cast<void*>(CancelQueue));
        std::fflush(stdout);
        TakeColor(extension, "foreground_color", &fore);
        TakeColor(extension, "background_color", &back);
    }
    SrcBitmap = source;
    DestBitmap = destination;
}

void gimp_progress_init(const char* label)
{
    if (!ProgressInvoker)
        return;
    BMessage message(*ProgressInvoker->Message());
    message.AddString("label", label ? label : "");
    ProgressInvoker->Invoke(&message);
}

bool gimp_progress_update(BInvoker* invoker, float fraction)
{
    if (WasCancelled)
        return false;
    if (FindCancelRequest()) {
        Cancelled();
        return false;
    }
    if (!invoker)
        return true;
    SendFraction(invoker, fraction);
    return true;
}

bool gimp_do_progress(int32 done, int32 total)
{
    if (WasCancelled)
        return false;
    if (CancelQueue) {
        CancelQueue->Lock();
        BMessage* request = FindCancelRequest();
        if (request)
            CancelQueue->RemoveMessage(request);
        CancelQueue->Unlock();
        if (request) {
            // The glue has no further use for the request.
            delete request;
            Cancelled();
            return false;
        }
    }
    if (ProgressInvoker)
        SendFraction(ProgressInvoker, float(double(done) / double(total)));
    return true;
}

void gimp_shutdown_glue()
{
    ProgressInvoker = nullptr;
    CancelQueue = nullptr;
    DestBitmap = nullptr;
    SrcBitmap = nullptr;
}

void get_col(BitmapAccessor* accessor, unsigned char* buffer, int32 x, int32 first, int32 last)
{
    const BRect column{float(x), float(first), float(x), float(last)};
    const int32 n = int32(accessor->BytesPerPixel());
    int32 stride = 0;
    const unsigned char* row = static_cast<const unsigned char*>(accessor->AccessBits(column, &stride));
    if (row && n > 0) {
        for (int32 y = first; y <= last; ++y) {
            std::memcpy(buffer, row, size_t(n));
            buffer += n;
            row += stride;
        }
    }
    accessor->BitsNotChanged();
}

void set_col(BitmapAccessor* accessor, const unsigned char* buffer, int32 x, int32 first, int32 last)
{
    const BRect column{float(x), float(first), float(x), float(last)};
    const int32 n = int32(accessor->BytesPerPixel());
    int32 stride = 0;
    unsigned char* row = static_cast<unsigned char*>(accessor->AccessBits(column, &stride));
    if (!row || n <= 0)
        return;
    for (int32 y = first; y <= last; ++y) {
        std::memcpy(row, buffer, size_t(n));
        buffer += n;
        row += stride;
    }
}
