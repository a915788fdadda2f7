/*
 * Reads the first image of a TIFF into a Picture and writes a Picture as an LZW or Deflate TIFF,
 * with libtiff working through callbacks. DecodeTiff opens the file, checks the header against the
 * limits, makes the bitmap and then picks one of three readers: CMYK, straight samples, or
 * libtiff's RGBA conversion. EncodeTiff builds the file in a MemoryFile, by scanlines through
 * libtiff or as strips compressed on several threads, and passes it to the sink at the end. Errors
 * gather in a TiffMessages, which is looked at besides libtiff's return values.
 */
#include "TiffCodec.h"

#include "OrderedStrips.h"
#include "TiffCmyk.h"
#include "TiffHandle.h"
#include "TiffLayout.h"
#include "TiffLzw.h"
#include "TiffSampleReduction.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// ------------------------------------------------------- reading a FILE

tmsize_t FileRead(thandle_t handle, void* data, tmsize_t size)
{
    // Items of one byte make fread return the exact count at the end of the file, which libtiff
    // compares with what it asked for.
    return tmsize_t(std::fread(data, 1, size_t(size), static_cast<FILE*>(handle)));
}

tmsize_t NoWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t FileSeek(thandle_t handle, toff_t offset, int whence)
{
    FILE* file = static_cast<FILE*>(handle);
    // toff_t is unsigned; an offset past INT64_MAX would turn negative as off_t and seek backwards
    // from the end or the current place.
    if (offset > toff_t(INT64_MAX) || fseeko(file, off_t(offset), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(file));
}

toff_t FileSize(thandle_t handle)
{
    FILE* file = static_cast<FILE*>(handle);
    // The position is kept and restored, so asking for the size does not disturb a read that
    // follows. A failure counts as an empty file.
    const off_t at = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    fseeko(file, at, SEEK_SET);
    return end < 0 ? 0 : toff_t(end);
}

// Chooses the layouts whose samples StraightReader can move to the bitmap without colour
// conversion: grey or RGB, contiguous or in planes. Palette and YCbCr files, among others, fail
// the test and go to ReadThroughRgba.
bool ReadsStraight(TIFF* tif, const TiffLayout& l)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool colours = ((l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) &&
                          l.samples >= 1) ||
                         (l.photometric == PHOTOMETRIC_RGB && l.samples >= 3);
    // Depths and formats other than 8 and 16-bit unsigned pass only when WideReducer has a reducer
    // for them; Place asks for the same one again.
    return colours && (((l.bits == 8 || l.bits == 16) && l.sampleFormat == SAMPLEFORMAT_UINT) || WideReducer(l)) &&
           compression != COMPRESSION_OJPEG &&
           (l.planar == PLANARCONFIG_CONTIG || l.planar == PLANARCONFIG_SEPARATE);
}

// The most samples a pixel of the kinds read here has: colours, alpha and
// a few extra samples, which are dropped.
constexpr uint16_t kMaxTiffSamples = 16;
// A strip up to this size is decoded whole; a larger one a row at a time.
constexpr uint64_t kStripReadWhole = uint64_t(16) << 20;
// A tile (decoded whole, always) larger than this is refused.
constexpr uint64_t kLargestTile = uint64_t(256) << 20;

// Refuses, before any pixel memory is taken, a header no picture of the
// kinds read here has.
Result<void> CheckTiffSamples(const TiffLayout& l, const std::string& name)
{
    // The upper limit equals the size of the dest table in StraightReader::Place, so raising it
    // means enlarging that table. Zero samples would make rows without bytes.
    if (l.samples >= 1 && l.samples <= kMaxTiffSamples)
        return Ok();
    return Fail(EX_DATAERR, name + ": damaged or unsupported TIFF: " + std::to_string(l.samples) +
                                " samples per pixel (a picture has 1 to " + std::to_string(kMaxTiffSamples) + ")");
}

// Where sample s of a TIFF pixel lands in the bitmap's pixel; -1: dropped.
int DestinationOf(const TiffLayout& l, int s)
{
    // Grey goes to byte 0 and its alpha to byte 3; bytes 1 and 2 are filled later by Finish. For
    // RGB with alpha, samples 0, 1, 2, 3 land at 2, 1, 0, 3.
    if (l.colours == 1)
        return s == 0 ? 0 : (l.alpha && s == 1) ? 3 : -1;
    if (s < 3)
        return 2 - s;  // R G B into B G R
    return (l.alpha && s == 3) ? 3 : -1;
}

