/*
 * Reads the tags of the handle's current directory into a TiffLayout, then derives the colour
 * count, the presence of alpha and the bitmap's kind from them.
 */
#include "TiffLayout.h"

TiffLayout ReadTiffLayout(TIFF* tif)
{
    TiffLayout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    // A missing photometric is guessed from the sample count, which must therefore be read first.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    l.colours = grey ? 1 : l.photometric == PHOTOMETRIC_PALETTE ? 1 : l.photometric == PHOTOMETRIC_SEPARATED ? 4 : 3;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra) {
        // An unspecified extra sample right after the colours is taken as
        // plain alpha, as most writers that leave it unspecified mean it.
        l.alpha = true;
        l.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // Alpha needs a sample beyond the colours: RGB with 3 samples loses it, with 4 keeps it.
    if (l.alpha && l.samples <= l.colours)
        l.alpha = false;
    // Separated and palette images count 4 and 1 colours, yet their kind is RGB.
    l.kind = grey ? (l.alpha ? PixelKind::GreyAlpha : PixelKind::Grey) : (l.alpha ? PixelKind::RGBA : PixelKind::RGB);
    return l;
}
