#pragma once
// The first image's layout as the TIFF readers see it: size, samples, bits,
// photometric, planes, sample format, orientation, and what of it becomes
// colours and alpha in the bitmap. A plain value read from the handle's
// current directory; any thread.

#include "Picture.h"

#include <tiffio.h>

#include <cstdint>

// The first image's layout, as far as the straight reader cares.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    int colours = 1;          // 1 grey, 3 RGB
    bool alpha = false;       // the sample after the colours is alpha
    bool premultiplied = false;
    PixelKind kind = PixelKind::Grey;
};

TiffLayout ReadTiffLayout(TIFF* tif);
