#pragma once
// JPEG XL reading and writing with libjxl.
//
// Reading: grey or colour, with or without alpha, as the file's own colour
// space gives it (its orientation applied); more than 8 bits per channel
// are reduced to 8 by rounding, with a note; of an animation, the first
// frame, with a note saying how many there are. The colour profile of the
// pixels is kept unless it is plain sRGB. The file is read into memory
// whole; the size is checked before pixel memory is taken. A damaged or cut
// file is a failure naming the file. (Debian's libjxl 0.7 is built to print
// a trace line of its own to standard error for some damaged files; a cut
// one is told apart without it, since the input is never closed.)
//
// Writing: the picture's own kind at 8 bits, lossy at a distance from the
// quality (90 gives libjxl's default, distance 1) or lossless (modular,
// the pixels come back exactly), with the ICC profile (one libjxl cannot
// parse is left out, with a note).
//
// Free functions; each call is independent, any thread (libjxl's own
// worker threads live for one call).

#include "Codec.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

Result<DecodedPicture> DecodeJpegXl(FILE* file, const std::string& name, const DecodeLimits& limits);

struct JpegXlEncodeOptions {
    int quality = 90;  // 1..100, when not lossless
    bool lossless = false;
    const std::atomic<bool>* cancel = nullptr;
};

// A cancel (Failure::IsCancelled) means the encoder stopped because cancel was set.
Result<void> EncodeJpegXl(const Picture& picture, ByteSink& sink, const JpegXlEncodeOptions& options,
                          std::vector<std::string>* notes);

// The bare codestream's signature, or the container's first box.
bool LooksLikeJpegXl(const unsigned char* bytes, size_t size);
