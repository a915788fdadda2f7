#pragma once
// PNG reading (libspng) and writing (our own encoder over ParallelDeflate).
//
// Reading: grey, grey with alpha, palette, RGB and RGBA at any bit depth,
// interlaced or not; 16-bit channels are reduced to 8 bits; a tRNS chunk
// turns into an alpha channel. Damaged data of any kind is an error, never a
// warning: a bad CRC in any chunk up to and including IEND, a bad zlib
// checksum, a file cut before IEND, image data longer or shorter than the
// header's rows, a palette index past the palette's end. The message names
// the cause (and the chunk). The size is checked against the limits before
// pixel memory is taken; a cancel (limits.cancel) stops between rows.
//
// Writing: the picture's own kind (grey, grey with alpha, RGB, RGBA), 8 bits,
// an adaptive filter per row, the colour profile as iCCP. Bands of rows are
// filtered and compressed on several threads into one zlib stream.
//
// Free functions; each call is independent, any thread.

#include "ByteSink.h"
#include "DecodeLimits.h"
#include "Picture.h"
#include "Result.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DecodedPicture {
    std::unique_ptr<Picture> picture;
    // Things the user should hear once ("16-bit channels reduced to 8 bits").
    std::vector<std::string> notes;
};

// name is what messages call the input. The file is read from its current
// position. A regular file of the common kind (8-bit grey, RGB or RGBA, not
// interlaced, no transparency chunk) is read whole at once, its image data
// inflated in one piece and its rows unfiltered here; every other file, a
// pipe, and any file that this quick reading finds fault with, is read
// sequentially through libspng as DecodePngSequential does, so that every
// verdict and message is that path's.
Result<DecodedPicture> DecodePng(FILE* file, const std::string& name, const DecodeLimits& limits);
Result<DecodedPicture> DecodePngSequential(FILE* file, const std::string& name, const DecodeLimits& limits);
// The whole-file reading alone, over the file's bytes in memory: nothing
// when it leaves the file to the sequential reading.
std::optional<DecodedPicture> DecodePngWhole(const uint8_t* bytes, size_t size, const std::string& name,
                                             const DecodeLimits& limits);

struct PngEncodeOptions {
    // 1: FastDeflate (runs and Huffman codes only, made for grainy
    // pictures); 0 and 2..9: zlib's deflate at that level.
    int level = 1;
    int strategy = 0;       // zlib strategy
    int threads = 1;
    size_t bandBytes = 256 * 1024;  // uncompressed bytes per band, about
    int filter = -1;        // -1: adaptive per row; 0..4: that filter for every row
    const std::atomic<bool>* cancel = nullptr;
};

// A cancel (Failure::IsCancelled) means the encoder stopped because cancel was set.
Result<void> EncodePng(const Picture& picture, ByteSink& sink, const PngEncodeOptions& options);

// True when the bytes start with the PNG signature.
bool LooksLikePng(const unsigned char* bytes, size_t size);
