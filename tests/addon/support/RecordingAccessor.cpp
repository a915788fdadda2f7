/*
 * Stands in for a platform bitmap with a zero-filled byte buffer whose rows carry 8 spare bytes.
 * The overridden accessor calls log themselves first, then answer from the stored fields.
 * AccessBits opens a change, BitsNotChanged withdraws the open one, and the next AccessBits moves
 * it to the closed list if it still stands; Changes joins the two. The row and pixel helpers reach
 * the same buffer without logging, so a test can prepare and compare pixels without disturbing the
 * recorded order.
 */
#include "support/RecordingAccessor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

int32 WholeBytes(color_space space)
{
    // Integer division: a format of fewer than 8 bits per pixel gives 0, so the pixel helpers need
    // a format of whole bytes.
    return bits_per_pixel(space) / 8;
}

} // namespace

std::string RectText(BRect rect)
{
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", double(rect.left), double(rect.top),
                  double(rect.right), double(rect.bottom));
    return text;
}

std::vector<std::string> RectTexts(const std::vector<BRect>& rects)
{
    std::vector<std::string> texts;
    for (const BRect& rect : rects)
        texts.push_back(RectText(rect));
    return texts;
}

// The bounds are inclusive: width 5 gives a right edge of 4. With 3 bytes per pixel that width has
// a stride of 5 * 3 + 8 = 23. log may be null; otherwise it must outlive this object.
RecordingAccessor::RecordingAccessor(int32 width, int32 height, color_space space, CallLog* log)
    : fWidth(width),
      fHeight(height),
      fSpace(space),
      fPixelBytes(WholeBytes(space)),
      fStride(width * WholeBytes(space) + 8),
      fBits(size_t(height) * size_t(width * WholeBytes(space) + 8), 0),
      fBounds(0, 0, float(width - 1), float(height - 1)),
      fShared(log)
{
}

void RecordingAccessor::Log(const std::string& entry)
{
    fOwnLog.push_back(entry);
    if (fShared)
        fShared->push_back(entry);
}

bool RecordingAccessor::IsValid()
{
    Log("IsValid");
    return fBounds.IsValid();
}

bool RecordingAccessor::CreateBitmap(BRect bounds, color_space space)
{
    Log("CreateBitmap " + RectText(bounds));
    return false;
}

BRect RecordingAccessor::Bounds()
{
    Log("Bounds");
    return fBounds;
}

color_space RecordingAccessor::ColorSpace()
{
    Log("ColorSpace");
    return fSpace;
}

float RecordingAccessor::BytesPerPixel()
{
    Log("BytesPerPixel");
    if (fOwnBytesPerPixel)
        return fBytesPerPixel;
    // The base class asks ColorSpace(), which must not show in the log.
    struct Probe : BitmapAccessor {
        color_space space;
        bool IsValid() override { return true; }
        bool CreateBitmap(BRect, color_space) override { return false; }
        BRect Bounds() override { return BRect(); }
        color_space ColorSpace() override { return space; }
        void* AccessBits(BRect, int32*) override { return nullptr; }
        void BitsNotChanged() override {}
    } probe;
    probe.space = fSpace;
    // The qualified name picks the base class's own calculation; its virtual calls land in probe,
    // which logs nothing.
    return probe.BitmapAccessor::BytesPerPixel();
}

void* RecordingAccessor::AccessBits(BRect area, int32* stride)
{
    Log("AccessBits " + RectText(area));
    // The previous access was not withdrawn, so it is kept as a change before fOpen is
    // overwritten.
    if (fOpenChanged)
        fClosedChanges.push_back(fOpen);
    fOpen = area;
    fOpenChanged = true;
    ++fAccessCount;
    if (stride)
        *stride = fStride;
    // The failing access has already been logged, counted and opened as a change, and its stride
    // filled in.
    if (fAccessCount == fFailAt)
        return nullptr;

    // The two roundings differ below zero: a left of -0.5 floors to -1 and is outside, while a top
    // of -0.5 truncates to zero and passes as row 0.
    const double left = std::floor(double(area.left));
    const double top = std::trunc(double(area.top));
    const double right = std::floor(double(area.right));
    const double bottom = std::trunc(double(area.bottom));
    const bool inside = left >= 0 && top >= 0 && right < fWidth && bottom < fHeight;
    // An inverted area moves nothing, so only its corner must lie inside.
    const bool cornerInside = left >= 0 && top >= 0 && left < fWidth && top < fHeight;
    const bool empty = right < left || bottom < top;
    if (!(inside || (empty && cornerInside))) {
        fOutOfRange = true;
        return fBits.data();
    }
    return Pixel(int32(left), int32(top));
}

void RecordingAccessor::BitsNotChanged()
{
    Log("BitsNotChanged");
    fOpenChanged = false;
}

std::vector<BRect> RecordingAccessor::Changes() const
{
    std::vector<BRect> changes = fClosedChanges;
    if (fOpenChanged)
        changes.push_back(fOpen);
    return changes;
}

std::vector<uint8> RecordingAccessor::Row(int32 y) const
{
    const uint8* row = fBits.data() + size_t(y) * fStride;
    return std::vector<uint8>(row, row + size_t(fWidth) * fPixelBytes);
}

void RecordingAccessor::SetRow(int32 y, const std::vector<uint8>& bytes)
{
    if (bytes.size() != size_t(fWidth) * fPixelBytes)
        throw std::invalid_argument("SetRow: wrong row size");
    std::memcpy(fBits.data() + size_t(y) * fStride, bytes.data(), bytes.size());
}

std::vector<uint8> RecordingAccessor::Pixels() const
{
    std::vector<uint8> all;
    for (int32 y = 0; y < fHeight; ++y) {
        const std::vector<uint8> row = Row(y);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

void RecordingAccessor::SetPixels(const std::vector<uint8>& bytes)
{
    const size_t rowBytes = size_t(fWidth) * fPixelBytes;
    // Checked before the first copy, so a wrong size leaves the bitmap untouched.
    if (bytes.size() != rowBytes * fHeight)
        throw std::invalid_argument("SetPixels: wrong size");
    for (int32 y = 0; y < fHeight; ++y)
        std::memcpy(fBits.data() + size_t(y) * fStride, bytes.data() + y * rowBytes, rowBytes);
}
