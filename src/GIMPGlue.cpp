/*
 * Puts a small C-style image and progress interface on top of one run's bitmap accessors. A run
 * begins by copying its context into one shared record, and the progress, image and colour calls
 * then read that record through the reference names bound to its fields. Pixel calls describe the
 * wanted area as a BRect with inclusive edges, ask the accessor for its address and copy between
 * there and a packed buffer. The buffer reads finish with BitsNotChanged, the writes do not. A
 * cancel request sets a flag in the record, after which both progress calls answer false without
 * looking at the queue.
 */
#include "GIMPGlue.h"

#include "BBitmapAccessor.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

RunContext GlueRun;

// These names refer to the fields of GlueRun, so assigning a whole context to GlueRun changes what
// all of them yield.
BRect& SelBounds = GlueRun.selection;
BitmapAccessor*& SrcBitmap = GlueRun.source;
BitmapAccessor*& DestBitmap = GlueRun.destination;
BInvoker*& ProgressInvoker = GlueRun.progress;
BMessageQueue*& CancelQueue = GlueRun.cancelQueue;
bool& WasCancelled = GlueRun.cancelled;
rgb_color& fore = GlueRun.fore;
rgb_color& back = GlueRun.back;

namespace {

// The first cancel request in CancelQueue, or null.
BMessage* FindCancelRequest()
{
    if (!CancelQueue)
        return nullptr;
    // Index 0 takes the first match. The message stays in the queue, so removing it is up to the
    // caller.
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
    // Works on a copy, so the invoker's own message does not collect one more "percentage" with
    // every report. The invoker must have a message, since it is dereferenced here.
    BMessage message(*invoker->Message());
    message.AddFloat("percentage", fraction);
    invoker->Invoke(&message);
}

} // namespace

void gimp_init_glue(BitmapAccessor* source, BitmapAccessor* destination, BMessage* extension)
{
    // The colours stay those of the last run that gave them.
    RunContext run = GlueRun;
    ReadGlueInputs(source, destination, extension, &run);
    gimp_begin_run(run);
}

void gimp_begin_run(const RunContext& run)
{
    // The cancelled flag is copied along with the rest, so the new context's value replaces one
    // set during an earlier run. Accessors, invoker and queue are copied as pointers only.
    GlueRun = run;
    if (run.fromMessage) {
        std::printf("CancelQueue: %p\n", static_cast<void*>(GlueRun.cancelQueue));
        std::fflush(stdout);
    }
}

void gimp_progress_init(const char* label)
{
    if (!ProgressInvoker)
        return;
    BMessage message(*ProgressInvoker->Message());
    message.AddString("label", label ? label : "");
    ProgressInvoker->Invoke(&message);
}

// Reports to the invoker it is given, not to ProgressInvoker. The queue is checked even when the
// invoker is null, so a run without progress display can still be cancelled. The request is left
// in the queue, whereas gimp_do_progress takes it out.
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
        // The lock spans finding and removing, so that no other thread can take the request out
        // between the two steps.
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
    // Dividing as doubles keeps the fraction: 1 of 4 sends 0.25, where integer division would send
    // 0.
    if (ProgressInvoker)
        SendFraction(ProgressInvoker, float(double(done) / double(total)));
    return true;
}

// Drops the pointers without deleting what they point to. The colours, selection and cancelled
// flag stay in GlueRun, and gimp_init_glue starts its next context from them.
void gimp_shutdown_glue()
{
    ProgressInvoker = nullptr;
    CancelQueue = nullptr;
    DestBitmap = nullptr;
    SrcBitmap = nullptr;
}

namespace {

// Moves the pixels of rows first..last, n bytes each, stepping each side by
// its own stride. The usual pixel sizes get fixed-size copies, plain moves
// rather than a library call per pixel.
template <int32 N>
void MovePixelsOf(unsigned char* to, int32 toStep, const unsigned char* from, int32 fromStep,
                  int32 first, int32 last, int32 n)
{
    // An N of 0 selects the run-time size n; otherwise the copy length is a constant the compiler
    // can turn into plain moves.
    const size_t bytes = N > 0 ? size_t(N) : size_t(n);
    for (int32 y = first; y <= last; ++y) {
        std::memcpy(to, from, bytes);
        to += toStep;
        from += fromStep;
    }
}

void MovePixels(unsigned char* to, int32 toStep, const unsigned char* from, int32 fromStep,
                int32 first, int32 last, int32 n)
{
    switch (n) {
    case 1: return MovePixelsOf<1>(to, toStep, from, fromStep, first, last, n);
    case 2: return MovePixelsOf<2>(to, toStep, from, fromStep, first, last, n);
    case 3: return MovePixelsOf<3>(to, toStep, from, fromStep, first, last, n);
    case 4: return MovePixelsOf<4>(to, toStep, from, fromStep, first, last, n);
    default: return MovePixelsOf<0>(to, toStep, from, fromStep, first, last, n);
    }
}

} // namespace

