/*
 * Moves 8-bit pixels between packed layer rows and a Picture, which holds colour as blue, green,
 * red and widens grey with alpha to four bytes. Layers come in and go out in blocks, a tile's
 * worth to a call, and PackPixels does the conversion on the way out. A preview goes through the
 * same packing one pixel at a time, after the nearest picture pixel is found. No state is kept
 * between calls.
 */
#include "LayerPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

std::optional<PixelKind> KindForChannels(int channels)
{
    switch (channels) {
    case 1: return PixelKind::Grey;
    case 2: return PixelKind::GreyAlpha;
    case 3: return PixelKind::RGB;
    case 4: return PixelKind::RGBA;
    }
    return std::nullopt;
}

int ChannelsOf(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return 1;
    case PixelKind::GreyAlpha: return 2;
    case PixelKind::RGB: return 3;
    case PixelKind::RGBA: return 4;
    }
    return 0;
}

void LayerRowsToPicture(const uint8_t* rows, size_t stride, int32 left, int32 top, int32 width, int32 rowCount,
                        Picture& picture)
{
    const int32 w = width;
    const int bpp = picture.BytesPerPixel();
    for (int32 r = 0; r < rowCount; ++r) {
        // rows begins at the block's own first row, so left and top shift the picture's side
        // alone.
        const uint8_t* in = rows + size_t(r) * stride;
        // The offset counts the picture's bytes, not the layer's: grey with alpha takes 4 here
        // against 2 in the layer.
        uint8_t* out = picture.Row(top + r) + size_t(left) * size_t(bpp);
        switch (picture.Kind()) {
        case PixelKind::Grey:
            std::memcpy(out, in, size_t(w));
            break;
        case PixelKind::GreyAlpha:
            for (int32 x = 0; x < w; ++x) {
                // The layer pixel (120, 200) is stored as 120, 120, 120, 200.
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[2 * x];
                out[4 * x + 3] = in[2 * x + 1];
            }
            break;
        case PixelKind::RGB:
            for (int32 x = 0; x < w; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
            break;
        case PixelKind::RGBA:
            for (int32 x = 0; x < w; ++x) {
                out[4 * x] = in[4 * x + 2];
                out[4 * x + 1] = in[4 * x + 1];
                out[4 * x + 2] = in[4 * x];
                out[4 * x + 3] = in[4 * x + 3];
            }
            break;
        }
    }
}

void PictureToLayerRows(const Picture& picture, int32 left, int32 top, int32 width, int32 rowCount,
                        uint8_t* rows, size_t stride)
{
    const int bpp = picture.BytesPerPixel();
    for (int32 r = 0; r < rowCount; ++r)
        PackPixels(picture.Kind(), picture.Row(top + r) + size_t(left) * size_t(bpp), width, rows + size_t(r) * stride);
}

void ViewToLayerRows(const Picture& picture, const PreviewView& view, uint8_t* rows, size_t stride,
                     const Picture* before, int32 split)
{
    // With nothing to show or pick from, rows is left as it was; the clamps below need an upper
    // bound of at least 0.
    if (view.outWidth <= 0 || view.outHeight <= 0 || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    const int bpp = picture.BytesPerPixel();
    const int channels = ChannelsOf(picture.Kind());
    // The picture's column for each column of the view, clamped to the picture.
    std::vector<int32> columns(size_t(view.outWidth));
    // Adding 0.5 samples the middle of a view column: with left 10, width 4 and outWidth 8,
    // columns 0 and 1 fall at 10.25 and 10.75, so both take picture column 10.
    for (int32 x = 0; x < view.outWidth; ++x)
        columns[size_t(x)] = std::clamp(int32(std::floor(view.left + (x + 0.5) * view.width / view.outWidth)), 0,
                                        picture.Width() - 1);
    std::vector<uint8_t> packed(size_t(channels));
    for (int32 y = 0; y < view.outHeight; ++y) {
        const int32 row = std::clamp(int32(std::floor(view.top + (y + 0.5) * view.height / view.outHeight)), 0,
                                     picture.Height() - 1);
        uint8_t* out = rows + size_t(y) * stride;
        for (int32 x = 0; x < view.outWidth; ++x) {
            // The column offset uses the bytes per pixel of picture, so before has to match it in
            // kind as well as size.
            const Picture& from = before && x < split ? *before : picture;
            PackPixels(from.Kind(), from.Row(row) + size_t(columns[size_t(x)]) * size_t(bpp), 1,
                       out + size_t(x) * size_t(channels));
        }
    }
}