// Decodes block by block, or row by row for huge strips, and scatters the samples into the bitmap.
// Place only moves and narrows samples; corrections that need a complete pixel wait for Finish,
// because in a planar file the alpha arrives after the colours.
class StraightReader {
public:
    StraightReader(TIFF* tif, const TiffLayout& l, TiffMessages& messages, Picture& picture,
                   const std::string& name, const DecodeLimits& limits)
        : fTif(tif), fL(l), fMessages(messages), fPicture(picture), fName(name), fLimits(limits)
    {
    }

    Result<void> Run()
    {
        const bool tiled = TIFFIsTiled(fTif);
        uint32_t bw = fL.width, bh = 0;
        if (tiled) {
            TIFFGetField(fTif, TIFFTAG_TILEWIDTH, &bw);
            TIFFGetField(fTif, TIFFTAG_TILELENGTH, &bh);
        } else {
            TIFFGetFieldDefaulted(fTif, TIFFTAG_ROWSPERSTRIP, &bh);
        }
        // Without the tag, rows per strip is the largest 32-bit number, standing for a single
        // strip, so it is cut to the height before sizes are computed from it.
        bh = std::min(bh, fL.height);
        if (bw == 0 || bh == 0)
            return Damaged("tiles or strips without size");
        // A planar block holds one sample per pixel and the file is walked once per sample; a
        // contiguous block holds them all and one walk is enough.
        const int planes = fL.planar == PLANARCONFIG_SEPARATE ? fL.samples : 1;
        const int perBlock = fL.planar == PLANARCONFIG_SEPARATE ? 1 : fL.samples;
        const uint64_t bytesPerSample = fL.bits / 8;
        const uint64_t rowBytes = uint64_t(bw) * uint64_t(perBlock) * bytesPerSample;
        const uint64_t blockBytes = rowBytes * bh;
        // An RGB picture of 10000 x 10000 in a single strip would need 300,000,000 bytes at once;
        // by rows it needs 30,000. Tiles cannot be read by rows, so they go on to the limits
        // below.
        if (!tiled && blockBytes > kStripReadWhole)
            return RunByRows(rowBytes, planes, perBlock);
        // A block far larger than the picture is a lie of the header.
        const uint64_t pictureBytes = uint64_t(fL.width) * fL.height * fL.samples * bytesPerSample;
        // Strips reaching this point are at most 16 MiB, so only tiles can fail here. The 64 MiB
        // floor allows for a small picture inside a padded tile.
        if (blockBytes > std::max<uint64_t>(pictureBytes * 4, 64u << 20))
            return Damaged("a " + std::to_string(bw) + " x " + std::to_string(bh) +
                           " block is far larger than the picture");
        // Needed besides the test above, since four times a large picture may exceed this limit.
        if (blockBytes > kLargestTile)
            return Damaged("a " + std::to_string(bw) + " x " + std::to_string(bh) + " tile is larger than " +
                           std::to_string(kLargestTile >> 20) + " MiB");
        // Not cleared: the decoder writes it, and a block whose data never
        // comes costs no memory.
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(blockBytes)]);
        if (!block)
            return Fail(EX_OSERR, fName + ": not enough memory for a TIFF block");
        // Planes to be dropped are decoded as well; Place then ignores their samples, though
        // damage in them still fails the reading.
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t by = 0; by < fL.height; by += bh)
                for (uint32_t bx = 0; bx < fL.width; bx += bw) {
                    // Asked once per block, so the wait after a cancel is at most the decoding of
                    // one block.
                    if (fLimits.Cancelled())
                        return DecodeCancelled(fName);
                    const uint32_t rows = std::min(bh, fL.height - by);
                    // The last strip may hold fewer rows, and only those are asked for; a tile is
                    // padded to its full size in the file. With height 100 and strips of 64 rows,
                    // the second strip needs 36.
                    const uint64_t need = tiled ? blockBytes : rowBytes * rows;
                    tmsize_t got = tiled ? TIFFReadEncodedTile(fTif, TIFFComputeTile(fTif, bx, by, 0, uint16_t(plane)),
                                                               block.get(), tmsize_t(blockBytes))
                                         : TIFFReadEncodedStrip(fTif, TIFFComputeStrip(fTif, by, uint16_t(plane)),
                                                                block.get(), tmsize_t(need));
                    if (got < 0 || fMessages.failed)
                        return Damaged(fMessages.failed ? fMessages.firstError : "cannot read the picture data");
                    // The block was not cleared and is used again for each read, so a short one
                    // would leave old or unset bytes to be placed as pixels.
                    if (uint64_t(got) < need)
                        return Damaged("the data of rows " + std::to_string(by) + ".. ends early");
                    // Columns are clipped at the right edge while rowBytes stays the block's own
                    // stride. With width 100 and tiles of 64, the second tile starts at 64 and
                    // gives 36 columns.
                    Place(block.get(), rowBytes, bx, by, std::min(bw, fL.width - bx), rows, plane, perBlock);
                }
        Finish();
        return Ok();
    }

