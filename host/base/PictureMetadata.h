#pragma once
// PictureMetadata: what a picture file says about its picture besides the
// pixels and the colour profile (which Picture holds), as raw blocks, so
// that it can go from one file to another of any format: the EXIF block
// (TIFF-structured, without JPEG's "Exif\0\0"), the XMP packet, the IPTC
// datasets, a comment, the resolution, the orientation the EXIF block (or a
// TIFF's own tag) gives, and what only PNG holds (its colour chunks and its
// plain text chunks, kept whole).
//
// A plain value; the core (Metadata.h) fills it from a file and puts it into
// an encoded one. Which thread: whoever holds it.

#include <cstdint>
#include <string>
#include <vector>

struct PictureMetadata {
    // A PNG chunk kept as it stood: four letters and its data.
    struct PngChunk {
        std::string type;
        std::vector<uint8_t> data;
    };
    enum class ResolutionUnit { None, Inch, Centimetre };

    std::vector<uint8_t> exif;
    std::string xmp;
    std::vector<uint8_t> iptc;
    std::string comment;
    bool hasComment = false;
    // Pixels per unit; 0 when the file gives none.
    double xResolution = 0, yResolution = 0;
    ResolutionUnit resolutionUnit = ResolutionUnit::None;
    // 1..8 as EXIF counts: how the stored pixels are turned for display.
    int orientation = 1;
    std::vector<PngChunk> pngColour;  // gAMA, cHRM, sRGB, cICP
    std::vector<PngChunk> pngText;    // tEXt, zTXt, iTXt other than the blocks above

    bool HasResolution() const { return xResolution > 0 && yResolution > 0; }
    bool Empty() const
    {
        return exif.empty() && xmp.empty() && iptc.empty() && !hasComment && !HasResolution() && orientation == 1 &&
               pngColour.empty() && pngText.empty();
    }
};
