#include "ImageFiles.h"

#include "AtomicFile.h"
#include "ByteSink.h"
#include "JpegCodec.h"
#include "PngCodec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>

namespace {

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

std::string LowerExtension(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int UsableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return 1;
}

}  // namespace

Result<OpenedPicture> LoadPicture(const std::string& path)
{
    if (path.empty())
        return Fail(EX_USAGE, "no file named: type a path first");
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return Fail(EX_NOINPUT, path + ": is a folder, not a picture");
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    unsigned char head[8] = {};
    size_t n = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get()))
        return Fail(EX_IOERR, path + ": cannot read: " + std::strerror(errno));
    if (n == 0)
        return Fail(EX_DATAERR, path + ": empty file, not a picture");
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return Fail(EX_IOERR, path + ": cannot rewind: " + std::strerror(errno));
    DecodeLimits limits;
    Result<DecodedPicture> decoded = LooksLikePng(head, n)    ? DecodePng(file.get(), path, limits)
                                     : LooksLikeJpeg(head, n) ? DecodeJpeg(file.get(), path, limits)
                                                              : Result<DecodedPicture>(Fail(
                                                                    EX_DATAERR, path + ": not a PNG or JPEG file"));
    if (!decoded)
        return decoded.failure();
    OpenedPicture opened;
    opened.picture = std::move(decoded->picture);
    opened.notes = std::move(decoded->notes);
    return opened;
}

Result<void> SavePicture(const Picture& picture, const std::string& path, std::vector<std::string>* notes)
{
    if (path.empty())
        return Fail(EX_USAGE, "no file named: type a path first");
    const std::string ext = LowerExtension(path);
    const bool png = ext == "png";
    if (!png && ext != "jpg" && ext != "jpeg")
        return Fail(EX_USAGE, path + ": cannot tell the format from the name (use .png, .jpg or .jpeg)");
    Result<AtomicFile> created = AtomicFile::Create(path);
    if (!created)
        return created.failure();
    AtomicFile& out = *created;
    ByteSink sink(out.Fd(), path);
    Result<void> written = Ok();
    if (png) {
        PngEncodeOptions options;
        options.level = 3;
        options.threads = UsableCpus();
        written = EncodePng(picture, sink, options);
    } else {
        if (notes && (picture.Kind() == PixelKind::RGBA || picture.Kind() == PixelKind::GreyAlpha))
            notes->push_back(path + ": JPEG has no alpha channel; the alpha channel is left out");
        JpegEncodeOptions options;
        written = EncodeJpeg(picture, sink, options);
    }
    if (written.ok())
        written = sink.Finish();
    if (!written.ok())
        return written.failure();
    return out.Commit();
}

std::unique_ptr<Picture> CopyPicture(const Picture& picture)
{
    auto copy = std::make_unique<Picture>(picture.Width(), picture.Height(), picture.Kind());
    if (!copy->IsValid())
        return nullptr;
    const size_t rowBytes = picture.RowBytes();
    for (int32 y = 0; y < picture.Height(); ++y)
        std::memcpy(copy->Row(y), picture.Row(y), rowBytes);
    copy->icc = picture.icc;
    copy->hasIcc = picture.hasIcc;
    return copy;
}
