#pragma once
// The picture formats nubrel reads and writes, each declared once as a
// Codec record: what it is called, the name endings it owns, how its first
// bytes are recognised, its reader and writer, and the write options it
// takes with their ranges. Codecs() lists them in the order of Codecs.def;
// everything that names, lists, tells apart, reads or writes formats (the
// messages, the command's options and help, the manual page, the shell
// completion, the window, the Python module, the decode fuzz target) works
// from that list, so that a new format is its codec file and one line in
// Codecs.def. ForeignFormats() is the one list of well-known formats nubrel
// does not read, for a plain refusal.
//
// A new format touches:
//   host/codec/<Format>Codec.cpp  its reader, writer, recogniser and record
//                                 k<Format>Codec (a .h only for callers that
//                                 want its own options, as tests do)
//   host/codec/Codecs.def         one line
//   host/codec/CMakeLists.txt     its source, and its library if it has one
//   fuzz/build.sh                 its library's -l, if it has one
// and, when it was one of ForeignFormats(), that row in Codec.cpp goes. A
// format that takes a write option none takes yet also needs the option:
// WriteOption, a WriteOptions field, and each host's word for it.
//
// The records are constants (constant-initialised, so usable before main);
// every function here is free of state and callable from any thread. The
// decoders and encoders a record points at are independent per call.

#include "ByteSink.h"
#include "DecodeLimits.h"
#include "Picture.h"
#include "PictureMetadata.h"
#include "Result.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class PictureFormat {
#define NUBREL_CODEC(format) format,
#include "Codecs.def"
#undef NUBREL_CODEC
};

// The write options that do something for some formats only. A host
// refuses one given for an output of a format that does not take it.
enum class WriteOption { Quality, Lossless, Compression, PngLevel, Effort };

// The words of the TIFF codec's Compression option are in this order.
enum class TiffCompression { Lzw, Deflate };

// How to write one picture: the format, and every format's options (each
// codec reads the ones it takes). The defaults are the command's.
struct WriteOptions {
    PictureFormat format = PictureFormat::Png;
    int quality = 90;       // JPEG, and lossy WebP
    // Whether quality was asked for: lossless WebP without an effort then
    // takes it as its effort, as it did before there was one.
    bool qualityGiven = false;
    bool lossless = false;  // WebP
    // Time spent for size, 0 fastest: PNG's level (pngLevel when none) and
    // lossless WebP's; none: each format's CodecOption::byDefault.
    std::optional<int> effort;
    TiffCompression tiffCompression = TiffCompression::Lzw;
    int pngLevel = 1;  // PNG compression level (see PngEncodeOptions::level)
    int threads = 0;   // PNG, TIFF and WebP compression threads; 0: the CPUs available
    // Pixels per inch (or centimetre) for a format whose own header holds
    // them where metadata cannot go afterwards (TIFF); 0: none said.
    double xResolution = 0, yResolution = 0;
    bool resolutionPerCentimetre = false;
    // When set and it becomes true, writing stops and nothing is left.
    const std::atomic<bool>* cancel = nullptr;
};

// What a reader gives: the picture, and things the user should hear once
// ("16-bit channels reduced to 8 bits"). The readers leave metadata empty;
// the core's ReadMetadata fills it from the same file.
struct DecodedPicture {
    std::unique_ptr<Picture> picture;
    std::vector<std::string> notes;
    PictureMetadata metadata;
};

// A write option as a format takes it: a whole number's range (a flag's is
// 0..1), or a choice's words in the order of the option's enum, the first
// the default.
struct CodecOption {
    WriteOption option;
    int min = 0;
    int max = 0;
    std::span<const char* const> choices = {};
    // The value the format uses when the option is not given, for options
    // whose default differs by format (Effort).
    int byDefault = 0;
    // Whether it does anything only with the Lossless option.
    bool losslessOnly = false;
};

