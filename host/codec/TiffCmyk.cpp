/*
 * Reads CMYK pictures into the bitmap as RGB. ReadsAsCmyk tells which layouts qualify; for those,
 * ReadCmyk has GatherSamples decode the strips or tiles into one interleaved 8-bit buffer, then
 * converts it row by row through the picture's profile. The buffer holds four inks a pixel, or
 * five samples with alpha. The profile must already be in the picture when ReadCmyk starts, and is
 * gone when it succeeds.
 */
#include "TiffCmyk.h"

#include "CmykToRgb.h"
#include "TiffSampleReduction.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The first `keep` samples of every pixel, 8 bits each, interleaved.
Result<std::vector<uint8_t>> GatherSamples(TIFF* tif, const TiffLayout& l, int keep, TiffMessages& messages,
                                           const std::string& name, const DecodeLimits& limits)
{
    auto damaged = [&](const std::string& why) {
        return Fail(EX_DATAERR, name + ": damaged or unsupported TIFF: " + why);
    };
    const bool tiled = TIFFIsTiled(tif);
    uint32_t bw = l.width, bh = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
    }
    // A file without the rows-per-strip tag reports the largest 32-bit number, meaning one strip;
    // the clamp turns that into the picture's height.
    bh = std::min(bh, l.height);
    if (bw == 0 || bh == 0)
        return damaged("tiles or strips without size");
    const bool planes = l.planar == PLANARCONFIG_SEPARATE;
    const int perBlock = planes ? 1 : l.samples;
    const uint64_t sampleBytes = l.bits / 8;
    const uint64_t rowBytes = uint64_t(bw) * uint64_t(perBlock) * sampleBytes;
    const uint64_t blockBytes = rowBytes * bh;
    const uint64_t pictureBytes = uint64_t(l.width) * l.height * l.samples * sampleBytes;
    // Tiles are padded, so a small picture may rightly have a bigger tile: 100 x 100 CMYK is 40000
    // bytes, a 256 x 256 tile 262144. The 64 MiB floor lets that through.
    if (blockBytes > std::max<uint64_t>(pictureBytes * 4, 64u << 20))
        return damaged("a " + std::to_string(bw) + " x " + std::to_string(bh) + " block is far larger than the picture");
    std::vector<uint8_t> samples, block;
    try {
        samples.resize(size_t(l.width) * l.height * size_t(keep));
        block.resize(size_t(blockBytes));
    } catch (const std::bad_alloc&) {
        return Fail(EX_OSERR, name + ": not enough memory for the CMYK samples");
    }
    // In planes, those past the ones kept are not decoded at all.
    for (int plane = 0; plane < (planes ? keep : 1); ++plane)
        for (uint32_t by = 0; by < l.height; by += bh)
            for (uint32_t bx = 0; bx < l.width; bx += bw) {
                if (limits.Cancelled())
                    return DecodeCancelled(name);
                const uint32_t rows = std::min(bh, l.height - by), cols = std::min(bw, l.width - bx);
                // A tile is stored whole even at the edge, but the last strip may be short: with
                // height 100 and 64 rows a strip, the second needs 36 rows.
                const uint64_t need = tiled ? blockBytes : rowBytes * rows;
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, bx, by, 0, uint16_t(plane)), block.data(),
                                                tmsize_t(blockBytes))
                          : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, by, uint16_t(plane)), block.data(),
                                                 tmsize_t(need));
                if (got < 0 || messages.failed)
                    return damaged(messages.failed ? messages.firstError : "cannot read the picture data");
                // Without this, bytes left from the block before would be taken for samples.
                if (uint64_t(got) < need)
                    return damaged("the data of rows " + std::to_string(by) + ".. ends early");
                for (uint32_t r = 0; r < rows; ++r)
                    for (uint32_t c = 0; c < cols; ++c)
                        for (int s = 0; s < (planes ? 1 : keep); ++s) {
                            // The stride is perBlock, not keep, so extra samples after the kept
                            // ones are stepped over.
                            const uint8_t* in = block.data() + r * rowBytes + (uint64_t(c) * perBlock + s) * sampleBytes;
                            uint8_t v = in[0];
                            if (sampleBytes == 2) {
                                uint16_t wide;
                                std::memcpy(&wide, in, 2);
                                v = Reduce16(wide);
                            }
                            samples[(size_t(by + r) * l.width + bx + c) * size_t(keep) + size_t(planes ? plane : s)] = v;
                        }
            }
    return samples;
}

}  // namespace

bool ReadsAsCmyk(TIFF* tif, const TiffLayout& l)
{
    uint16_t inks = INKSET_CMYK, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Other orientations and ink sets are left to the caller's other readers.
    return l.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && l.samples >= 4 && l.samples <= 16 &&
           (l.bits == 8 || l.bits == 16) && l.sampleFormat == SAMPLEFORMAT_UINT &&
           l.orientation == ORIENTATION_TOPLEFT && compression != COMPRESSION_OJPEG &&
           (l.planar == PLANARCONFIG_CONTIG || l.planar == PLANARCONFIG_SEPARATE);
}

Result<void> ReadCmyk(TIFF* tif, const TiffLayout& l, TiffMessages& messages, Picture& picture,
                      const std::string& name, const DecodeLimits& limits, std::vector<std::string>& notes)
{
    const int keep = l.alpha ? 5 : 4;
    Result<std::vector<uint8_t>> samples = GatherSamples(tif, l, keep, messages, name, limits);
    if (!samples)
        return samples.failure();
    // Must come before the profile is cleared below, as the conversion is built from it.
    const CmykToRgb convert(picture.icc.data, false);
    std::vector<uint8_t> cmyk(size_t(l.width) * 4), bgr(size_t(l.width) * 3);
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint8_t* in = samples->data() + size_t(y) * l.width * size_t(keep);
        for (uint32_t x = 0; x < l.width; ++x)
            std::memcpy(&cmyk[size_t(x) * 4], in + size_t(x) * size_t(keep), 4);
        convert.Convert(cmyk.data(), bgr.data(), l.width);
        uint8_t* out = picture.Row(int32_t(y));
        for (uint32_t x = 0; x < l.width; ++x) {
            const int bpp = picture.BytesPerPixel();
            std::memcpy(out + size_t(x) * size_t(bpp), &bgr[size_t(x) * 3], 3);
            // The step of 5 relies on keep being 5, that is, on l.alpha being set whenever the
            // bitmap has four bytes a pixel. Alpha bypasses the colour conversion.
            if (bpp == 4)
                out[size_t(x) * 4 + 3] = in[size_t(x) * 5 + 4];
        }
    }
    // The note reaches the caller only when the whole picture was converted.
    notes.push_back(convert.Note());
    // The profile describes the inks, not the RGB they became.
    picture.hasIcc = false;
    picture.icc = {};
    return Ok();
}
