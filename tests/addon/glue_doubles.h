#pragma once
// Test doubles for the accessor, glue and image tests: an invoker that keeps
// what it is asked to send, and an accessor over plain memory that logs the
// calls made on it. Header-only, so that each test file takes what it needs.

#include "BitmapAccessor.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <interface/Bitmap.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace glue_test {

// Keeps a copy of every message handed to Invoke, on the calling thread, in
// `sent`, which is its own list or, when sink is given, a list that outlives
// the invoker. Counts its own destruction through *destroyed (when given).
class RecordingInvoker : public BInvoker {
public:
    explicit RecordingInvoker(BMessage* model = nullptr, int* destroyed = nullptr,
                              std::vector<BMessage>* sink = nullptr)
        : BInvoker(model, static_cast<const BLooper*>(nullptr)), sent(sink ? *sink : own_), destroyed_(destroyed)
    {
    }
    ~RecordingInvoker() override
    {
        if (destroyed_)
            ++*destroyed_;
    }
    status_t Invoke(BMessage* message = nullptr) override
    {
        sent.push_back(message ? *message : *Message());
        return B_OK;
    }

private:
    std::vector<BMessage> own_;

public:
    std::vector<BMessage>& sent;

private:
    int* destroyed_;
};

inline BRect RectField(const BMessage& message, const char* name = "rect")
{
    BRect rect(-100, -100, -200, -200);
    message.FindRect(name, &rect);
    return rect;
}

inline std::string Describe(BRect r)
{
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g,%g,%g", double(r.left), double(r.top), double(r.right),
                  double(r.bottom));
    return text;
}

// An accessor over its own zeroed memory of height rows of `stride` bytes,
// addressing pixels as the bitmap accessor does (row from the truncated top,
// column from the floored left). Logs "BytesPerPixel", "AccessBits l,t,r,b",
// "BitsNotChanged" and "CreateBitmap l,t,r,b space" in call order; Bounds and
// ColorSpace are not logged. bytesPerPixel >= 0 overrides the format's value.
class LogAccessor : public BitmapAccessor {
public:
    LogAccessor(int32 width, int32 height, color_space space, int32 stride)
        : bounds(0, 0, float(width - 1), float(height - 1)), space(space), stride(stride),
          memory(size_t(stride) * size_t(height > 0 ? height : 0))
    {
    }

    bool IsValid() override { return bounds.IsValid(); }
    bool CreateBitmap(BRect newBounds, color_space newSpace) override
    {
        log.push_back("CreateBitmap " + Describe(newBounds) + " " + std::to_string(uint32(newSpace)));
        return createResult;
    }
    BRect Bounds() override { return bounds; }
    color_space ColorSpace() override { return space; }
    float BytesPerPixel() override
    {
        log.push_back("BytesPerPixel");
        return bytesPerPixel >= 0 ? bytesPerPixel : BitmapAccessor::BytesPerPixel();
    }
    void* AccessBits(BRect area, int32* rowStride) override
    {
        log.push_back("AccessBits " + Describe(area));
        *rowStride = stride;
        const float bpp = bytesPerPixel >= 0 ? bytesPerPixel : BitmapAccessor::BytesPerPixel();
        const std::ptrdiff_t offset = std::ptrdiff_t(std::trunc(area.top)) * stride +
                                      std::ptrdiff_t(std::floor(double(area.left)) * bpp);
        return memory.data() + offset;
    }
    void BitsNotChanged() override { log.push_back("BitsNotChanged"); }

    uint8* Pixel(int32 x, int32 y, int32 bpp) { return memory.data() + size_t(y) * size_t(stride) + size_t(x * bpp); }

    BRect bounds;
    color_space space;
    int32 stride;
    float bytesPerPixel = -1;
    bool createResult = true;
    std::vector<uint8> memory;
    std::vector<std::string> log;
};

// Fills every byte of a bitmap with a value made of its row and its byte
// column, so that a moved byte tells where it came from.
inline uint8 Pattern(int32 row, int32 byteColumn)
{
    return uint8(row * 16 + byteColumn + 1);
}

inline void FillPattern(BBitmap* bitmap)
{
    auto* bits = static_cast<uint8*>(bitmap->Bits());
    const int32 rows = bitmap->Height();
    for (int32 y = 0; y < rows; ++y)
        for (int32 b = 0; b < bitmap->BytesPerRow(); ++b)
            bits[size_t(y) * size_t(bitmap->BytesPerRow()) + size_t(b)] = Pattern(y, b);
}

inline uint8* PixelOf(BBitmap* bitmap, int32 x, int32 y, int32 bpp)
{
    return static_cast<uint8*>(bitmap->Bits()) + size_t(y) * size_t(bitmap->BytesPerRow()) + size_t(x * bpp);
}

// Filler for caller buffers, so that bytes a transfer must not write stand out.
constexpr uint8 kUntouched = 0xEE;

// A copy of all of a bitmap's bytes, to compare before and after a call.
inline std::vector<uint8> Snapshot(BBitmap* bitmap)
{
    auto* bits = static_cast<uint8*>(bitmap->Bits());
    return std::vector<uint8>(bits, bits + bitmap->BitsLength());
}

} // namespace glue_test
