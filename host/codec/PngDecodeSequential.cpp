// The sequential PNG reading: libspng reads the file row by row (or whole,
// for an interlaced one) through a PngStreamChecker, which checks what
// libspng leaves unchecked; any fault is a failure naming its cause.

#include "PngCodec.h"

#include "PngRows.h"
#include "PngStreamChecker.h"

#include <spng.h>

#include <algorithm>
#include <cstring>

namespace {

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Failure Damaged(const std::string& name, const std::string& why)
{
    return Fail(EX_DATAERR, name + ": damaged or truncated PNG: " + why);
}

// The cause of a libspng failure: the checker's when it stopped the
// reading, else libspng's own.
Failure Damaged(const std::string& name, int rc, PngStreamChecker& checker)
{
    checker.Settle();
    if (!checker.Fault().empty())
        return Damaged(name, checker.Fault());
    if (rc == SPNG_IO_EOF)
        return Damaged(name, "the file ends early");
    if (rc == SPNG_ECHUNK_LIMITS)
        return Damaged(name, "a chunk exceeds the size limit (" + std::to_string(checker.ChunkLimit() >> 20) +
                                 " MiB for text and profiles, unpacked)");
    return Damaged(name, spng_strerror(rc));
}

PngLayout LayoutFor(const spng_ihdr& ihdr, bool hasTrns)
{
    // 16-bit rows come whole (libspng's 8-bit formats drop the low byte)
    // and are rounded to 8 bits as they land.
    const bool wide = ihdr.bit_depth == 16;
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        return {hasTrns ? PixelKind::GreyAlpha : PixelKind::Grey,
                hasTrns ? (wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8) : wide ? SPNG_FMT_GA16 : SPNG_FMT_G8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return {PixelKind::GreyAlpha, wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8};
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return {hasTrns ? PixelKind::RGBA : PixelKind::RGB,
                wide ? SPNG_FMT_RGBA16 : hasTrns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8};
    case SPNG_COLOR_TYPE_INDEXED:
        return {hasTrns ? PixelKind::RGBA : PixelKind::RGB, SPNG_FMT_PNG, true, ihdr.bit_depth};
    default:
        return {PixelKind::RGBA, wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8};
    }
}

Result<Palette> ReadPalette(spng_ctx* ctx, const spng_trns* trns, const std::string& name,
                            PngStreamChecker& checker)
{
    Palette palette;
    spng_plte plte{};
    if (int rc = spng_get_plte(ctx, &plte))
        return Damaged(name, rc == SPNG_ECHUNKAVAIL ? SPNG_ENOPLTE : rc, checker);
    palette.entries = std::min<uint32_t>(plte.n_entries, 256);
    for (uint32_t i = 0; i < palette.entries; ++i) {
        palette.rgba[i][0] = plte.entries[i].red;
        palette.rgba[i][1] = plte.entries[i].green;
        palette.rgba[i][2] = plte.entries[i].blue;
        palette.rgba[i][3] = trns && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
    }
    return palette;
}

void ReadIcc(spng_ctx* ctx, Picture& picture)
{
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile_len > 0) {
        picture.hasIcc = true;
        picture.icc.name = iccp.profile_name;
        picture.icc.data.assign(reinterpret_cast<uint8_t*>(iccp.profile),
                                reinterpret_cast<uint8_t*>(iccp.profile) + iccp.profile_len);
    }
}

// The frame count of an animated PNG's acTL chunk; 0 for a still one.
// Unknown chunks are kept only while those before the image are read, so
// that the frames' data after it costs nothing.
uint32_t AnimationFrames(spng_ctx* ctx)
{
    uint32_t n = 0;
    uint32_t frames = 0;
    if (spng_get_unknown_chunks(ctx, nullptr, &n) == 0 && n > 0) {
        std::vector<spng_unknown_chunk> chunks(n);
        if (spng_get_unknown_chunks(ctx, chunks.data(), &n) == 0)
            for (const spng_unknown_chunk& chunk : chunks)
                if (std::memcmp(chunk.type, "acTL", 4) == 0 && chunk.length >= 4) {
                    const auto* p = static_cast<const uint8_t*>(chunk.data);
                    frames = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                }
    }
    spng_set_option(ctx, SPNG_KEEP_UNKNOWN_CHUNKS, 0);
    return frames;
}

struct DecodeContext {
    spng_ctx* ctx;
    const spng_ihdr& ihdr;
    const PngLayout& layout;
    const Palette& palette;
    PngStreamChecker& checker;
    const std::string& name;
    const DecodeLimits& limits;
};

Failure PaletteFault(const DecodeContext& c, uint32_t index, uint32_t row)
{
    return Damaged(c.name, "palette index " + std::to_string(index) + " in row " + std::to_string(row) +
                               " is past the end of the " + std::to_string(c.palette.entries) + "-colour palette");
}

