#include "PictureFiles.h"

#include "ByteSink.h"
#include "JpegCodec.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "WebpCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

constexpr PictureFormatInfo kFormats[] = {
    {PictureFormat::Png, "PNG", "png", "png"},
    {PictureFormat::Jpeg, "JPEG", "jpeg", "jpg jpeg"},
    {PictureFormat::Tiff, "TIFF", "tiff", "tif tiff"},
    {PictureFormat::Webp, "WebP", "webp", "webp"},
};

}  // namespace

std::span<const PictureFormatInfo> PictureFormats()
{
    return kFormats;
}

const PictureFormatInfo& FormatInfo(PictureFormat format)
{
    for (const PictureFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    return kFormats[0];
}

std::string FormatNames()
{
    std::string names;
    for (const PictureFormatInfo& info : kFormats)
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    return names;
}

std::optional<PictureFormat> FormatFromWord(const std::string& word)
{
    std::string lower = word;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const PictureFormatInfo& info : kFormats)
        if (lower == info.option)
            return info.format;
    return lower.empty() || lower.find('.') != std::string::npos ? std::nullopt : FormatFromName("." + lower);
}

namespace {

constexpr PictureFormat kQualityFormats[] = {PictureFormat::Jpeg, PictureFormat::Webp};
constexpr PictureFormat kLosslessFormats[] = {PictureFormat::Webp};
constexpr PictureFormat kCompressionFormats[] = {PictureFormat::Tiff};
constexpr PictureFormat kPngLevelFormats[] = {PictureFormat::Png};
constexpr const char* kTiffCompressionNames[] = {"lzw", "deflate"};

}  // namespace

std::span<const PictureFormat> FormatsFor(WriteOption option)
{
    switch (option) {
    case WriteOption::Quality: return kQualityFormats;
    case WriteOption::Lossless: return kLosslessFormats;
    case WriteOption::Compression: return kCompressionFormats;
    case WriteOption::PngLevel: return kPngLevelFormats;
    }
    return {};
}

bool FormatTakes(PictureFormat format, WriteOption option)
{
    const std::span<const PictureFormat> formats = FormatsFor(option);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

std::string FormatsForText(WriteOption option)
{
    std::string text;
    for (PictureFormat format : FormatsFor(option))
        text += (text.empty() ? "" : " or ") + std::string(FormatInfo(format).name);
    return text;
}

std::span<const char* const> TiffCompressionNames()
{
    return kTiffCompressionNames;
}

std::optional<TiffCompression> TiffCompressionFromName(const std::string& word)
{
    if (word == kTiffCompressionNames[0])
        return TiffCompression::Lzw;
    if (word == kTiffCompressionNames[1])
        return TiffCompression::Deflate;
    return std::nullopt;
}

std::optional<PictureFormat> FormatFromName(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext.empty())
        return std::nullopt;
    for (const PictureFormatInfo& info : kFormats) {
        const std::string list = std::string(" ") + info.extensions + " ";
        if (list.find(" " + ext + " ") != std::string::npos)
            return info.format;
    }
    return std::nullopt;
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
    if (!file) {
        ::close(fd);
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    }
    return file;
}

std::optional<PictureFormat> SniffFormat(const unsigned char* bytes, size_t size)
{
    if (LooksLikePng(bytes, size))
        return PictureFormat::Png;
    if (LooksLikeJpeg(bytes, size))
        return PictureFormat::Jpeg;
    if (LooksLikeTiff(bytes, size))
        return PictureFormat::Tiff;
    if (LooksLikeWebp(bytes, size))
        return PictureFormat::Webp;
    return std::nullopt;
}

std::optional<std::string> ForeignFormatName(const unsigned char* bytes, size_t size)
{
    auto starts = [&](const char* magic, size_t at = 0) {
        const size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(bytes + at, magic, n) == 0;
    };
    if (starts("GIF87a") || starts("GIF89a"))
        return "GIF";
    // BMP's four reserved bytes are zero.
    if (starts("BM") && size >= 14 && (bytes[6] | bytes[7] | bytes[8] | bytes[9]) == 0)
        return "BMP";
    if (starts("ftypavif", 4) || starts("ftypavis", 4))
        return "AVIF";
    if (starts("ftypheic", 4) || starts("ftypheix", 4) || starts("ftypmif1", 4))
        return "HEIF";
    if (starts("\xff\x0a") || starts("JXL ", 4))
        return "JPEG XL";
    if (starts("8BPS"))
        return "Photoshop";
    if (starts("%PDF"))
        return "PDF";
    return std::nullopt;
}