private:
    Failure Damaged(const std::string& why) const
    {
        return Fail(EX_DATAERR, fName + ": damaged or unsupported TIFF: " + why);
    }

    // Strips too large to decode whole, a row at a time, so that memory
    // follows the rows the file really holds.
    Result<void> RunByRows(uint64_t rowBytes, int planes, int perBlock)
    {
        // TIFFReadScanline writes as many bytes as libtiff thinks a row has, so that figure must
        // agree with the buffer allocated from ours.
        if (uint64_t(TIFFScanlineSize64(fTif)) != rowBytes)
            return Damaged("rows of an unexpected size");
        std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(rowBytes)]);
        if (!row)
            return Fail(EX_OSERR, fName + ": not enough memory for a TIFF row");
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < fL.height; ++y) {
                // Every 64th row is often enough for a prompt cancel without a check on each.
                if ((y & 63) == 0 && fLimits.Cancelled())
                    return DecodeCancelled(fName);
                // Rows are asked for in rising order within a plane, since a compressed strip
                // decodes only forwards; a step back would start the strip again.
                if (TIFFReadScanline(fTif, row.get(), y, uint16_t(plane)) < 0 || fMessages.failed)
                    return Damaged(fMessages.failed ? fMessages.firstError : "cannot read the picture data");
                Place(row.get(), rowBytes, 0, y, fL.width, 1, plane, perBlock);
            }
        Finish();
        return Ok();
    }

    // Copies a decoded block to (bx, by) in the bitmap, reducing each kept sample to one byte.
    // rowBytes is the stride of the block, which may be wider than cols. In a planar file each
    // call fills one channel and leaves the others as they are.
    void Place(const uint8_t* block, uint64_t rowBytes, uint32_t bx, uint32_t by, uint32_t cols, uint32_t rows,
               int plane, int perBlock)
    {
        const int bpp = fPicture.BytesPerPixel();
        int dest[16];
        // With one sample per block the plane number says which sample it is. A contiguous grey
        // file also comes this way, with plane 0, which is its only sample.
        for (int s = 0; s < perBlock && s < 16; ++s)
            dest[s] = DestinationOf(fL, perBlock == 1 ? plane : s);
        const int kept = std::min(perBlock, 16);
        const SampleReducer wide = WideReducer(fL);
        const size_t sampleBytes = fL.bits / 8;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* in = block + r * rowBytes;
            uint8_t* out = fPicture.Row(int32_t(by + r)) + size_t(bx) * size_t(bpp);
            // Tested before the plain depths, so a layout that has a reducer uses it. The input
            // moves on by whole pixels, dropped samples included.
            if (wide) {
                for (uint32_t c = 0; c < cols; ++c, in += perBlock * sampleBytes, out += bpp)
                    for (int s = 0; s < kept; ++s)
                        if (dest[s] >= 0)
                            out[dest[s]] = wide(in + s * sampleBytes);
            } else if (fL.bits == 8) {
                for (uint32_t c = 0; c < cols; ++c, in += perBlock, out += bpp)
                    for (int s = 0; s < kept; ++s)
                        if (dest[s] >= 0)
                            out[dest[s]] = in[s];
            } else {
                // libtiff has already put 16-bit samples in the machine's byte order. Row strides
                // are even here, so each row starts aligned for uint16_t.
                const uint16_t* in16 = reinterpret_cast<const uint16_t*>(in);
                for (uint32_t c = 0; c < cols; ++c, in16 += perBlock, out += bpp)
                    for (int s = 0; s < kept; ++s)
                        if (dest[s] >= 0)
                            out[dest[s]] = Reduce16(in16[s]);
            }
        }
    }

    // White-is-zero inverted, grey copied into the three colour bytes of a
    // grey-with-alpha pixel, premultiplied colours divided by alpha.
    void Finish()
    {
        const bool invert = fL.photometric == PHOTOMETRIC_MINISWHITE;
        const PixelKind kind = fPicture.Kind();
        // These kinds are finished as placed. Grey with alpha always goes on, even when nothing is
        // inverted or divided, because its grey still has to be copied.
        if (kind == PixelKind::RGB || (kind == PixelKind::Grey && !invert) ||
            (kind == PixelKind::RGBA && !fL.premultiplied))
            return;
        for (int32_t y = 0; y < fPicture.Height(); ++y) {
            uint8_t* p = fPicture.Row(y);
            for (int32_t x = 0; x < fPicture.Width(); ++x) {
                switch (fPicture.Kind()) {
                case PixelKind::Grey:
                    if (invert)
                        p[x] = uint8_t(255 - p[x]);
                    break;
                case PixelKind::GreyAlpha: {
                    uint8_t* q = p + 4 * x;
                    if (invert)
                        q[0] = uint8_t(255 - q[0]);
                    if (fL.premultiplied)
                        q[0] = Unpremultiply(q[0], q[3]);
                    // Copied last, so that all three colour bytes carry the inverted and divided
                    // value.
                    q[1] = q[2] = q[0];
                    break;
                }
                case PixelKind::RGB:
                    break;
                case PixelKind::RGBA:
                    if (fL.premultiplied) {
                        uint8_t* q = p + 4 * x;
                        for (int i = 0; i < 3; ++i)
                            q[i] = Unpremultiply(q[i], q[3]);
                    }
                    break;
                }
            }
        }
    }

    // Divides a colour by its alpha, rounding to nearest: c = 64 with a = 128 gives (16320 + 64) /
    // 128 = 128. A colour above its alpha, which a well-formed file does not have, would pass 255
    // and is clamped: 200 with 100 comes to 510 and becomes 255. Alpha 0 leaves no colour to
    // recover, so black is returned.
    static uint8_t Unpremultiply(uint8_t c, uint8_t a)
    {
        if (a == 0)
            return 0;
        return uint8_t(std::min(255u, (unsigned(c) * 255 + a / 2) / a));
    }

    TIFF* fTif;
    // The layout, messages, picture, name and limits are held by reference; the caller keeps them
    // alive until Run returns.
    const TiffLayout& fL;
    TiffMessages& fMessages;
    Picture& fPicture;
    const std::string& fName;
    const DecodeLimits& fLimits;
};