struct Codec {
    PictureFormat format;
    const char* name;        // "JPEG": what messages call it
    const char* option;      // "jpeg": what --format takes
    const char* extensions;  // "jpg jpeg": name endings, the first the one written
    // Whether a file that starts with these bytes is of this format.
    bool (*looksLike)(const unsigned char* bytes, size_t size);
    // Reads file from its current position; name is what messages call it.
    // file must be seekable. A cancel seen through limits.cancel is a
    // Failure::Cancelled.
    Result<DecodedPicture> (*decode)(FILE* file, const std::string& name, const DecodeLimits& limits);
    // Writes picture to sink with the options of options that it takes
    // (options.threads already resolved to a count); notes receives what
    // the user should hear. A cancel is a Failure::Cancelled. Null for a
    // format nubrel reads but does not write (see Writes).
    Result<void> (*encode)(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                           std::vector<std::string>* notes);
    // The write options it takes.
    std::span<const CodecOption> options;
    // The longest side its encoder takes (what its library allows); a
    // larger picture is refused before the run (CheckPictureFits).
    int64_t mostSide = INT32_MAX;
};

// Each format's record, defined in its codec's file.
#define NUBREL_CODEC(format) extern const Codec k##format##Codec;
#include "Codecs.def"
#undef NUBREL_CODEC

// Every format, in the order of Codecs.def (which is PictureFormat's).
// Some are read only: whatever chooses an output format asks Writes.
std::span<const Codec> Codecs();
inline bool Writes(const Codec& codec)
{
    return codec.encode != nullptr;
}
const Codec& CodecFor(PictureFormat format);
// "jpg", "jpeg": the name endings of codec.extensions, one by one.
std::vector<std::string> ExtensionsOf(const Codec& codec);
// The codec that owns the name ending ext (lower case, no dot); null when
// none does.
const Codec* CodecForExtension(std::string_view ext);
// The format of a file that starts with these bytes; nothing when it is
// none we read.
std::optional<PictureFormat> SniffFormat(const unsigned char* bytes, size_t size);
// "PNG, JPEG, TIFF, WebP, ...": the names of Codecs(), for messages.
std::string FormatNames();
// The same of the formats nubrel writes.
std::string WrittenFormatNames();

// The formats that take option, in the order of Codecs().
std::vector<PictureFormat> FormatsFor(WriteOption option);
bool FormatTakes(PictureFormat format, WriteOption option);
// Whether option does anything for format written so (lossless or not).
bool FormatTakes(PictureFormat format, WriteOption option, bool lossless);
// format's declaration of option; null when it does not take it.
const CodecOption* OptionOf(PictureFormat format, WriteOption option);
// "JPEG, WebP or HEIF": the names of FormatsFor(option), for messages
// ("lossless WebP" where it is losslessOnly).
std::string FormatsForText(WriteOption option);
// The range (or words) of option over every format that takes it.
CodecOption WriteOptionRange(WriteOption option);

// A well-known picture format nubrel neither reads nor writes. A format
// may be known by its bytes and its name ending under different names
// (bytes of Photoshop's say "Photoshop", a .psd name "PSD"); each is a row
// of its own, so that every message keeps its words.
struct ForeignFormat {
    const char* name;        // "BMP"
    const char* extensions;  // "bmp"; empty when it is known by its bytes only
    // Null when it is known by its name ending only.
    bool (*looksLike)(const unsigned char* bytes, size_t size);
};
std::span<const ForeignFormat> ForeignFormats();
// The foreign format these first bytes show ("BMP"); nothing otherwise.
std::optional<std::string> ForeignFormatName(const unsigned char* bytes, size_t size);
// The foreign format that owns the name ending ext (lower case, no dot).
const ForeignFormat* ForeignFormatForExtension(std::string_view ext);

// The one way into the readers: decodes file, positioned at its start, with
// the codec its first bytes show; name is what messages call it. An empty
// or unknown file is EX_DATAERR, naming the format when it is a foreign one.
// file must be seekable (a real file or an fmemopen buffer).
Result<DecodedPicture> DecodeSniffed(FILE* file, const std::string& name, const DecodeLimits& limits);
