#pragma once
// LayerPixels: a GIMP layer's 8-bit pixels, as GIMP hands them out (one to
// four channels: Y', Y'A, R'G'B', R'G'B'A, in that order, rows packed), to
// and from a Picture in the layout that the command line decodes files
// into, so that the add-on sees the same bytes in both hosts.
//
// Grey with alpha becomes B_RGBA32 with three equal colour bytes (the effect
// moves all three alike) and comes back from the first of them; colour is
// held blue, green, red as the platform bitmaps want it.
//
// Free functions on caller-owned memory; any thread.

#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The picture kind for a layer with this many channels (1 to 4).
std::optional<PixelKind> KindForChannels(int channels);
int ChannelsOf(PixelKind kind);

// The block (left, top, width, rowCount) of the picture from packed layer
// rows (stride bytes apart).
void LayerRowsToPicture(const uint8_t* rows, size_t stride, int32 left, int32 top, int32 width, int32 rowCount,
                        Picture& picture);

// The block (left, top, width, rowCount) of the picture into packed layer rows.
void PictureToLayerRows(const Picture& picture, int32 left, int32 top, int32 width, int32 rowCount,
                        uint8_t* rows, size_t stride);

// A view of the picture for a preview: the area of the picture from (left,
// top), width x height pixels (fractions allowed: a zoomed view), scaled to
// outWidth x outHeight packed layer rows, nearest pixel. With before given
// (a picture of the same size), the columns left of split come from it: a
// before/after view.
struct PreviewView {
    double left = 0, top = 0, width = 0, height = 0;
    int32 outWidth = 0, outHeight = 0;
};
void ViewToLayerRows(const Picture& picture, const PreviewView& view, uint8_t* rows, size_t stride,
                     const Picture* before = nullptr, int32 split = 0);