// Orientation is taken from the file's tag, which may hold any number; values outside the eight
// defined ones count as top-left, so libtiff is given one it knows.
int StoredOrientation(const TiffLayout& l)
{
    return l.orientation >= ORIENTATION_TOPLEFT && l.orientation <= ORIENTATION_LEFTBOT ? l.orientation
                                                                                      : ORIENTATION_TOPLEFT;
}

// Everything else through libtiff's RGBA reader, asked for the file's own
// orientation so that, as in the straight reading, the pixels come as
// stored (the orientation tag travels with the metadata, and only
// --auto-orient turns them). Asked so, it also never turns the raster in
// place, which it would do over every pixel even after a strip failed to
// read. Its raster is unassociated RGBA, one uint32 per pixel.
Result<void> ReadThroughRgba(TIFF* tif, const TiffLayout& l, TiffMessages& messages, Picture& picture,
                             const std::string& name, const DecodeLimits& limits)
{
    // Room for libtiff's reason, which it writes here when it cannot convert the file; its
    // interface expects 1024 characters.
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why))
        return Fail(EX_DATAERR, name + ": unsupported TIFF: " + why);
    // Not cleared: libtiff writes every pixel, and a file whose data
    // never comes costs no memory.
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[size_t(l.width) * l.height]);
    if (!raster)
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(l.width) + " x " +
                                  std::to_string(l.height) + " picture");
    if (limits.Cancelled())
        return DecodeCancelled(name);
    // The final 1 makes libtiff stop at the first error, so a damaged file is refused and not
    // returned with gaps. Cancelling is possible only before this call, since the whole picture is
    // read in one go.
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.get(), StoredOrientation(l), 1) ||
        messages.failed)
        return Fail(EX_DATAERR, name + ": damaged or unsupported TIFF: " +
                                    (messages.failed ? messages.firstError : std::string("cannot read the picture")));
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint32_t* in = raster.get() + size_t(y) * l.width;
        uint8_t* out = picture.Row(int32_t(y));
        for (uint32_t x = 0; x < l.width; ++x) {
            // The macros take the channels out of the packed integer by shifts, so the machine's
            // byte order does not matter.
            const uint32_t v = in[x];
            const uint8_t r = uint8_t(TIFFGetR(v)), g = uint8_t(TIFFGetG(v)), b = uint8_t(TIFFGetB(v)),
                          a = uint8_t(TIFFGetA(v));
            switch (picture.Kind()) {
            // For a grey file libtiff gives equal red, green and blue, so red alone stands for the
            // grey.
            case PixelKind::Grey: out[x] = r; break;
            case PixelKind::GreyAlpha:
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = r;
                out[4 * x + 3] = a;
                break;
            case PixelKind::RGB:
                out[3 * x] = b;
                out[3 * x + 1] = g;
                out[3 * x + 2] = r;
                break;
            case PixelKind::RGBA:
                out[4 * x] = b;
                out[4 * x + 1] = g;
                out[4 * x + 2] = r;
                out[4 * x + 3] = a;
                break;
            }
        }
    }
    return Ok();
}


