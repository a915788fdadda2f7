#include <interface/Bitmap.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Below this, a plain allocation; above, 2 MiB-aligned memory advised for
// huge pages. Small bitmaps are not worth a huge page each.
constexpr size_t kHugeThreshold = size_t(4) << 20;

// bytes (a multiple of kHugePage) of fresh zeroed memory aligned to
// kHugePage, or null: a larger mapping with its ends given back.
uint8* MapAligned(size_t bytes)
{
    const size_t mapped = bytes + kHugePage;
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(at, aligned - start);
    const size_t tail = start + mapped - (aligned + bytes);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    return reinterpret_cast<uint8*>(aligned);
}

} // namespace

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous)
{
    Init(bounds, (acceptsViews ? uint32(B_BITMAP_ACCEPTS_VIEWS) : 0u) | (needsContiguous ? uint32(B_BITMAP_IS_CONTIGUOUS) : 0u),
         space, B_ANY_BYTES_PER_ROW);
}

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow)
{
    Init(bounds, flags, space, bytesPerRow);
}

void BBitmap::Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow)
{
    fBounds = bounds;
    fSpace = space;
    fInitError = B_BAD_VALUE;

    const int32 bits = bits_per_pixel(space);
    if (bits == 0 || !std::isfinite(bounds.left) || !std::isfinite(bounds.top) ||
        !std::isfinite(bounds.right) || !std::isfinite(bounds.bottom) || !bounds.IsValid())
        return;

    const double w = std::floor(double(bounds.right) - double(bounds.left)) + 1;
    const double h = std::floor(double(bounds.bottom) - double(bounds.top)) + 1;
    if (w < 1 || h < 1 || w > 1 << 24 || h > 1 << 24)
        return;
    const int64 width = int64(w);
    const int64 height = int64(h);

    // Rows padded to a multiple of 4 bytes, unless the caller gives a stride:
    // that only has to hold the row's pixels.
    int64 row = ((width * bits + 31) / 32) * 4;
    if (bytesPerRow != B_ANY_BYTES_PER_ROW) {
        if (bytesPerRow < (width * bits + 7) / 8)
            return;
        row = bytesPerRow;
    }
    if (row > INT32_MAX || height > kMaxBytes / row)
        return;
    const int64 length = row * height;
    if (length > kMaxBytes)
        return;

    fInitError = B_NO_MEMORY;
    const size_t bytes = size_t(length);
    uint8* bits8 = nullptr;
    bool huge = false;
    // Memory that comes zeroed from the system: no page of it is touched
    // (and so none is taken) until a pixel is written.
    if (bytes >= kHugeThreshold && !(flags & B_BITMAP_NO_HUGE_PAGES)) {
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        bits8 = MapAligned(rounded);
        if (bits8) {
            fAllocated = rounded;
            fMapped = true;
            huge = madvise(bits8, rounded, MADV_HUGEPAGE) == 0;
        }
    } else {
        bits8 = static_cast<uint8*>(std::calloc(bytes, 1));
        fAllocated = bytes;
    }
    if (!bits8) {
        fAllocated = 0;
        return;
    }
    if (flags & B_BITMAP_CLEAR_TO_WHITE)
        std::memset(bits8, 0xff, bytes);

    fBits = bits8;
    fHuge = huge;
    fWidth = int32(width);
    fHeight = int32(height);
    fBytesPerRow = int32(row);
    fLength = length;
    fInitError = B_OK;
}

BBitmap::~BBitmap()
{
    if (fMapped)
        munmap(fBits, fAllocated);
    else
        std::free(fBits);
}
