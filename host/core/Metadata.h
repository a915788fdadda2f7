#pragma once
// A picture file's metadata (PictureMetadata: EXIF, XMP, IPTC, comment,
// resolution, orientation, PNG's colour and text chunks) read from the file
// and put into a file an encoder has just written, in any pair of formats,
// converted where the containers differ (a JPEG's EXIF into a PNG's eXIf
// chunk, XMP into an iTXt chunk, and so on). EXIF, XMP and IPTC are
// understood through exiv2; the few container fields it does not cover
// (JFIF density, PNG chunks) are read and written here.
//
// The encoders never see metadata: their bytes for a picture without any
// stay as they are, and EmbedMetadata works on the finished file. A block
// that cannot be read or written never fails a run: it is left out, and a
// note says so.
//
// Free functions without state of their own; any thread (exiv2's one-time
// set-up is guarded). Reading is in MetadataRead.cpp, writing in
// MetadataWrite.cpp, what both use in MetadataBytes.

#include "Codec.h"
#include "PictureMetadata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The metadata of the picture file whose bytes these are. A block that
// cannot be read is left out with a note in *notes.
PictureMetadata ReadMetadata(const uint8_t* bytes, size_t size, std::vector<std::string>* notes);

// Puts metadata into file, the complete file of format an encoder wrote
// for picture: the EXIF thumbnail is dropped (it shows the old picture),
// dimension and orientation tags follow the picture and
// metadata.orientation, and the picture's colour profile stays. What format cannot hold is named in *lost, once
// per kind of block; a block that cannot be written is left out with a
// note there too. file stays a valid file of format whatever happens.
void EmbedMetadata(std::vector<uint8_t>& file, PictureFormat format, const PictureMetadata& metadata,
                   const Picture& picture, std::vector<std::string>* lost);

// What --strip keeps: the colour (PNG's colour chunks; the ICC profile is
// the picture's) and the resolution. EXIF (the orientation with it), XMP,
// IPTC, the comment and text go.
void StripMetadata(PictureMetadata& metadata);