// Copies the embedded profile into the picture. The bytes belong to libtiff and go away with the
// handle, hence the copy; without a profile the picture is left as it was.
void ReadIcc(TIFF* tif, Picture& picture)
{
    uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0) {
        picture.hasIcc = true;
        picture.icc.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
}

}  // namespace

// II marks little-endian and MM big-endian, so the version number's low byte comes third in one
// and fourth in the other. Version 42 is classic TIFF, 43 is BigTIFF.
bool LooksLikeTiff(const unsigned char* bytes, size_t size)
{
    if (size < 4)
        return false;
    return (bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
           (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43));
}

// Goes from cheap checks to costly work: open, read the layout, check samples and size, and only
// then take memory for the bitmap. The file stays the caller's; notes tell of what was reduced or
// left unread.
Result<DecodedPicture> DecodeTiff(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    SilenceGlobalHandlers();
    // Declared before the handle so that it is destroyed after it: libtiff may still report
    // through it while closing.
    TiffMessages messages;
    messages.fileName = name;
    // No single allocation of libtiff's beyond what the largest allowed
    // picture could need at 16 bits per sample.
    const uint64_t maxAlloc = std::max<uint64_t>(64u << 20, std::min<uint64_t>(limits.maxPixels * 8, INT64_MAX / 2));
    // For a limit of 1,000,000 pixels the figure is 8,000,000 bytes, which the floor raises to 64
    // MiB so that tables and tags of small pictures still fit.
    auto options = MakeTiffOptions(&messages, tmsize_t(maxAlloc));
    if (!options)
        return Fail(EX_OSERR, name + ": out of memory");
    // The m in the mode turns off memory mapping, so the data comes through FileRead and FileSeek.
    TiffPtr tif(TIFFClientOpenExt(name.c_str(), "rm", file, FileRead, NoWrite, FileSeek, TiffNoClose, FileSize, TiffNoMap,
                                  TiffNoUnmap, options.get()));
    if (!tif || messages.failed)
        return Fail(EX_DATAERR, name + ": damaged or unsupported TIFF: " +
                                    (messages.failed ? messages.firstError : std::string("cannot read the header")));
    const TiffLayout layout = ReadTiffLayout(tif.get());
    // Comes before the readers, whose buffer sizes and tables depend on a sane sample count.
    if (Result<void> samples = CheckTiffSamples(layout, name); !samples)
        return samples.failure();
    if (Result<void> size = CheckDecodeSize(layout.width, layout.height, layout.kind, name, limits); !size)
        return size.failure();

    DecodedPicture result;
    if (const std::string note = ReductionNote(layout); !note.empty())
        result.notes.push_back(note);
    auto picture = std::make_unique<Picture>(int32_t(layout.width), int32_t(layout.height), layout.kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(layout.width) + " x " +
                                  std::to_string(layout.height) + " picture");
    // Has to precede the pixels: ReadCmyk converts through this profile and then removes it.
    ReadIcc(tif.get(), *picture);
    // The first reader whose test holds is used. The two tests exclude each other by their
    // photometric values, and the RGBA reader takes what neither accepts.
    Result<void> read = ReadsAsCmyk(tif.get(), layout)
                            ? ReadCmyk(tif.get(), layout, messages, *picture, name, limits, result.notes)
                        : ReadsStraight(tif.get(), layout)
                            ? StraightReader(tif.get(), layout, messages, *picture, name, limits).Run()
                            : ReadThroughRgba(tif.get(), layout, messages, *picture, name, limits);
    if (!read)
        return read.failure();

    // Counting the images reads only their directories' headers.
    const tdir_t images = TIFFNumberOfDirectories(tif.get());
    // messages is not consulted again after this point, so damage in a later directory does not
    // fail a picture already read.
    if (images > 1)
        result.notes.push_back("the file holds " + std::to_string(images) + " images; only the first is read");
    result.picture = std::move(picture);
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

// A growing file in memory for libtiff to write, seek and read back. Its
// room is taken without zeroing and grows by doubling; room never written
// costs no memory, so a generous first guess saves the copies.
struct MemoryFile {
    std::unique_ptr<uint8_t[]> bytes;
    // size is the end of the data and room the bytes allocated, with size never above room. Bytes
    // from size to room are unset and must not be read.
    uint64_t size = 0, room = 0;
    // The position for the next read or write; it may lie past size after a seek.
    uint64_t at = 0;

    // Makes room for at least wanted bytes in total, not wanted more. On failure it returns false
    // and leaves the old buffer and its contents in place.
    bool Reserve(uint64_t wanted)
    {
        if (wanted <= room)
            return true;
        // Doubling keeps the number of copies small: room for 1000 bytes asked to hold 1001
        // becomes 2000, while a request for 5000 gets 5000.
        const uint64_t grown = std::max(wanted, room * 2);
        uint8_t* larger = new (std::nothrow) uint8_t[size_t(grown)];
        if (!larger)
            return false;
        if (size > 0)
            std::memcpy(larger, bytes.get(), size_t(size));
        // Only after the copy, as this frees the old buffer. Pointers into it are no longer valid.
        bytes.reset(larger);
        room = grown;
        return true;
    }
};

tmsize_t MemRead(thandle_t handle, void* data, tmsize_t size)
{
    MemoryFile* m = static_cast<MemoryFile*>(handle);
    // A position at or past the end reads nothing; testing it first keeps the unsigned subtraction
    // from wrapping. Otherwise the read is cut to what is left.
    const uint64_t n = m->at >= m->size ? 0 : std::min<uint64_t>(uint64_t(size), m->size - m->at);
    if (n > 0)
        std::memcpy(data, m->bytes.get() + m->at, size_t(n));
    m->at += n;
    return tmsize_t(n);
}

tmsize_t MemWrite(thandle_t handle, void* data, tmsize_t size)
{
    MemoryFile* m = static_cast<MemoryFile*>(handle);
    const uint64_t end = m->at + uint64_t(size);
    // Done before anything changes, so a failed write leaves position and size untouched, and
    // libtiff sees -1 as an error.
    if (!m->Reserve(end))
        return -1;
    // With size 100 and the position at 120, writing 10 bytes first clears 100 to 119; the size
    // then becomes 130.
    if (m->at > m->size)  // a seek past the end leaves zeros, as a file does
        std::memset(m->bytes.get() + m->size, 0, size_t(m->at - m->size));
    std::memcpy(m->bytes.get() + m->at, data, size_t(size));
    m->at = end;
    // libtiff goes back to patch offsets in the header and directories; such a write must not
    // shorten the file.
    m->size = std::max(m->size, end);
    return size;
}

toff_t MemSeek(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile* m = static_cast<MemoryFile*>(handle);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->size);
    // toff_t is unsigned, so a step backwards arrives as a huge number; as a signed value it is
    // negative again and the sum comes out right.
    const int64_t to = base + int64_t(offset);
    if (to < 0)
        return toff_t(-1);
    // Nothing is allocated for a position past the end until MemWrite is called there.
    m->at = uint64_t(to);
    return toff_t(to);
}

