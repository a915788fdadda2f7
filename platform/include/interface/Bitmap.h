#pragma once
// BBitmap: a block of pixel memory of a given size and format.
//
// Rows are padded to a multiple of 4 bytes. Large bitmaps are aligned to
// 2 MiB and their memory is advised for transparent huge pages, so that walking
// down a column (one row a page otherwise) costs far fewer TLB misses.
// A new bitmap is zero (or white, when asked), and its memory comes zeroed
// from the system rather than cleared: a page is taken only when written,
// so that a picture whose rows never arrive costs next to nothing.
// A bitmap whose size would overflow, whose bounds are empty or not numbers,
// or whose memory cannot be had, is invalid: IsValid() is false, Bits() is
// null and BitsLength() is 0. Nothing throws.
//
// The bitmap owns its pixel memory. It has no locking: one thread at a time.

#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

// Flags of the flag constructor.
enum : uint32 {
    B_BITMAP_ACCEPTS_VIEWS = 0x0001,
    B_BITMAP_IS_CONTIGUOUS = 0x0002,
    B_BITMAP_CLEAR_TO_WHITE = 0x0004,
    // Do not advise huge pages (for measurements).
    B_BITMAP_NO_HUGE_PAGES = 0x1000,
};

constexpr int32 B_ANY_BYTES_PER_ROW = -1;

class B_EXPORT BBitmap {
public:
    // Bounds give the size: (0, 0, w - 1, h - 1) makes a w x h bitmap.
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
    // bytesPerRow: B_ANY_BYTES_PER_ROW, or a stride at least the row's size.
    BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
    BBitmap(const BBitmap&) = delete;
    BBitmap& operator=(const BBitmap&) = delete;
    virtual ~BBitmap();

    // The largest number of bytes a bitmap may take (1 GiB * 4).
    static constexpr int64 kMaxBytes = int64(4) << 30;

    bool IsValid() const { return fBits != nullptr; }
    status_t InitCheck() const { return fBits ? B_OK : fInitError; }
    BRect Bounds() const { return fBounds; }
    // Address of the top-left pixel's first byte; null when invalid.
    void* Bits() const { return fBits; }
    int32 BitsLength() const { return fBits ? int32(fLength > INT32_MAX ? INT32_MAX : fLength) : 0; }
    int64 BitsLength64() const { return fBits ? fLength : 0; }
    int32 BytesPerRow() const { return fBytesPerRow; }
    color_space ColorSpace() const { return fSpace; }
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }
    // Whether the memory was advised for huge pages.
    bool HugePages() const { return fHuge; }

private:
    void Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow);

    BRect fBounds;
    color_space fSpace = B_NO_COLOR_SPACE;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fBytesPerRow = 0;
    int64 fLength = 0;
    uint8* fBits = nullptr;
    size_t fAllocated = 0;
    bool fMapped = false;
    bool fHuge = false;
    status_t fInitError = B_NO_INIT;
};
