/*
 * Finds out what a picture file is and opens or decodes it accordingly. Names decide only the
 * format to write, through LowerExtension and FormatFromName; for reading, DecodeSniffed goes by
 * the content, so a JPEG named x.png still decodes. Failures carry the path or name and a sysexits
 * code for the caller to report.
 */
#include "PictureFiles.h"

#include "JpegCodec.h"
#include "PngCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/pic" has no extension, while
    // "a.b/pic.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::optional<PictureFormat> FormatFromName(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == "png")
        return PictureFormat::Png;
    if (ext == "jpg" || ext == "jpeg")
        return PictureFormat::Jpeg;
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
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    return file;
}

Result<DecodedPicture> DecodeSniffed(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    unsigned char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    // Tested before n, since a failed read can also return 0 bytes and would be reported as an
    // empty file.
    if (std::ferror(file))
        return Fail(EX_IOERR, name + ": cannot read: " + std::strerror(errno));
    if (n == 0)
        return Fail(EX_DATAERR, name + ": empty file, not a picture");
    // The decoders need the bytes just read, so the file goes back to its start.
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return Fail(EX_IOERR, name + ": cannot rewind: " + std::strerror(errno));
    if (LooksLikePng(head, n))
        return DecodePng(file, name, limits);
    if (LooksLikeJpeg(head, n))
        return DecodeJpeg(file, name, limits);
    return Fail(EX_DATAERR, name + ": not a PNG or JPEG file");
}

int AvailableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // Used when the affinity mask cannot be read; sysconf may return -1, which max turns into 1.
    return std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
}
