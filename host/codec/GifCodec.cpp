/*
 * Decodes the first frame of a GIF through giflib into a Picture the size of the logical screen.
 * DecodeGif walks the records up to the trailer: extensions fill a FirstFrame, then the first
 * image descriptor leads to StartPicture, which picks the pixel kind and clears the rows, and to
 * FrameReader, which draws on them. Later frames are skipped and counted. Everything runs in file
 * order, because giflib keeps one read position and must be led past a record's data to reach the
 * next.
 */
#include "GifCodec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// giflib's read callback; UserData is the FILE given to DGifOpen. A negative length is taken as 0,
// because as a size_t it would be a huge count. A short count tells giflib that the input has
// ended.
int ReadFromFile(GifFileType* gif, GifByteType* bytes, int length)
{
    return int(std::fread(bytes, 1, size_t(std::max(length, 0)), static_cast<FILE*>(gif->UserData)));
}

struct GifClose {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifClose>;

Failure Damaged(const std::string& name, const std::string& why)
{
    return Fail(EX_DATAERR, name + ": damaged or unsupported GIF: " + why);
}

Failure LibraryFault(const std::string& name, int error)
{
    if (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON)
        return Damaged(name, "the file ends early");
    const char* text = GifErrorString(error);
    return Damaged(name, text ? text : "cannot read the file");
}

// Looks at the whole table, not at the colours the frame uses, so a single coloured entry makes
// the picture RGB.
bool AllGrey(const ColorMapObject& map)
{
    for (int i = 0; i < map.ColorCount; ++i)
        if (map.Colors[i].Red != map.Colors[i].Green || map.Colors[i].Green != map.Colors[i].Blue)
            return false;
    return true;
}

// What the extensions before the first frame said.
struct FirstFrame {
    int transparent = -1;  // the transparent colour's index
    int frames = 0;
};

// Draws the first frame's rows on picture (already cleared).
class FrameReader {
public:
    FrameReader(GifFileType* gif, const ColorMapObject& map, int transparent, Picture& picture,
                const std::string& name, const DecodeLimits& limits)
        : fGif(gif), fMap(map), fTransparent(transparent), fPicture(picture), fName(name), fLimits(limits)
    {
    }

    // Reads rows in the order the file stores them and gives Place their row on the screen. An
    // interlaced frame comes in four passes: with Height 10 they are rows 0 and 8, then 4, then 2
    // and 6, then 1, 3, 5, 7 and 9. A plain frame takes one pass with step 1.
    Result<void> Run()
    {
        const GifImageDesc& d = fGif->Image;
        std::vector<GifPixelType> line(size_t(std::max(d.Width, 1)));
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        int read = 0;
        for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
            for (int row = d.Interlace ? kStart[pass] : 0; row < d.Height; row += d.Interlace ? kStep[pass] : 1) {
                // Counts rows read, not row numbers, so the check falls on the first row and every
                // 64th after it in interlaced frames too.
                if ((read++ & 63) == 0 && fLimits.Cancelled())
                    return DecodeCancelled(fName);
                if (DGifGetLine(fGif, line.data(), d.Width) == GIF_ERROR)
                    return LibraryFault(fName, fGif->Error);
                if (Result<void> placed = Place(line.data(), d.Top + row); !placed)
                    return placed;
            }
        return Ok();
    }

private:
    // Checks the row's indexes before drawing, even where they fall off the screen, so a bad index
    // fails the file wherever it lies. The rest is clipped: with Left 10, Width 20 and a screen 25
    // wide, i from 0 to 14 is drawn and 15 to 19 skipped.
    Result<void> Place(const GifPixelType* line, int y)
    {
        const GifImageDesc& d = fGif->Image;
        for (int i = 0; i < d.Width; ++i)
            if (line[i] >= fMap.ColorCount)
                return Damaged(fName, "colour index " + std::to_string(line[i]) + " is past the end of the " +
                                          std::to_string(fMap.ColorCount) + "-colour table");
        if (y < 0 || y >= fPicture.Height())
            return Ok();
        uint8_t* out = fPicture.Row(y);
        const int bpp = fPicture.BytesPerPixel();
        for (int i = 0; i < d.Width; ++i) {
            const int x = d.Left + i;
            if (x < 0 || x >= fPicture.Width())
                continue;
            const GifColorType& c = fMap.Colors[line[i]];
            uint8_t* p = out + size_t(x) * size_t(bpp);
            if (bpp == 1) {
                p[0] = c.Red;
                continue;
            }
            p[0] = c.Blue;
            p[1] = c.Green;
            p[2] = c.Red;
            if (bpp == 4)
                p[3] = line[i] == fTransparent ? 0 : 255;
        }
        return Ok();
    }

