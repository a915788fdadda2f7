#pragma once
// RecordingAccessor: a test double of the bitmap accessor that holds a small
// bitmap and logs every call made on it.
//
// It may write into a CallLog shared with a RecordingInvoker, so a test sees
// accessor calls and progress messages in the order they happened. Its
// entries: "ColorSpace", "Bounds", "BytesPerPixel", "IsValid",
// "AccessBits L T R B" (edges printed with %g), "BitsNotChanged",
// "CreateBitmap L T R B". One thread at a time.

#include "BitmapAccessor.h"
#include "support/RecordingInvoker.h"

#include <string>
#include <vector>

// A width x height bitmap of one pixel format, rows `stride` bytes apart (a
// few bytes more than a row needs, so that a pass that ignores the stride
// shows). AccessBits returns the address of (floor(left), trunc(top)) as the
// platform accessor does; an area reaching outside the bitmap is recorded in
// OutOfRange() and answered with the address of pixel (0, 0).
class RecordingAccessor : public BitmapAccessor {
public:
    RecordingAccessor(int32 width, int32 height, color_space space, CallLog* log = nullptr);

    bool IsValid() override;
    bool CreateBitmap(BRect bounds, color_space space) override;
    BRect Bounds() override;
    color_space ColorSpace() override;
    float BytesPerPixel() override;
    void* AccessBits(BRect area, int32* stride) override;
    void BitsNotChanged() override;

    // Setup, not logged.
    void SetBounds(BRect bounds) { fBounds = bounds; }      // the accessible rectangle
    void SetBytesPerPixel(float value) { fBytesPerPixel = value; fOwnBytesPerPixel = true; }
    // AccessBits number n (1 for the first from now on) answers null.
    void FailAccessAt(int32 n) { fFailAt = fAccessCount + n; }

    // Pixels.
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }
    int32 Stride() const { return fStride; }
    int32 PixelBytes() const { return fPixelBytes; }
    uint8* Pixel(int32 x, int32 y) { return fBits.data() + size_t(y) * fStride + size_t(x) * fPixelBytes; }
    // Row y's pixel bytes, without the padding.
    std::vector<uint8> Row(int32 y) const;
    void SetRow(int32 y, const std::vector<uint8>& bytes);
    // All pixel bytes, row after row, without padding.
    std::vector<uint8> Pixels() const;
    void SetPixels(const std::vector<uint8>& bytes);

    // What was logged by this accessor alone.
    const CallLog& Calls() const { return fOwnLog; }
    void ClearCalls() { fOwnLog.clear(); }
    int32 AccessCount() const { return fAccessCount; }
    bool OutOfRange() const { return fOutOfRange; }

    // The areas counted as changed so far, in order: every access that no
    // BitsNotChanged followed, the one still open included.
    std::vector<BRect> Changes() const;

private:
    void Log(const std::string& entry);

    int32 fWidth;
    int32 fHeight;
    color_space fSpace;
    int32 fPixelBytes;
    int32 fStride;
    std::vector<uint8> fBits;
    BRect fBounds;
    float fBytesPerPixel = 0;
    bool fOwnBytesPerPixel = false;
    int32 fAccessCount = 0;
    int32 fFailAt = -1;
    bool fOutOfRange = false;
    std::vector<BRect> fClosedChanges;
    BRect fOpen;
    bool fOpenChanged = false;
    CallLog fOwnLog;
    CallLog* fShared;
};

// Text of the areas, one "L T R B" per rectangle, for readable expectations.
std::vector<std::string> RectTexts(const std::vector<BRect>& rects);
std::string RectText(BRect rect);