Result<DecodedPicture> DecodeSniffed(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    unsigned char head[16] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    if (std::ferror(file))
        return Fail(EX_IOERR, name + ": cannot read: " + std::strerror(errno));
    if (n == 0)
        return Fail(EX_DATAERR, name + ": empty file, not a picture");
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return Fail(EX_IOERR, name + ": cannot rewind: " + std::strerror(errno));
    const std::optional<PictureFormat> format = SniffFormat(head, n);
    if (!format) {
        if (std::optional<std::string> foreign = ForeignFormatName(head, n))
            return Fail(EX_DATAERR, name + ": " + *foreign + " is not supported; nubrel reads and writes " +
                                        FormatNames());
        return Fail(EX_DATAERR, name + ": not a picture nubrel reads (" + FormatNames() + ")");
    }
    switch (*format) {
    case PictureFormat::Png: return DecodePng(file, name, limits);
    case PictureFormat::Jpeg: return DecodeJpeg(file, name, limits);
    case PictureFormat::Tiff: return DecodeTiff(file, name, limits);
    case PictureFormat::Webp: return DecodeWebp(file, name, limits);
    }
    return Fail(EX_SOFTWARE, name + ": unknown format");
}

int AvailableCpus()
{
    cpu_set_t set;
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

Result<DecodedPicture> DecodeInput(PictureInput& input, const DecodeLimits& limits)
{
    Result<DecodedPicture> decoded = DecodeSniffed(input.file.get(), input.name, limits);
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
    // The largest side each encoder takes: libjpeg's JPEG_MAX_DIMENSION,
    // libwebp's WEBP_MAX_DIMENSION; PNG and TIFF hold any side a Picture has.
    int64_t most = INT32_MAX;
    switch (format) {
    case PictureFormat::Jpeg: most = 65500; break;
    case PictureFormat::Webp: most = 16383; break;
    case PictureFormat::Png:
    case PictureFormat::Tiff: break;
    }
    if (width <= most && height <= most)
        return Ok();
    return Fail(EX_DATAERR, out + ": picture is " + std::to_string(width) + " x " + std::to_string(height) + "; " +
                                FormatInfo(format).name + " holds at most " + std::to_string(most) + " x " +
                                std::to_string(most) + "; nothing written");
}

namespace {

Result<void> Encode(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                    std::vector<std::string>* notes)
{
    switch (options.format) {
    case PictureFormat::Png: {
        PngEncodeOptions png;
        png.level = options.pngLevel;
        png.threads = options.threads > 0 ? options.threads : AvailableCpus();
        png.cancel = options.cancel;
        return EncodePng(picture, sink, png);
    }
    case PictureFormat::Jpeg: {
        if (notes && (picture.Kind() == PixelKind::RGBA || picture.Kind() == PixelKind::GreyAlpha))
            notes->push_back(sink.Name() + ": JPEG has no alpha channel; the alpha channel is left out");
        JpegEncodeOptions jpeg;
        jpeg.quality = options.quality;
        jpeg.cancel = options.cancel;
        return EncodeJpeg(picture, sink, jpeg);
    }
    case PictureFormat::Tiff: {
        TiffEncodeOptions tiff;
        tiff.compression = options.tiffCompression;
        tiff.cancel = options.cancel;
        return EncodeTiff(picture, sink, tiff);
    }
    case PictureFormat::Webp: {
        WebpEncodeOptions webp;
        webp.quality = options.quality;
        webp.lossless = options.lossless;
        webp.cancel = options.cancel;
        return EncodeWebp(picture, sink, webp);
    }
    }
    return Fail(EX_SOFTWARE, sink.Name() + ": unknown format");
}

}  // namespace

PictureOutput::PictureOutput(std::optional<AtomicFile> file, std::string name)
    : fFile(std::move(file)), fName(std::move(name))
{
}

Result<PictureOutput> PictureOutput::Create(const std::string& path, AtomicFile::Devices devices)
{
    if (path == "-")
        return PictureOutput(std::nullopt, "standard output");
    Result<AtomicFile> created = AtomicFile::Create(path, devices);
    if (!created)
        return created.failure();
    return PictureOutput(std::move(*created), path);
}

Result<void> PictureOutput::Write(const Picture& picture, const WriteOptions& options,
                                  std::vector<std::string>* notes)
{
    ByteSink sink(fFile ? fFile->Fd() : STDOUT_FILENO, fName);
    Result<void> written = Encode(picture, sink, options, notes);
    if (written.ok())
        written = sink.Finish();
    if (written.ok() && options.cancel && options.cancel->load())
        written = Failure::Cancelled(fName + ": cancelled");
    if (!written.ok()) {
        Discard();
        return written;
    }
    return fFile ? fFile->Commit() : Ok();
}

void PictureOutput::Discard()
{
    if (fFile)
        fFile->Discard();
}

Result<void> WritePicture(const Picture& picture, const std::string& path, const WriteOptions& options,
                          std::vector<std::string>* notes)
{
    Result<PictureOutput> output = PictureOutput::Create(path, AtomicFile::Devices::Refuse);
    if (!output)
        return output.failure();
    return output->Write(picture, options, notes);
}