// Packs rows first to last, both included, with row `first` at the start of the buffer. Rows 2 to
// 5 of a 4-byte format need 16 bytes. Without an address from the accessor the buffer keeps its
// old contents.
void get_col(BitmapAccessor* accessor, unsigned char* buffer, int32 x, int32 first, int32 last)
{
    const BRect column{float(x), float(first), float(x), float(last)};
    const int32 n = int32(accessor->BytesPerPixel());
    int32 stride = 0;
    const unsigned char* row = static_cast<const unsigned char*>(accessor->AccessBits(column, &stride));
    if (row && n > 0)
        MovePixels(buffer, n, row, stride, first, last, n);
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
    MovePixels(row, stride, buffer, n, first, last, n);
}

// ---------------------------------------------------------------------------
// Image service

namespace {

// Pixels of a run of rows, one column wide, between the bitmap and a packed
// buffer (unsigned char when written, const when read). N is the pixel size
// when it is known at compile time, so that a 4-byte pixel moves as one 32-bit
// word; 0 means "use n".
template <size_t N, typename Buffer>
void MoveColumn(unsigned char* pixels, int32 stride, Buffer* buffer, int32 rows, size_t n)
{
    // The buffer's constness picks the direction: a writable buffer is filled from the bitmap, a
    // const one is written to it.
    constexpr bool toBuffer = !std::is_const_v<Buffer>;
    for (int32 k = 0; k < rows; ++k) {
        if constexpr (toBuffer)
            std::memcpy(buffer, pixels, N ? N : n);
        else
            std::memcpy(pixels, buffer, N ? N : n);
        buffer += N ? N : n;
        pixels += stride;
    }
}

template <typename Buffer>
void MoveColumnOf(unsigned char* pixels, int32 stride, Buffer* buffer, int32 rows, int32 n)
{
    if (!pixels || n <= 0)
        return;
    switch (n) {
    case 1: MoveColumn<1>(pixels, stride, buffer, rows, 1); break;
    case 2: MoveColumn<2>(pixels, stride, buffer, rows, 2); break;
    case 3: MoveColumn<3>(pixels, stride, buffer, rows, 3); break;
    case 4: MoveColumn<4>(pixels, stride, buffer, rows, 4); break;
    default: MoveColumn<0>(pixels, stride, buffer, rows, size_t(n)); break;
    }
}

// The part of a width x height block at (x, y) that lies inside the
// accessor's bounds: one access for the clipped block, then move(pixels,
// bufferOffset, bytes) for each of its rows.
template <typename Move>
void ForClippedBlock(BitmapAccessor* accessor, int32 x, int32 y, int32 width, int32 height, Move move)
{
    const BRect bounds = accessor->Bounds();
    // The far edge is computed in double, so that x + width cannot overflow int32. Edges are
    // inclusive, hence the - 1.
    const BRect requested(float(x), float(y), float(double(x) + width - 1), float(double(y) + height - 1));
    const BRect clip = requested & bounds;
    int32 bitmapStride = 0;
    unsigned char* base = static_cast<unsigned char*>(accessor->AccessBits(clip, &bitmapStride));
    const double bpp = accessor->BytesPerPixel();
    // An empty clip (or bounds that are not numbers) moves nothing; so does
    // an accessor without pixel memory.
    if (!base || !(clip.right >= clip.left && clip.bottom >= clip.top))
        return;
    // The buffer keeps the row pitch of the full, unclipped block, so clipping never shifts where
    // a pixel belongs in it.
    const double bufferStride = double(std::ptrdiff_t(bpp * width));
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(bpp * (double(clip.right) - double(clip.left) + 1));
    if (rowBytes <= 0)
        return;
    const int64 firstRow = int64(clip.top);
    const double columnOffset = double(int64(double(clip.left) - x));
    for (int64 r = firstRow; double(r) <= clip.bottom; ++r) {
        // With x = -2, y = -1, width 5 and 4-byte pixels on bounds starting at (0, 0), the first
        // visible row has r = 0 and columnOffset 2: 2 * 4 + 1 * 20 gives offset 28, skipping one
        // buffer row and two pixels.
        const std::ptrdiff_t offset = std::ptrdiff_t(bpp * columnOffset + double(r - y) * bufferStride);
        move(base + (r - firstRow) * bitmapStride, offset, size_t(rowBytes));
    }
}

} // namespace

