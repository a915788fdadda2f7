#pragma once
// ArrayPicture: moving pixels between a numpy array and a Picture, the
// host's bitmap. The array is uint8 of shape (H, W), (H, W, 1), (H, W, 3) or
// (H, W, 4) with any strides (in bytes, possibly negative); grey, RGB and
// RGBA become the picture kinds the codecs make from files (grey, RGB held
// as blue-green-red, RGBA as blue-green-red-alpha), so a run sees exactly
// the bytes it would see for the same picture read from a file.
//
// The effect treats the colour bytes of a pixel alike (one offset for all of
// them; whole pixels moved), so a picture may also hold a packed array's
// bytes in the array's own order (ChannelOrder::Array): the result is the
// same once it goes back in that order, and both copies are plain ones.
//
// Plain functions over borrowed memory: they need no GIL, but the caller
// keeps the array alive and unresized while they run.

#include "Picture.h"

#include <cstddef>
#include <cstdint>

struct ArrayView {
    uint8_t* data = nullptr;  // the first pixel's first byte
    int64_t height = 0, width = 0, channels = 1;
    ptrdiff_t rowStride = 0, pixelStride = 0, channelStride = 0;  // bytes
};

// The picture kind for a channel count of 1, 3 or 4.
PixelKind KindForChannels(int64_t channels);

enum class ChannelOrder { Picture, Array };

// Whether each pixel's channels lie side by side, in order (rows may lie
// anywhere): what ChannelOrder::Array needs on both sides.
bool PackedPixels(const ArrayView& view);

void CopyIntoPicture(const ArrayView& from, Picture& to, ChannelOrder order = ChannelOrder::Picture);
void CopyFromPicture(const Picture& from, const ArrayView& to, ChannelOrder order = ChannelOrder::Picture);
