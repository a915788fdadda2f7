/*
 * Carries pictures between paths or standard streams and the codecs. Reading opens a stream,
 * decodes it, then takes the metadata from the same bytes. Writing encodes straight to the output
 * when there is no metadata; otherwise it encodes into memory, embeds the metadata there and sends
 * the result on. An output file is committed only after every step succeeded, and is discarded
 * otherwise. The path "-" stands for standard input or standard output.
 */
#include "PictureFiles.h"

#include "ByteSink.h"
#include "Metadata.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The extension comes without its dot. A dot before the last slash belongs to a folder, so "a.b/c"
// gives an empty string, while "a.b/c.PNG" gives "png".
std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::optional<PictureFormat> FormatFromWord(const std::string& word)
{
    std::string lower = word;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A codec's own option word wins; only then is the word tried as an extension, by putting a
    // dot before it. Words that contain a dot are refused below, since "photo.png" would otherwise
    // pass as "png".
    for (const Codec& codec : Codecs())
        if (lower == codec.option && Writes(codec))
            return codec.format;
    return lower.empty() || lower.find('.') != std::string::npos ? std::nullopt : FormatFromName("." + lower);
}

std::string ExtensionList()
{
    std::string list;
    for (const Codec& codec : Codecs())
        if (Writes(codec))
            for (const std::string& extension : ExtensionsOf(codec))
                list += (list.empty() ? "." : ", .") + extension;
    return list;
}

std::span<const char* const> TiffCompressionNames()
{
    return WriteOptionRange(WriteOption::Compression).choices;
}

std::optional<TiffCompression> TiffCompressionFromName(const std::string& word)
{
    const std::span<const char* const> names = TiffCompressionNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (word == names[i])
            return TiffCompression(i);
    return std::nullopt;
}

std::optional<PictureFormat> FormatFromName(const std::string& path)
{
    const Codec* codec = CodecForExtension(LowerExtension(path));
    return codec && Writes(*codec) ? std::optional<PictureFormat>(codec->format) : std::nullopt;
}

Result<FilePtr> OpenPictureFile(const std::string& path)
{
    // stat first: fopen succeeds on a folder, and the read would fail later
    // with a less helpful message.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return Fail(EX_NOINPUT, path + ": is a folder, not a picture");
    // O_NONBLOCK only for the open, which for a FIFO would otherwise wait
    // for a writer, perhaps forever. Reads block as usual: a FIFO without
    // a writer reads as empty, one with a writer until it lets go.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FilePtr file(::fdopen(fd, "rb"));
    // fdopen takes over the descriptor only when it succeeds, so on failure it has to be closed
    // here.
    if (!file) {
        ::close(fd);
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    }
    return file;
}

int AvailableCpus()
{
    cpu_set_t set;
    // The affinity mask counts the processors this process may run on, which can be fewer than are
    // online. The online count is the fallback, and a result of -1 from sysconf still gives 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

Result<PictureInput> ReadStandardInput()
{
    PictureInput input;
    input.name = "standard input";
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            // A signal that interrupts the read is no error; the read is simply tried again.
            if (errno == EINTR)
                continue;
            return Fail(EX_IOERR, "standard input: cannot read: " + std::string(std::strerror(errno)));
        }
        if (n == 0)
            break;
        input.memory.insert(input.memory.end(), buffer, buffer + n);
    }
    if (input.memory.empty())
        return Fail(EX_DATAERR, "standard input: no data");
    // The stream reads input.memory's own buffer, not a copy, so that buffer must neither change
    // size nor go away while the stream is open.
    input.file.reset(fmemopen(input.memory.data(), input.memory.size(), "rb"));
    if (!input.file)
        return Fail(EX_OSERR, "standard input: cannot buffer: " + std::string(std::strerror(errno)));
    return input;
}

}  // namespace

Result<PictureInput> OpenPictureInput(const std::string& path)
{
    if (path == "-")
        return ReadStandardInput();
    Result<FilePtr> file = OpenPictureFile(path);
    if (!file)
        return file.failure();
    PictureInput input;
    input.name = path;
    input.file = std::move(*file);
    return input;
}

namespace {

// The metadata of the file the picture came from: standard input's bytes,
// or a regular file mapped (exiv2 reads only the parts it wants).
void ReadInputMetadata(PictureInput& input, DecodedPicture& decoded)
{
    // Bytes in memory mean standard input, because ReadStandardInput refuses empty data and files
    // leave memory empty.
    if (!input.memory.empty()) {
        decoded.metadata = ReadMetadata(reinterpret_cast<const uint8_t*>(input.memory.data()), input.memory.size(),
                                        &decoded.notes);
        return;
    }
    const int fd = ::fileno(input.file.get());
    struct stat st{};
    // A pipe cannot be mapped, and a length of zero makes mmap fail. In these cases the picture
    // simply goes on without metadata read from its file; decoding still counts as a success.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return;
    void* mapped = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return;
    decoded.metadata = ReadMetadata(static_cast<const uint8_t*>(mapped), size_t(st.st_size), &decoded.notes);
    ::munmap(mapped, size_t(st.st_size));
}

}  // namespace

Result<DecodedPicture> DecodeInput(PictureInput& input, const DecodeLimits& limits)
{
    Result<DecodedPicture> decoded = DecodeSniffed(input.file.get(), input.name, limits);
    if (decoded)
        ReadInputMetadata(input, *decoded);
    // The stream is closed before the memory it may be reading is released. Both go even when
    // decoding failed, so an input can be decoded once only.
    input.file.reset();
    input.memory = {};
    return decoded;
}