    GifFileType* fGif;
    const ColorMapObject& fMap;
    // -1 when there is none; no index equals that, as indexes are unsigned bytes.
    int fTransparent;
    Picture& fPicture;
    const std::string& fName;
    const DecodeLimits& fLimits;
};

// Skips a frame's compressed data without decoding it.
Result<void> SkipFrame(GifFileType* gif, const std::string& name)
{
    // A null block marks the end of the frame's data. Stopping sooner would leave giflib in the
    // middle of the frame, where no record begins.
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return LibraryFault(name, gif->Error);
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return LibraryFault(name, gif->Error);
    return Ok();
}

Result<void> ReadExtension(GifFileType* gif, FirstFrame& first, const std::string& name)
{
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
        return LibraryFault(name, gif->Error);
    // ext[0] is the length, and the data follows: flags, two bytes of delay, the transparent
    // index. The bytes 4, 1, 10, 0, 7 give index 7. With the lowest flag bit clear the result is
    // -1, which also undoes an earlier block. A length below 4 would leave ext[4] outside the
    // data.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && first.frames == 0)
        first.transparent = (ext[1] & 1) ? ext[4] : -1;
    while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
            return LibraryFault(name, gif->Error);
    return Ok();
}

// Prefers the frame's own colour table to the screen's and returns it through map, still owned by
// giflib. The image descriptor must have been read. A transparent index gives an alpha channel
// even if no pixel uses it.
Result<std::unique_ptr<Picture>> StartPicture(GifFileType* gif, const FirstFrame& first, const std::string& name,
                                              const ColorMapObject** map)
{
    const GifImageDesc& d = gif->Image;
    *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!*map || (*map)->ColorCount <= 0)
        return Damaged(name, "the first frame has no colour table");
    const bool covers = d.Left == 0 && d.Top == 0 && d.Width >= gif->SWidth && d.Height >= gif->SHeight;
    const bool alpha = first.transparent >= 0 || !covers;
    const bool grey = AllGrey(**map);
    const PixelKind kind = grey ? (alpha ? PixelKind::GreyAlpha : PixelKind::Grey)
                                : (alpha ? PixelKind::RGBA : PixelKind::RGB);
    auto picture = std::make_unique<Picture>(gif->SWidth, gif->SHeight, kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(gif->SWidth) + " x " +
                                  std::to_string(gif->SHeight) + " picture");
    for (int32 y = 0; y < picture->Height(); ++y)
        std::memset(picture->Row(y), 0, picture->RowBytes());
    return picture;
}

}  // namespace

bool LooksLikeGif(const unsigned char* bytes, size_t size)
{
    return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

Result<DecodedPicture> DecodeGif(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    int error = 0;
    GifPtr gif(DGifOpen(file, ReadFromFile, &error));
    if (!gif)
        return LibraryFault(name, error);
    // The pixel kind is unknown until the first frame's colour table is read, so the size is
    // checked for RGBA, the widest kind StartPicture can choose.
    if (Result<void> size = CheckDecodeSize(uint64_t(std::max(gif->SWidth, 0)), uint64_t(std::max(gif->SHeight, 0)),
                                            PixelKind::RGBA, name, limits);
        !size)
        return size.failure();
    FirstFrame first;
    std::unique_ptr<Picture> picture;
    // Goes on to the trailer after the first frame is drawn, so that the frame count is complete
    // and a file cut short later still fails.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return LibraryFault(name, gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (Result<void> read = ReadExtension(gif.get(), first, name); !read)
                return read.failure();
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return Damaged(name, "unknown record");
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return LibraryFault(name, gif->Error);
        if (++first.frames > 1) {
            if (Result<void> skipped = SkipFrame(gif.get(), name); !skipped)
                return skipped.failure();
            continue;
        }
        const ColorMapObject* map = nullptr;
        Result<std::unique_ptr<Picture>> started = StartPicture(gif.get(), first, name, &map);
        if (!started)
            return started.failure();
        picture = std::move(*started);
        // map points into giflib's tables, so the frame is drawn before the next record is read.
        if (Result<void> read = FrameReader(gif.get(), *map, first.transparent, *picture, name, limits).Run(); !read)
            return read.failure();
    }
    if (!picture)
        return Damaged(name, "no picture in the file");
    DecodedPicture result;
    if (first.frames > 1)
        result.notes.push_back("the animation has " + std::to_string(first.frames) + " frames; only the first is read");
    result.picture = std::move(picture);
    return result;
}

constinit const Codec kGifCodec = {
    PictureFormat::Gif, "GIF", "gif", "gif", LooksLikeGif, DecodeGif, nullptr, {},
};