// A borrowed image wraps the given accessor; a temporary one uses it only as a model for its own.
// The stride stays -1 until gimp_image_data asks for it.
GIMPImage::GIMPImage(BitmapAccessor* given, bool temporary)
    : accessor(given),
      stride(-1),
      borrowed(!temporary),
      bytesPerPixel(int32(given->BytesPerPixel()))
{
    if (temporary) {
        // Accessors address pixels from the bitmap's first pixel whatever its
        // bounds, so a scratch bitmap made with the bounds of a source section
        // that does not start at (0, 0) would be addressed past its end. The
        // bitmap therefore reaches from (0, 0) to the section's far corner,
        // and the accessor exposes just the section: the same coordinates
        // reach the same pixels in both images.
        const BRect area = given->Bounds();
        // A section spanning columns 10 to 19 gets a bitmap 20 pixels wide, of which the accessor
        // exposes the last ten columns.
        BBitmap* scratch = new BBitmap(BRect(0, 0, area.right, area.bottom), given->ColorSpace(), false, false);
        accessor = new BBitmapAccessor(scratch, &area);
    }
}

GIMPImage::~GIMPImage()
{
    if (!borrowed)
        delete accessor;
}

void GIMPImage::Copy(GIMPImage* source, BRect rect)
{
    for (float y = rect.top; y <= rect.bottom; y += 1.0f) {
        const BRect row(rect.left, y, rect.right, y);
        int32 ignored = 0;
        const void* from = source->accessor->AccessBits(row, &ignored);
        void* to = accessor->AccessBits(row, &ignored);
        // The length comes from this image's pixel size and is applied to both sides, so both
        // images need the same pixel size.
        const int32 count = int32(accessor->BytesPerPixel() * (rect.right - rect.left + 1));
        // memmove: an image may copy within itself.
        if (from && to && count > 0)
            std::memmove(to, from, size_t(count));
        source->accessor->BitsNotChanged();
    }
}

// Parts of the block outside the image leave their bytes in the buffer untouched.
void GIMPImage::GetRect(unsigned char* buffer, int32 x, int32 y, int32 width, int32 height) const
{
    ForClippedBlock(accessor, x, y, width, height, [buffer](unsigned char* pixels, std::ptrdiff_t offset, size_t bytes) {
        std::memcpy(buffer + offset, pixels, bytes);
    });
    accessor->BitsNotChanged();
}

void GIMPImage::SetRect(const unsigned char* buffer, int32 x, int32 y, int32 width, int32 height) const
{
    ForClippedBlock(accessor, x, y, width, height, [buffer](unsigned char* pixels, std::ptrdiff_t offset, size_t bytes) {
        std::memcpy(pixels, buffer + offset, bytes);
    });
}

void GIMPImage::GetCol(unsigned char* buffer, int32 x, int32 y, int32 height) const
{
    // A column left of the image reads column 0 instead; y and height go to the accessor as given.
    if (x < 0)
        x = 0;
    const int32 n = int32(accessor->BytesPerPixel());
    int32 bitmapStride = 0;
    const BRect column{float(x), float(y), float(x), float(double(y) + height - 1)};
    unsigned char* pixels = static_cast<unsigned char*>(accessor->AccessBits(column, &bitmapStride));
    MoveColumnOf(pixels, bitmapStride, buffer, height, n);
    accessor->BitsNotChanged();
}

void GIMPImage::SetCol(const unsigned char* buffer, int32 x, int32 y, int32 height)
{
    const int32 n = int32(accessor->BytesPerPixel());
    int32 bitmapStride = 0;
    const BRect column{float(x), float(y), float(x), float(double(y) + height - 1)};
    unsigned char* pixels = static_cast<unsigned char*>(accessor->AccessBits(column, &bitmapStride));
    MoveColumnOf(pixels, bitmapStride, buffer, height, n);
}

void GIMPImage::GetRow(unsigned char* buffer, int32 x, int32 y, int32 width) const
{
    // A row above the image reads row 0 instead; x and width are not adjusted.
    if (y < 0)
        y = 0;
    const float bpp = accessor->BytesPerPixel();
    int32 bitmapStride = 0;
    const BRect row(float(x), float(y), float(double(x) + width - 1), float(y));
    const void* pixels = accessor->AccessBits(row, &bitmapStride);
    const std::ptrdiff_t n = std::ptrdiff_t(double(bpp) * width);
    if (pixels && n > 0)
        std::memcpy(buffer, pixels, size_t(n));
    accessor->BitsNotChanged();
}