toff_t MemSize(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->size);
}

// out must have room for Width() times SamplesOf(Kind()) bytes. For grey with alpha that is two
// bytes a pixel, though the bitmap keeps four.
void RowForTiff(const Picture& picture, int32_t y, uint8_t* out)
{
    PackPixels(picture.Kind(), picture.Row(y), picture.Width(), out);
}

// Counts samples in the file, which differs from the bitmap's bytes per pixel for grey with alpha.
// Row buffers, strip sizes and tags all rely on this one figure.
int SamplesOf(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return 1;
    case PixelKind::GreyAlpha: return 2;
    case PixelKind::RGB: return 3;
    case PixelKind::RGBA: return 4;
    }
    return 1;
}

// Strips of about 256 KB: few enough to keep the directory small.
uint32_t RowsPerStrip(const Picture& picture)
{
    const uint64_t rowBytes = uint64_t(picture.Width()) * uint64_t(SamplesOf(picture.Kind()));
    // An RGB row of 1000 pixels is 3000 bytes, giving 262144 / 3000 = 87 rows. A row longer than
    // 256 KB gives 0, raised to 1, and a low picture gets one strip of its full height.
    return uint32_t(std::clamp<uint64_t>((256u << 10) / std::max<uint64_t>(rowBytes, 1), 1,
                                         uint64_t(picture.Height())));
}