Result<DecodedPicture> ReadPicture(const std::string& path, const DecodeLimits& limits)
{
    Result<PictureInput> input = OpenPictureInput(path);
    if (!input)
        return input.failure();
    return DecodeInput(*input, limits);
}

Result<void> CheckPictureFits(PictureFormat format, int64_t width, int64_t height, const std::string& out)
{
    const Codec& codec = CodecFor(format);
    // Each side is held to the limit by itself, not the area: with a limit of 1000, 1000 x 1000
    // passes and 1001 x 1 fails.
    if (width <= codec.mostSide && height <= codec.mostSide)
        return Ok();
    const std::string most = std::to_string(codec.mostSide);
    return Fail(EX_DATAERR, out + ": picture is " + std::to_string(width) + " x " + std::to_string(height) + "; " +
                                codec.name + " holds at most " + most + " x " + most + "; nothing written");
}

PictureOutput::PictureOutput(std::optional<AtomicFile> file, std::string name)
    : fFile(std::move(file)), fName(std::move(name))
{
}

Result<PictureOutput> PictureOutput::Create(const std::string& path, AtomicFile::Devices devices)
{
    // Without an AtomicFile, the later steps take the output to be standard output, with nothing
    // to commit or discard.
    if (path == "-")
        return PictureOutput(std::nullopt, "standard output");
    Result<AtomicFile> created = AtomicFile::Create(path, devices);
    if (!created)
        return created.failure();
    return PictureOutput(std::move(*created), path);
}

namespace {

// The encoder's file in memory (a memfd, so that the encoder writes as it
// always does), with metadata put in, then written to sink.
Result<void> EncodeWithMetadata(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                                std::vector<std::string>* notes, const PictureMetadata& metadata,
                                std::vector<std::string>* lost)
{
    const int fd = ::memfd_create("nubrel-output", MFD_CLOEXEC);
    if (fd < 0)
        return Fail(EX_OSERR, sink.Name() + ": cannot make room for the output: " + std::strerror(errno));
    std::vector<uint8_t> file;
    Result<void> written = Ok();
    {
        // The inner block ends this sink's life before the descriptor is read back and closed. The
        // buffer is sized only once Finish has succeeded, from the count of bytes written.
        ByteSink memory(fd, sink.Name());
        written = CodecFor(options.format).encode(picture, memory, options, notes);
        if (written.ok())
            written = memory.Finish();
        if (written.ok()) {
            try {
                file.resize(size_t(memory.BytesWritten()));
            } catch (const std::bad_alloc&) {
                written = Fail(EX_OSERR, sink.Name() + ": not enough memory for the output");
            }
        }
    }
    // Reading by explicit offset starts at 0 wherever the encoder left the file position. A short
    // read counts as failure, as the buffer would otherwise end in zeros.
    if (written.ok() && ::pread(fd, file.data(), file.size(), 0) != ssize_t(file.size()))
        written = Fail(EX_OSERR, sink.Name() + ": cannot read the output back: " + std::strerror(errno));
    ::close(fd);
    // Up to here nothing has gone to the real sink, so a failed encoding leaves no partial bytes
    // on standard output by this path.
    if (!written.ok())
        return written;
    // Exceptions while embedding are reported through lost instead of failing the write, so the
    // picture is still written when its metadata cannot be.
    EmbedMetadata(file, options.format, metadata, picture, lost);
    sink.Write(file.data(), file.size());
    return sink.Finish();
}

}  // namespace

Result<void> PictureOutput::Write(const Picture& picture, const WriteOptions& options,
                                  std::vector<std::string>* notes, const PictureMetadata* metadata,
                                  std::vector<std::string>* lost)
{
    ByteSink sink(fFile ? fFile->Fd() : STDOUT_FILENO, fName);
    WriteOptions resolved = options;
    // Zero or fewer threads asks for as many as there are processors available.
    if (resolved.threads <= 0)
        resolved.threads = AvailableCpus();
    Result<void> written = Ok();
    if (metadata && !metadata->Empty()) {
        // The resolution is also passed to the encoder through the options, where the metadata's
        // value overrides the caller's.
        if (metadata->HasResolution()) {
            resolved.xResolution = metadata->xResolution;
            resolved.yResolution = metadata->yResolution;
            resolved.resolutionPerCentimetre =
                metadata->resolutionUnit == PictureMetadata::ResolutionUnit::Centimetre;
        }
        written = EncodeWithMetadata(picture, sink, resolved, notes, *metadata, lost);
    } else {
        written = CodecFor(options.format).encode(picture, sink, resolved, notes);
        if (written.ok())
            written = sink.Finish();
    }
    // Cancelling is checked once more after the last byte and before the commit, so a late request
    // still keeps the file from being committed. Bytes already sent to standard output cannot be
    // taken back.
    if (written.ok() && options.cancel && options.cancel->load())
        written = Failure::Cancelled(fName + ": cancelled");
    if (!written.ok()) {
        Discard();
        return written;
    }
    // Commit's own result is returned, so a failure at this last step reaches the caller too.
    return fFile ? fFile->Commit() : Ok();
}

void PictureOutput::Discard()
{
    if (fFile)
        fFile->Discard();
}

Result<void> WritePicture(const Picture& picture, const std::string& path, const WriteOptions& options,
                          std::vector<std::string>* notes, const PictureMetadata* metadata,
                          std::vector<std::string>* lost)
{
    // The output is created before any encoding, so a path that cannot be created fails early.
    Result<PictureOutput> output = PictureOutput::Create(path, AtomicFile::Devices::Refuse);
    if (!output)
        return output.failure();
    return output->Write(picture, options, notes, metadata, lost);
}
