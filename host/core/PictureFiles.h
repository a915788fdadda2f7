#pragma once
// Picture files as every host meets them: opening a path with one message
// for what is wrong with it, telling the format from the first bytes (never
// from the name), telling the format to write from the name's extension,
// reading a picture from a file or standard input ("-"), writing one to a
// file (complete or not at all) or standard output, and how many CPUs an
// encoder may spread over.
//
// Free functions without state, and PictureOutput, which owns what it is
// writing; any thread, one thread per object. The FILE handles they return
// are the caller's, closed when the FilePtr goes.

#include "AtomicFile.h"
#include "DecodeLimits.h"
#include "PngCodec.h"
#include "Result.h"
#include "TiffCodec.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class PictureFormat { Png, Jpeg, Tiff, Webp };

// The one list of the formats nubrel reads and writes, in the order
// messages name them. Options, names, messages and help are built from it.
struct PictureFormatInfo {
    PictureFormat format;
    const char* name;        // "JPEG": what messages call it
    const char* option;      // "jpeg": what --format takes
    const char* extensions;  // "jpg jpeg": name endings, the first the one written
};
std::span<const PictureFormatInfo> PictureFormats();
const PictureFormatInfo& FormatInfo(PictureFormat format);
// "PNG, JPEG, TIFF, WebP": the names of PictureFormats(), for messages.
std::string FormatNames();
// The format --format (or a host's format argument) names: an option or
// any of the extensions, in any case; nothing otherwise.
std::optional<PictureFormat> FormatFromWord(const std::string& word);

// The write options that do something for some formats only. A host
// refuses one given for an output of another format.
enum class WriteOption { Quality, Lossless, Compression, PngLevel };
std::span<const PictureFormat> FormatsFor(WriteOption option);
bool FormatTakes(PictureFormat format, WriteOption option);
// "JPEG or WebP": the names of FormatsFor(option), for messages.
std::string FormatsForText(WriteOption option);
// The words of --compression, and the compression a word names.
std::span<const char* const> TiffCompressionNames();
std::optional<TiffCompression> TiffCompressionFromName(const std::string& word);

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The part of the last path component after its last dot, lower-cased;
// empty when there is none.
std::string LowerExtension(const std::string& path);

// The format whose extensions hold the name's (any case); nothing otherwise.
std::optional<PictureFormat> FormatFromName(const std::string& path);

// The format of a file that starts with these bytes; nothing when it is
// none we read. ForeignFormatName names a few we do not read ("GIF").
std::optional<PictureFormat> SniffFormat(const unsigned char* bytes, size_t size);
std::optional<std::string> ForeignFormatName(const unsigned char* bytes, size_t size);

// path opened for reading; a missing file, a folder or a refusal is a
// failure (EX_NOINPUT) that names path. The open never waits for a FIFO's
// writer.
Result<FilePtr> OpenPictureFile(const std::string& path);

// Decodes file, positioned at its start, in the format its first bytes
// show; name is what messages call it. An empty or unknown file is
// EX_DATAERR, naming the format when it is a known one we do not read. file
// must be seekable (a real file or an fmemopen buffer). A cancel seen
// through limits.cancel gives a failure with exit code 0 (IsCancelled).
Result<DecodedPicture> DecodeSniffed(FILE* file, const std::string& name, const DecodeLimits& limits);

// The last path component: "b.png" for "a/b.png".
std::string BaseName(const std::string& path);

// A picture to read: a path, or "-" for standard input, which is read whole
// into memory first, since telling the format needs to look ahead.
struct PictureInput {
    FilePtr file;
    std::vector<char> memory;  // backs file for standard input
    std::string name;          // what messages call it: the path or "standard input"
};

// Failures name the input: EX_NOINPUT (see OpenPictureFile), EX_IOERR, or
// EX_DATAERR for an empty standard input.
Result<PictureInput> OpenPictureInput(const std::string& path);
// Decodes the input and closes it (its memory too), whatever the outcome.
Result<DecodedPicture> DecodeInput(PictureInput& input, const DecodeLimits& limits);
// Both in one: path or "-".
Result<DecodedPicture> ReadPicture(const std::string& path, const DecodeLimits& limits);

// Refuses (EX_DATAERR, naming out and both sizes) a picture larger than
// format can hold, so that a run finds out before the work rather than in
// the encoder.
Result<void> CheckPictureFits(PictureFormat format, int64_t width, int64_t height, const std::string& out);

struct WriteOptions {
    PictureFormat format = PictureFormat::Png;
    int quality = 90;   // JPEG, and lossy WebP
    bool lossless = false;  // WebP
    TiffCompression tiffCompression = TiffCompression::Lzw;
    int pngLevel = 1;   // PNG compression level (see PngEncodeOptions::level)
    int threads = 0;    // PNG compression threads; 0: AvailableCpus()
    // When set and it becomes true, writing stops and nothing is left.
    const std::atomic<bool>* cancel = nullptr;
};

// Where a picture goes: a path, through an AtomicFile made at once (so that
// a folder that cannot be written to fails before any work; a character
// device or FIFO is written straight into), or "-" for standard output.
// Moving it moves the temporary file; dropping it without a successful
// Write removes the temporary file.
class PictureOutput {
public:
    static Result<PictureOutput> Create(const std::string& path,
                                        AtomicFile::Devices devices = AtomicFile::Devices::WriteInto);

    // The path, or "standard output".
    const std::string& Name() const { return fName; }

    // Encodes picture in options.format and, for a file, puts it in place.
    // notes receives what the user should hear (JPEG has no alpha channel).
    // A cancel seen gives a failure with exit code 0, and nothing is put in
    // place. Call once.
    Result<void> Write(const Picture& picture, const WriteOptions& options, std::vector<std::string>* notes);
    // Removes the temporary file now.
    void Discard();

private:
    PictureOutput(std::optional<AtomicFile> file, std::string name);

    std::optional<AtomicFile> fFile;  // empty for standard output
    std::string fName;
};

// A whole write to path (not "-") in one call: PictureOutput::Create, then
// Write. For callers that must not wait on a FIFO (the window): a device or
// FIFO is refused, never replaced.
Result<void> WritePicture(const Picture& picture, const std::string& path, const WriteOptions& options,
                          std::vector<std::string>* notes);

// The CPUs this process may run on (taskset and cgroup masks respected);
// at least 1.
int AvailableCpus();
