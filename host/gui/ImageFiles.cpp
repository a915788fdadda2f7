#include "ImageFiles.h"

#include "AtomicFile.h"
#include "ByteSink.h"
#include "JpegCodec.h"
#include "PictureFiles.h"
#include "PngCodec.h"

#include <cstring>

Result<OpenedPicture> LoadPicture(const std::string& path)
{
    if (path.empty())
        return Fail(EX_USAGE, "no file named: type a path first");
    Result<FilePtr> file = OpenPictureFile(path);
    if (!file)
        return file.failure();
    Result<DecodedPicture> decoded = DecodeSniffed(file->get(), path, DecodeLimits{});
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
    const std::optional<PictureFormat> format = FormatFromName(path);
    if (!format)
        return Fail(EX_USAGE, path + ": cannot tell the format from the name (use .png, .jpg or .jpeg)");
    Result<AtomicFile> created = AtomicFile::Create(path);
    if (!created)
        return created.failure();
    AtomicFile& out = *created;
    ByteSink sink(out.Fd(), path);
    Result<void> written = Ok();
    if (*format == PictureFormat::Png) {
        PngEncodeOptions options;
        options.level = 3;
        options.threads = AvailableCpus();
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