// Rows one at a time, as they arrive.
Result<void> DecodeProgressive(const DecodeContext& c, size_t rowSize, Picture& picture)
{
    std::vector<uint8_t> row(rowSize);
    if (int rc = spng_decode_image(c.ctx, nullptr, 0, c.layout.fmt, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return Damaged(c.name, rc, c.checker);
    for (;;) {
        if (c.limits.Cancelled())
            return DecodeCancelled(c.name);
        spng_row_info info{};
        int rc = spng_get_row_info(c.ctx, &info);
        if (rc)
            return Damaged(c.name, rc, c.checker);
        rc = spng_decode_row(c.ctx, row.data(), row.size());
        if (rc != 0 && rc != SPNG_EOI)
            return Damaged(c.name, rc, c.checker);
        if (info.row_num >= c.ihdr.height)
            return Damaged(c.name, SPNG_EOVERFLOW, c.checker);
        uint32_t bad = 0;
        if (!ConvertDecodedRow(row.data(), picture.Row(int32(info.row_num)), int32(c.ihdr.width), c.layout,
                               c.palette, &bad))
            return PaletteFault(c, bad, info.row_num);
        if (rc == SPNG_EOI)
            return Ok();
    }
}

// Adam7 rows arrive pass by pass; decode the whole image first.
Result<void> DecodeInterlaced(const DecodeContext& c, size_t imageSize, size_t rowSize, Picture& picture)
{
    std::vector<uint8_t> image;
    try {
        image.resize(imageSize);
    } catch (const std::bad_alloc&) {
        return Fail(EX_OSERR, c.name + ": not enough memory to de-interlace the picture");
    }
    if (int rc = spng_decode_image(c.ctx, image.data(), image.size(), c.layout.fmt, SPNG_DECODE_TRNS))
        return Damaged(c.name, rc, c.checker);
    for (uint32_t y = 0; y < c.ihdr.height; ++y) {
        uint32_t bad = 0;
        if (!ConvertDecodedRow(image.data() + size_t(y) * rowSize, picture.Row(int32(y)), int32(c.ihdr.width),
                               c.layout, c.palette, &bad))
            return PaletteFault(c, bad, y);
    }
    return Ok();
}

// Reads the chunks after the image up to IEND, through libspng (which
// checks what it knows of them) and the checker.
Result<void> FinishFile(const DecodeContext& c)
{
    if (int rc = spng_decode_chunks(c.ctx))
        return Damaged(c.name, rc, c.checker);
    c.checker.Finish();
    if (!c.checker.Fault().empty())
        return Damaged(c.name, c.checker.Fault());
    return Ok();
}

}  // namespace

Result<DecodedPicture> DecodePngSequential(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx)
        return Fail(EX_OSERR, name + ": out of memory");
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(ctx.get(), size_t(limits.maxChunkBytes), size_t(limits.maxChunkBytes));
    PngStreamChecker checker(file);
    checker.SetChunkLimit(limits.maxChunkBytes);
    spng_set_png_stream(ctx.get(), PngStreamChecker::Read, &checker);
    spng_set_option(ctx.get(), SPNG_KEEP_UNKNOWN_CHUNKS, 1);

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr))
        return Damaged(name, rc, checker);
    // The size first, so that a huge header is refused before anything
    // else is read; again below with tRNS known.
    if (Result<void> size = CheckDecodeSize(ihdr.width, ihdr.height, LayoutFor(ihdr, false).kind, name, limits);
        !size)
        return size.failure();
    // Every chunk before the image, so that their faults come with
    // libspng's own words rather than a later "non-recoverable state".
    if (int rc = spng_decode_chunks(ctx.get()))
        return Damaged(name, rc, checker);

    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
    const PngLayout layout = LayoutFor(ihdr, hasTrns);
    if (Result<void> size = CheckDecodeSize(ihdr.width, ihdr.height, layout.kind, name, limits); !size)
        return size.failure();
    Palette palette;
    if (layout.indexed) {
        Result<Palette> read = ReadPalette(ctx.get(), hasTrns ? &trns : nullptr, name, checker);
        if (!read)
            return read.failure();
        palette = *read;
    }

    DecodedPicture result;
    if (ihdr.bit_depth == 16)
        result.notes.push_back("16-bit channels reduced to 8 bits");
    if (const uint32_t frames = AnimationFrames(ctx.get()); frames > 1)
        result.notes.push_back("the animation has " + std::to_string(frames) + " frames; only the default image is read");

    size_t imageSize = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), layout.fmt, &imageSize))
        return Damaged(name, rc, checker);
    const size_t rowSize = imageSize / ihdr.height;

    auto picture = std::make_unique<Picture>(int32(ihdr.width), int32(ihdr.height), layout.kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(ihdr.width) +
                                  " x " + std::to_string(ihdr.height) + " picture");
    ReadIcc(ctx.get(), *picture);

    const DecodeContext c{ctx.get(), ihdr, layout, palette, checker, name, limits};
    Result<void> decoded = ihdr.interlace_method == SPNG_INTERLACE_NONE
                               ? DecodeProgressive(c, rowSize, *picture)
                               : DecodeInterlaced(c, imageSize, rowSize, *picture);
    if (!decoded)
        return decoded.failure();
    if (Result<void> finished = FinishFile(c); !finished)
        return finished.failure();
    result.picture = std::move(picture);
    return result;
}
