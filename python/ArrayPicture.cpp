#include "ArrayPicture.h"

#include <cstring>

namespace {

// Picture byte order for each array channel: colour pictures hold blue,
// green, red (and alpha last).
constexpr int kRgbOrder[4] = {2, 1, 0, 3};

bool Packed(const ArrayView& view)
{
    return view.pixelStride == view.channels && (view.channels == 1 || view.channelStride == 1);
}

}  // namespace

PixelKind KindForChannels(int64_t channels)
{
    switch (channels) {
    case 1: return PixelKind::Grey;
    case 3: return PixelKind::RGB;
    default: return PixelKind::RGBA;
    }
}

void CopyIntoPicture(const ArrayView& from, Picture& to)
{
    const int64_t w = from.width;
    const bool packed = Packed(from);
    for (int64_t y = 0; y < from.height; ++y) {
        const uint8_t* src = from.data + y * from.rowStride;
        uint8_t* dst = to.Row(int32(y));
        if (from.channels == 1) {
            if (packed)
                std::memcpy(dst, src, size_t(w));
            else
                for (int64_t x = 0; x < w; ++x)
                    dst[x] = src[x * from.pixelStride];
        } else if (from.channels == 3 && packed) {
            for (int64_t x = 0; x < w; ++x) {
                dst[3 * x + 0] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x + 0];
            }
        } else if (from.channels == 4 && packed) {
            for (int64_t x = 0; x < w; ++x) {
                dst[4 * x + 0] = src[4 * x + 2];
                dst[4 * x + 1] = src[4 * x + 1];
                dst[4 * x + 2] = src[4 * x + 0];
                dst[4 * x + 3] = src[4 * x + 3];
            }
        } else {
            const int64_t c = from.channels;
            for (int64_t x = 0; x < w; ++x)
                for (int64_t k = 0; k < c; ++k)
                    dst[c * x + kRgbOrder[k]] = src[x * from.pixelStride + k * from.channelStride];
        }
    }
}

void CopyFromPicture(const Picture& from, const ArrayView& to)
{
    const int64_t w = to.width;
    const bool packed = Packed(to);
    for (int64_t y = 0; y < to.height; ++y) {
        const uint8_t* src = from.Row(int32(y));
        uint8_t* dst = to.data + y * to.rowStride;
        if (to.channels == 1) {
            if (packed)
                std::memcpy(dst, src, size_t(w));
            else
                for (int64_t x = 0; x < w; ++x)
                    dst[x * to.pixelStride] = src[x];
        } else if (to.channels == 3 && packed) {
            for (int64_t x = 0; x < w; ++x) {
                dst[3 * x + 0] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x + 0];
            }
        } else if (to.channels == 4 && packed) {
            for (int64_t x = 0; x < w; ++x) {
                dst[4 * x + 0] = src[4 * x + 2];
                dst[4 * x + 1] = src[4 * x + 1];
                dst[4 * x + 2] = src[4 * x + 0];
                dst[4 * x + 3] = src[4 * x + 3];
            }
        } else {
            const int64_t c = to.channels;
            for (int64_t x = 0; x < w; ++x)
                for (int64_t k = 0; k < c; ++k)
                    dst[x * to.pixelStride + k * to.channelStride] = src[c * x + kRgbOrder[k]];
        }
    }
}