// Describes the picture to libtiff, and must run before the first strip or row is written, as the
// layout is fixed from then on. The strip height set here has to match the one WriteLzwStrips cuts
// by; both come from RowsPerStrip.
void SetTags(TIFF* tif, const Picture& picture, const TiffEncodeOptions& options)
{
    const int samples = SamplesOf(picture.Kind());
    const bool grey = picture.Kind() == PixelKind::Grey || picture.Kind() == PixelKind::GreyAlpha;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(picture.Width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(picture.Height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Written only when both are known; otherwise the file makes no statement about its
    // resolution.
    if (options.xResolution > 0 && options.yResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.yResolution));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, options.resolutionPerCentimetre ? RESUNIT_CENTIMETER : RESUNIT_INCH);
    }
    if (picture.Kind() == PixelKind::GreyAlpha || picture.Kind() == PixelKind::RGBA) {
        // Says that the sample after the colours is alpha and that the colours are not multiplied
        // by it, so readers do not divide them.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 options.compression == TiffCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW);
    // Must follow the compression tag: libtiff knows the predictor tag only once a codec that has
    // it is chosen. WriteLzwStrips does the differencing itself, and this tag tells readers to
    // undo it.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(picture));
    if (picture.hasIcc && !picture.icc.data.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(picture.icc.data.size()), picture.icc.data.data());
}

Failure EncoderFailed(const std::string& name, const TiffMessages& messages)
{
    return Fail(EX_SOFTWARE, name + ": TIFF encoder failed: " + messages.firstError);
}

// Row by row through libtiff's own codec.
Result<void> WriteScanlines(TIFF* tif, const Picture& picture, const TiffEncodeOptions& options,
                            const TiffMessages& messages, const std::string& name)
{
    std::vector<uint8_t> row(size_t(picture.Width()) * size_t(SamplesOf(picture.Kind())));
    for (int32_t y = 0; y < picture.Height(); ++y) {
        // The flag is optional, and is looked at every 64 rows.
        if (options.cancel && (y % 64) == 0 && options.cancel->load())
            return Failure::Cancelled();
        RowForTiff(picture, y, row.data());
        // Rows go in from top to bottom, as the compressed strips are written in sequence. The
        // messages are checked too, for errors libtiff reported without failing the call.
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0 || messages.failed)
            return EncoderFailed(name, messages);
    }
    return Ok();
}

// The strips packed, differenced and compressed by TiffLzw on
// options.threads threads, and written as they are, in order.
Result<void> WriteLzwStrips(TIFF* tif, const Picture& picture, const TiffEncodeOptions& options,
                            const TiffMessages& messages, const std::string& name)
{
    const int samples = SamplesOf(picture.Kind());
    const size_t rowBytes = size_t(picture.Width()) * size_t(samples);
    const uint32_t rowsPerStrip = RowsPerStrip(picture);
    // Rounded up so that a partly filled last strip counts: 100 rows at 87 a strip give (100 + 86)
    // / 87 = 2.
    const size_t strips = (size_t(picture.Height()) + rowsPerStrip - 1) / rowsPerStrip;
    // May run on several threads at once, so it only reads the picture and the sizes, writes to
    // its own out, and leaves the TIFF handle alone.
    auto make = [&](size_t strip, std::vector<uint8_t>& out) {
        // One compressor and one buffer per thread, kept from strip to strip to save allocations.
        thread_local TiffLzw lzw;
        thread_local std::vector<uint8_t> rows;
        const int32_t first = int32_t(strip * rowsPerStrip);
        // The last strip ends with the picture, so rows is sized from the actual count and not
        // from rowsPerStrip.
        const int32_t end = std::min<int32_t>(picture.Height(), first + int32_t(rowsPerStrip));
        rows.resize(size_t(end - first) * rowBytes);
        for (int32_t y = first; y < end; ++y) {
            uint8_t* row = rows.data() + size_t(y - first) * rowBytes;
            // Packed first, then differenced from the right end, so that the left neighbour still
            // has its original value. The RGB pixels 10 20 30 and 13 25 29 become 10 20 30 and 3 5
            // 255, the last being -1 modulo 256. Each row starts afresh with a whole pixel.
            RowForTiff(picture, y, row);
            // The horizontal predictor: each sample less the one a pixel before.
            for (size_t i = rowBytes; i-- > size_t(samples);)
                row[i] = uint8_t(row[i] - row[i - size_t(samples)]);
        }
        lzw.Compress(rows.data(), rows.size(), out);
    };
    // The one place here that uses the handle. The strip goes in raw, past libtiff's own codec and
    // predictor, so its bytes must already agree with the tags.
    auto take = [&](size_t strip, const std::vector<uint8_t>& bytes) -> Result<void> {
        if (TIFFWriteRawStrip(tif, uint32_t(strip), const_cast<uint8_t*>(bytes.data()), tmsize_t(bytes.size())) < 0 ||
            messages.failed)
            return EncoderFailed(name, messages);
        return Ok();
    };
    return OrderedStrips::Run(strips, options.threads, make, take, options.cancel);
}

}  // namespace