// Writes the buffer into the image, the reverse of GetRow, and uses y as given.
void GIMPImage::CopyRow(const unsigned char* buffer, int32 x, int32 y, int32 width)
{
    const float bpp = accessor->BytesPerPixel();
    int32 bitmapStride = 0;
    const BRect row(float(x), float(y), float(double(x) + width - 1), float(y));
    void* pixels = accessor->AccessBits(row, &bitmapStride);
    const std::ptrdiff_t n = std::ptrdiff_t(double(bpp) * width);
    if (pixels && n > 0)
        std::memcpy(pixels, buffer, size_t(n));
}

color_space MapColorSpace(ImageType type)
{
    switch (type) {
    // Type -1 means "same as the source", so it needs a run whose source accessor is set.
    case -1: return SrcBitmap->ColorSpace();
    case 0: return B_RGB32;
    case 1: return B_GRAY8;
    case 2: return B_CMAP8;
    case 3: return B_RGBA32;
    default: return B_NO_COLOR_SPACE;
    }
}

GIMPImage* gimp_new_image(const char* name, int32 width, int32 height, ImageType type)
{
    // The run driver starts runs without a destination accessor.
    if (!DestBitmap)
        return nullptr;
    // Inclusive edges: a width of 100 gives a right edge of 99.
    const BRect bounds(0, 0, float(double(width) - 1), float(double(height) - 1));
    if (!DestBitmap->CreateBitmap(bounds, MapColorSpace(type)))
        return nullptr;
    // The image borrows the run's destination, so gimp_free_image deletes the wrapper and leaves
    // the accessor alone.
    return new GIMPImage(DestBitmap, false);
}

GIMPImage* gimp_temp_image()
{
    // Takes the source's bounds and colour space, but none of its pixels are copied.
    return new GIMPImage(SrcBitmap, true);
}

void gimp_free_image(GIMPImage* image)
{
    delete image;
}

int32 gimp_image_type(GIMPImage* image)
{
    switch (image->accessor->ColorSpace()) {
    case B_RGB32:
    // Both 32-bit formats answer 3, which MapColorSpace turns into B_RGBA32. The fallback 5 maps
    // to B_NO_COLOR_SPACE there.
    case B_RGBA32: return 3;
    case B_GRAY8: return 1;
    default: return 5;
    }
}

int32 gimp_image_channels(GIMPImage* image)
{
    switch (image->accessor->ColorSpace()) {
    case B_RGB32:
    case B_RGBA32: return 4;
    case B_GRAY8: return 1;
    default: return 0;
    }
}

int32 gimp_image_width(GIMPImage* image)
{
    const BRect bounds = image->accessor->Bounds();
    return int32(bounds.right - bounds.left) + 1;
}

int32 gimp_image_height(GIMPImage* image)
{
    const BRect bounds = image->accessor->Bounds();
    return int32(bounds.bottom - bounds.top) + 1;
}

int32 gimp_image_stride(GIMPImage* image)
{
    // Meaningful only after gimp_image_data, which fills the field in as a side effect.
    return image->stride;
}

void* gimp_image_data(GIMPImage* image)
{
    return image->accessor->AccessBits(image->accessor->Bounds(), &image->stride);
}

void* gimp_image_scanline(GIMPImage* image, int32 y, int32 first, int32 last)
{
    int32 ignored = 0;
    return image->accessor->AccessBits(BRect(float(first), float(y), float(last), float(y)), &ignored);
}

// Answers from the run's selection, whichever image is passed. The far corner is exclusive: a
// selection of columns 10 to 19 gives 10 and 20.
void gimp_image_area(GIMPImage* image, int* x1, int* y1, int* x2, int* y2)
{
    *x1 = int(SelBounds.left);
    *y1 = int(SelBounds.top);
    *x2 = int(SelBounds.right) + 1;
    *y2 = int(SelBounds.bottom) + 1;
}

void gimp_foreground_color(unsigned char* red, unsigned char* green, unsigned char* blue)
{
    *red = fore.red;
    *green = fore.green;
    *blue = fore.blue;
}

void gimp_background_color(unsigned char* red, unsigned char* green, unsigned char* blue)
{
    *red = back.red;
    *green = back.green;
    *blue = back.blue;
}
