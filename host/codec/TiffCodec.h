#pragma once
// TIFF reading and writing with libtiff.
//
// Reading: the first image of the file (a note says how many more it
// holds). Grey, grey with alpha, RGB and RGB with alpha at 8 or 16 bits per
// sample, in strips or tiles, contiguous or in planes, are read straight;
// 16-bit samples are reduced to 8 bits as for PNG. CMYK (with alpha or not)
// of the same layouts becomes RGB through CmykToRgb (the file's profile, else
// the plain formula), with a note, and its profile is not kept. Anything else
// libtiff can turn into RGBA (palettes, bilevel, YCbCr, other orientations) goes
// through its RGBA reader and keeps its kind (grey stays grey, alpha
// alpha). Premultiplied alpha is undone. The ICC profile is kept. Every
// error libtiff reports is a failure naming the file and libtiff's words;
// its warnings (unknown tags and the like) are dropped. Nothing of libtiff
// reaches standard error. The size is checked before pixel memory is taken.
//
// Writing: the picture's own kind at 8 bits, LZW or Deflate with the
// horizontal predictor, alpha as unassociated alpha, the ICC profile. LZW
// strips are made by TiffLzw on several threads (the same bytes libtiff's
// codec makes) and written raw, in order; Deflate goes row by row through
// libtiff. The file is built in memory (libtiff seeks back to write the
// directory) and then handed to the sink.
//
// Free functions; each call is independent, any thread.

#include "Codec.h"

#include <atomic>
#include <cstdio>
#include <string>

// name is what messages call the input. file must be seekable.
Result<DecodedPicture> DecodeTiff(FILE* file, const std::string& name, const DecodeLimits& limits);

struct TiffEncodeOptions {
    TiffCompression compression = TiffCompression::Lzw;
    // LZW strips are compressed on this many threads (TiffLzw); the file
    // is the same at any count.
    int threads = 1;
    // LZW through libtiff's own codec, row by row, on one thread: the bytes
    // TiffLzw's strips must equal (for tests and benchmarks).
    bool libtiffLzw = false;
    const std::atomic<bool>* cancel = nullptr;
    double xResolution = 0, yResolution = 0;  // per inch, or per centimetre; 0: none
    bool resolutionPerCentimetre = false;
};

// A cancel (Failure::IsCancelled) means the encoder stopped because cancel was set.
Result<void> EncodeTiff(const Picture& picture, ByteSink& sink, const TiffEncodeOptions& options);

// True for the little- and big-endian TIFF and BigTIFF signatures.
bool LooksLikeTiff(const unsigned char* bytes, size_t size);