// Builds the complete file in memory and gives it to the sink in one piece, because libtiff has to
// go back and fill in offsets. On an earlier failure or a cancel the sink has been given nothing.
Result<void> EncodeTiff(const Picture& picture, ByteSink& sink, const TiffEncodeOptions& options)
{
    SilenceGlobalHandlers();
    TiffMessages messages;
    auto openOptions = MakeTiffOptions(&messages, 0);
    if (!openOptions)
        return Fail(EX_OSERR, sink.Name() + ": out of memory");
    // Outlives the handle declared below, whose closing still writes into it.
    MemoryFile memory;
    // Classic TIFF holds 4 GiB; a larger result needs BigTIFF.
    const uint64_t raw = uint64_t(picture.Width()) * uint64_t(picture.Height()) * uint64_t(SamplesOf(picture.Kind()));
    // The format is fixed before the compressed size is known, so the choice goes by the raw size
    // and switches at 3 GiB, leaving a quarter of the classic range for growth.
    const char* mode = raw > (uint64_t(3) << 30) ? "w8" : "w";
    // LZW of grainy pixels comes out larger than they are. Only a guess:
    // when the room cannot be had, the file grows as it is written.
    (void)memory.Reserve(raw + raw / 2 + (1u << 20));
    TiffPtr tif(TIFFClientOpenExt(sink.Name().c_str(), mode, &memory, MemRead, MemWrite, MemSeek, TiffNoClose, MemSize,
                                  TiffNoMap, TiffNoUnmap, openOptions.get()));
    if (!tif)
        return Fail(EX_SOFTWARE, sink.Name() + ": TIFF encoder failed: " + messages.firstError);
    SetTags(tif.get(), picture, options);
    // libtiff's own LZW is used only on request; Deflate always takes the scanline way, which runs
    // on this thread.
    const bool ownLzw = options.compression == TiffCompression::Lzw && !options.libtiffLzw;
    if (Result<void> strips = ownLzw ? WriteLzwStrips(tif.get(), picture, options, messages, sink.Name())
                                     : WriteScanlines(tif.get(), picture, options, messages, sink.Name());
        !strips)
        return strips;
    // Writes out what is pending and then the directory, which needs the offsets and lengths of
    // all the strips.
    if (!TIFFWriteDirectory(tif.get()) || messages.failed)
        return EncoderFailed(sink.Name(), messages);
    tif.reset();  // flushes the last strip and the header
    // Closing returns no result, so an error during it shows only in the messages.
    if (messages.failed)
        return EncoderFailed(sink.Name(), messages);
    sink.Write(memory.bytes.get(), size_t(memory.size));
    return Ok();
}

namespace {

// Adapts the general write options to this codec's own. The list for notes is unnamed because
// encoding adds none, and libtiffLzw keeps its default.
Result<void> EncodeFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                               std::vector<std::string>*)
{
    TiffEncodeOptions tiff;
    tiff.compression = options.tiffCompression;
    tiff.threads = options.threads;
    tiff.cancel = options.cancel;
    tiff.xResolution = options.xResolution;
    tiff.yResolution = options.yResolution;
    tiff.resolutionPerCentimetre = options.resolutionPerCentimetre;
    return EncodeTiff(picture, sink, tiff);
}

// In TiffCompression's order.
constexpr const char* kCompressionNames[] = {"lzw", "deflate"};
constexpr CodecOption kOptions[] = {{WriteOption::Compression, 0, 1, kCompressionNames}};

}  // namespace

// constinit makes the compiler build the entry as a constant, so other start-up code may use it
// whatever the order of initialisation.
constinit const Codec kTiffCodec = {
    PictureFormat::Tiff, "TIFF", "tiff", "tif tiff", LooksLikeTiff, DecodeTiff, EncodeFromOptions, kOptions,
};
