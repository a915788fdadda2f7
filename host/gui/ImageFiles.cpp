/*
 * Joins path checks, file opening and the codecs into one load call and one save call that hand
 * any failure back as a Result, and makes deep copies of pictures in memory.
 */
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
    // The format is settled before the writer is called, so a name without a known extension fails
    // with nothing written.
    const std::optional<PictureFormat> format = FormatFromName(path);
    if (!format)
        return Fail(EX_USAGE, path + ": cannot tell the format from the name (use " + FormatExtensions() + ")");
    WriteOptions options;
    options.format = *format;
    return WritePicture(picture, path, options, notes);
}

std::unique_ptr<Picture> CopyPicture(const Picture& picture)
{
    auto copy = std::make_unique<Picture>(picture.Width(), picture.Height(), picture.Kind());
    // The constructor cannot return a failure, so IsValid tells whether the pixels were allocated.
    if (!copy->IsValid())
        return nullptr;
    const size_t rowBytes = picture.RowBytes();
    // The copy has the same width and kind, so rowBytes fits each of its rows; going through
    // Row(y) assumes nothing about how rows follow each other in memory.
    for (int32 y = 0; y < picture.Height(); ++y)
        std::memcpy(copy->Row(y), picture.Row(y), rowBytes);
    copy->icc = picture.icc;
    copy->hasIcc = picture.hasIcc;
    return copy;
}
