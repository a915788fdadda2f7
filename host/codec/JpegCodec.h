#pragma once
// JPEG reading and writing with libjpeg-turbo's classic API.
//
// Reading: grey and colour (YCbCr or RGB) files, baseline or progressive,
// straight into the bitmap in its own byte order. CMYK and YCCK files become
// RGB through CmykToRgb (their own profile, Adobe's inverted samples
// recognised by the Adobe marker), with a note; their profile is not kept. Every warning the library raises about the data (a premature end,
// corrupt entropy data, extraneous bytes) is an error; progressive files with
// more scans than the limit are refused; the size is checked against the
// limit before pixel memory is taken. An APP2 colour profile is kept.
//
// Writing: grey pictures as grey, everything else as colour (an alpha channel
// cannot be stored; the caller says so), at the given quality, with the
// colour profile.
//
// Free functions; each call is independent, any thread. The library's error
// jumps never cross C++ frames: the code between setjmp and longjmp holds no
// object with a destructor.

#include "Codec.h"

#include <atomic>
#include <cstdio>
#include <string>

Result<DecodedPicture> DecodeJpeg(FILE* file, const std::string& name, const DecodeLimits& limits);

struct JpegEncodeOptions {
    int quality = 90;
    const std::atomic<bool>* cancel = nullptr;
};

// A cancel (Failure::IsCancelled) means the encoder stopped because cancel was set.
Result<void> EncodeJpeg(const Picture& picture, ByteSink& sink, const JpegEncodeOptions& options);

bool LooksLikeJpeg(const unsigned char* bytes, size_t size);
