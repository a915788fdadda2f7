#pragma once
// WebP reading and writing with libwebp (and its demux and mux parts for
// the ICC profile and animations).
//
// Reading: lossy and lossless files, with or without alpha, straight into
// the bitmap in its own byte order; of an animation, the first frame (a
// note says how many more there are). WebP has no grey mode, so a file
// whose every pixel is grey is read as a grey picture (with alpha when it
// has alpha), and grey stays grey through WebP. The ICC profile is kept.
// The whole file is read into memory first; the size is checked against
// the limits before pixel memory is taken. A damaged or truncated file is
// a failure naming the file and libwebp's reason.
//
// Writing: lossy at the given quality, or lossless at an effort (0..9),
// alpha kept, the colours under transparent pixels kept as
// they are, the ICC profile as an ICCP chunk. WebP holds at most
// 16383 x 16383 pixels; a larger picture is refused.
//
// Free functions; each call is independent, any thread.

#include "Codec.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

// name is what messages call the input; file is read from its current
// position.
Result<DecodedPicture> DecodeWebp(FILE* file, const std::string& name, const DecodeLimits& limits);

// Lossless effort when none is given: the fastest. Each step up costs
// at least three times its time for some 5 % of the size on grainy pictures.
constexpr int kWebpDefaultEffort = 0;

struct WebpEncodeOptions {
    int quality = 90;  // 0..100
    bool lossless = false;
    // Lossless: 0 fastest .. 9 smallest, libwebp's lossless presets; none:
    // kWebpDefaultEffort. With qualityAsEffort (and no effort) quality is
    // the effort spent at libwebp's default method instead, as lossless
    // writing was before it had an effort.
    std::optional<int> effort;
    bool qualityAsEffort = false;
    int threads = 1;  // more than one lets libwebp use a second thread
    const std::atomic<bool>* cancel = nullptr;
};

// A cancel (Failure::IsCancelled) means the encoder stopped because cancel was set.
Result<void> EncodeWebp(const Picture& picture, ByteSink& sink, const WebpEncodeOptions& options);

// True for a RIFF file of form WEBP.
bool LooksLikeWebp(const unsigned char* bytes, size_t size);
