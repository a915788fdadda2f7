#include "ArrayPicture.h"

#include "PictureFiles.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Picture byte order for each array channel: colour pictures hold blue,
// green, red (and alpha last).
constexpr int kRgbOrder[4] = {2, 1, 0, 3};


// One packed row of w pixels with red and blue traded (alpha, the fourth
// byte, kept): RGB(A) arrays to the pictures' BGR(A) and back alike.
template <int Channels>
void SwapRedAndBlue(const uint8_t* src, uint8_t* dst, int64_t w)
{
    for (int64_t x = 0; x < w; ++x) {
        dst[Channels * x + 0] = src[Channels * x + 2];
        dst[Channels * x + 1] = src[Channels * x + 1];
        dst[Channels * x + 2] = src[Channels * x + 0];
        if constexpr (Channels == 4)
            dst[Channels * x + 3] = src[Channels * x + 3];
    }
}

void CopyRowsIn(const ArrayView& from, Picture& to, ChannelOrder order, int64_t firstRow, int64_t endRow)
{
    const int64_t w = from.width;
    const bool packed = PackedPixels(from);
    for (int64_t y = firstRow; y < endRow; ++y) {
        const uint8_t* src = from.data + y * from.rowStride;
        uint8_t* dst = to.Row(int32(y));
        if (order == ChannelOrder::Array) {
            std::memcpy(dst, src, size_t(w * from.channels));
        } else if (from.channels == 1) {
            if (packed)
                std::memcpy(dst, src, size_t(w));
            else
                for (int64_t x = 0; x < w; ++x)
                    dst[x] = src[x * from.pixelStride];
        } else if (from.channels == 3 && packed) {
            SwapRedAndBlue<3>(src, dst, w);
        } else if (from.channels == 4 && packed) {
            SwapRedAndBlue<4>(src, dst, w);
        } else {
            const int64_t c = from.channels;
            for (int64_t x = 0; x < w; ++x)
                for (int64_t k = 0; k < c; ++k)
                    dst[c * x + kRgbOrder[k]] = src[x * from.pixelStride + k * from.channelStride];
        }
    }
}

void CopyRowsOut(const Picture& from, const ArrayView& to, ChannelOrder order, int64_t firstRow, int64_t endRow)
{
    const int64_t w = to.width;
    const bool packed = PackedPixels(to);
    for (int64_t y = firstRow; y < endRow; ++y) {
        const uint8_t* src = from.Row(int32(y));
        uint8_t* dst = to.data + y * to.rowStride;
        if (order == ChannelOrder::Array) {
            std::memcpy(dst, src, size_t(w * to.channels));
        } else if (to.channels == 1) {
            if (packed)
                std::memcpy(dst, src, size_t(w));
            else
                for (int64_t x = 0; x < w; ++x)
                    dst[x * to.pixelStride] = src[x];
        } else if (to.channels == 3 && packed) {
            SwapRedAndBlue<3>(src, dst, w);
        } else if (to.channels == 4 && packed) {
            SwapRedAndBlue<4>(src, dst, w);
        } else {
            const int64_t c = to.channels;
            for (int64_t x = 0; x < w; ++x)
                for (int64_t k = 0; k < c; ++k)
                    dst[x * to.pixelStride + k * to.channelStride] = src[c * x + kRgbOrder[k]];
        }
    }
}

// Large pictures are copied in bands on a few threads: one thread alone
// does not reach the memory's bandwidth, and the copy is most of what the
// module adds to the effect's own time.
template <typename CopyRows>
void InBands(int64_t height, int64_t rowBytes, CopyRows copyRows)
{
    constexpr int64_t kBytesPerBand = 4 << 20;
    // The processors this process may run on: more threads only take turns.
    const int64_t cpus = std::max(1, AvailableCpus());
    const int64_t bands = std::clamp<int64_t>(height * rowBytes / kBytesPerBand, 1, std::min<int64_t>(cpus, 4));
    if (bands == 1) {
        copyRows(0, height);
        return;
    }
    std::vector<std::thread> helpers;
    const int64_t rows = (height + bands - 1) / bands;
    try {
        for (int64_t b = 1; b < bands; ++b)
            helpers.emplace_back(copyRows, std::min(height, b * rows), std::min(height, (b + 1) * rows));
    } catch (const std::system_error&) {
        // No more threads: the rest is copied here.
        const int64_t started = int64_t(helpers.size()) + 1;
        copyRows(std::min(height, started * rows), height);
    }
    copyRows(0, std::min(height, rows));
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace

bool PackedPixels(const ArrayView& view)
{
    return view.pixelStride == view.channels && (view.channels == 1 || view.channelStride == 1);
}

PixelKind KindForChannels(int64_t channels)
{
    switch (channels) {
    case 1: return PixelKind::Grey;
    case 3: return PixelKind::RGB;
    default: return PixelKind::RGBA;
    }
}

void CopyIntoPicture(const ArrayView& from, Picture& to, ChannelOrder order)
{
    InBands(from.height, from.width * from.channels,
            [&](int64_t first, int64_t end) { CopyRowsIn(from, to, order, first, end); });
}

void CopyFromPicture(const Picture& from, const ArrayView& to, ChannelOrder order)
{
    InBands(to.height, to.width * to.channels,
            [&](int64_t first, int64_t end) { CopyRowsOut(from, to, order, first, end); });
}
