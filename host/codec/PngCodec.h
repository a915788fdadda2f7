#pragma once
// PNG reading (libspng) and writing (our own encoder over ParallelDeflate).
//
// Reading: grey, grey with alpha, palette, RGB and RGBA at any bit depth,
// interlaced or not; 16-bit channels are reduced to 8 bits; a tRNS chunk
// turns into an alpha channel; an animated PNG gives its default image (the
// one of IDAT), with a note saying how many frames it has. Damaged data of any kind is an error, never a
// warning: a bad CRC in any chunk up to and including IEND, a bad zlib
// checksum, a file cut before IEND, image data longer or shorter than the
// header's rows, a palette index past the palette's end. The message names
// the cause (and the chunk). The size is checked against the limits before
// pixel memory is taken; a cancel (limits.cancel) stops between rows.
//
// There are two readings. The sequential one (PngDecodeSequential.cpp, with
// the checks of PngStreamChecker and ZlibVerifier) reads any PNG through
// libspng, from a file or a pipe, in bounded memory. The whole-file one
// (PngDecodeWhole.cpp) reads a regular file of the common kind at once (into
// the picture's own pixel memory when it fits there), inflates its image
// data in one piece with libdeflate (the fresh pages taken on a thread
// beside it when the process may use several CPUs) and unfilters the rows
// itself, in well under twice the time of the inflate alone. It judges
// nothing itself: whatever it does not handle, or finds fault with, it
// leaves to the sequential one with a PngFallback saying why, so that every
// verdict and message is that one's.
//
// Writing (PngEncode.cpp): the picture's own kind (grey, grey with alpha,
// RGB, RGBA), 8 bits, an adaptive filter per row, the colour profile as
// iCCP. Bands of rows are filtered and compressed on several threads into
// one zlib stream.
//
// Free functions; each call is independent, any thread. kPngCodec (Codec.h)
// is this format's record.

#include "Codec.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

// Why the whole-file reading left a file to the sequential reading.
enum class PngFallback {
    None,          // it did not: the file was read whole
    NotAFile,      // not a regular file with bytes left (a pipe, memory)
    TooLong,       // much longer than its rows could need (long text, junk after IEND)
    Header,        // not 8-bit grey, RGB or RGBA without interlacing
    RowsTooLarge,  // more rows than ZlibVerifier::WholeSuits
    CannotRead,    // the file could not be read (or positioned) whole
    Chunks,        // a chunk cut short, out of place or with a wrong checksum; IDAT in two runs
    Transparency,  // a PLTE or tRNS chunk
    TooLarge,      // over the decode limits
    OtherChunks,   // libspng refuses a chunk other than the image data
    OutOfMemory,
    ImageData,     // the image data does not inflate, exactly, to the header's rows
    RowFilter,     // a row's filter type is unknown
    Cancelled,     // limits.cancel was seen
};
// "a palette or transparency chunk": for benchmarks and verbose output.
const char* PngFallbackText(PngFallback fallback);

// name is what messages call the input. The file is read from its current
// position: whole when it is a regular file the whole-file reading takes,
// else sequentially. fallback, when given, receives why the whole-file
// reading did not read it (PngFallback::None when it did).
Result<DecodedPicture> DecodePng(FILE* file, const std::string& name, const DecodeLimits& limits,
                                 PngFallback* fallback = nullptr);
Result<DecodedPicture> DecodePngSequential(FILE* file, const std::string& name, const DecodeLimits& limits);

// The whole-file reading alone, over the file's bytes in memory: the
// picture, or why it leaves the file to the sequential reading.
struct PngWholeReading {
    std::optional<DecodedPicture> decoded;
    PngFallback fallback = PngFallback::None;  // when decoded is empty
};
PngWholeReading DecodePngWhole(const uint8_t* bytes, size_t size, const std::string& name,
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
