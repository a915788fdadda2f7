#pragma once
// Picture files as every host meets them: opening a path with one message
// for what is wrong with it, telling the format to write from the name's
// extension, reading a picture from a file or standard input ("-") through
// the codecs (Codec.h: DecodeSniffed tells the format from the first bytes,
// never from the name), writing one to a file (complete or not at all) or
// standard output, and how many CPUs an encoder may spread over.
//
// Free functions without state, and PictureOutput, which owns what it is
// writing; any thread, one thread per object. The FILE handles they return
// are the caller's, closed when the FilePtr goes.

#include "AtomicFile.h"
#include "Codec.h"
#include "Result.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The names hosts use for the codec records of Codec.h.
using PictureFormatInfo = Codec;
inline std::span<const Codec> PictureFormats()
{
    return Codecs();
}
inline const Codec& FormatInfo(PictureFormat format)
{
    return CodecFor(format);
}
// The format --format (or a host's format argument) names: an option or
// any of the extensions, in any case, of a format nubrel writes; nothing
// otherwise.
std::optional<PictureFormat> FormatFromWord(const std::string& word);
// ".png, .jpg, .jpeg, ...": every extension of every format nubrel
// writes, for messages.
std::string ExtensionList();

// The words of --compression (the TIFF codec's), and the compression a
// word names.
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

// The format nubrel writes whose extensions hold the name's (any case);
// nothing otherwise (a read-only format's name included).
std::optional<PictureFormat> FormatFromName(const std::string& path);

// path opened for reading; a missing file, a folder or a refusal is a
// failure (EX_NOINPUT) that names path. The open never waits for a FIFO's
// writer.
Result<FilePtr> OpenPictureFile(const std::string& path);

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
// Decodes the input, reads its metadata (DecodedPicture::metadata; see
// Metadata.h) and closes it (its memory too), whatever the outcome.
Result<DecodedPicture> DecodeInput(PictureInput& input, const DecodeLimits& limits);
// Both in one: path or "-".
Result<DecodedPicture> ReadPicture(const std::string& path, const DecodeLimits& limits);

// Refuses (EX_DATAERR, naming out and both sizes) a picture larger than
// format can hold, so that a run finds out before the work rather than in
// the encoder.
Result<void> CheckPictureFits(PictureFormat format, int64_t width, int64_t height, const std::string& out);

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
    // With metadata (not empty), the encoded file takes it in before it is
    // written (EmbedMetadata); lost receives what the format cannot hold.
    // A cancel seen is a Failure::Cancelled, and nothing is put in place.
    // Call once.
    Result<void> Write(const Picture& picture, const WriteOptions& options, std::vector<std::string>* notes,
                       const PictureMetadata* metadata = nullptr, std::vector<std::string>* lost = nullptr);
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
                          std::vector<std::string>* notes, const PictureMetadata* metadata = nullptr,
                          std::vector<std::string>* lost = nullptr);

// The CPUs this process may run on (taskset and cgroup masks respected);
// at least 1.
int AvailableCpus();
