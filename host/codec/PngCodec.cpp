#include "PngCodec.h"

#include "ParallelDeflate.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Failure Damaged(const std::string& name, int rc)
{
    return Fail(EX_DATAERR, name + ": damaged or truncated PNG: " + spng_strerror(rc));
}

// One decoded row (in libspng's byte order) into the bitmap's layout.
void ConvertDecodedRow(const uint8_t* in, uint8_t* out, int32 width, int fmt, PixelKind kind)
{
    switch (fmt) {
    case SPNG_FMT_G8:
        std::memcpy(out, in, size_t(width));
        break;
    case SPNG_FMT_GA16: {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
        for (int32 x = 0; x < width; ++x)
            out[x] = uint8_t((uint32_t(s[2 * x]) * 255 + 32767) / 65535);
        break;
    }
    case SPNG_FMT_RGB8:
        for (int32 x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    default:  // SPNG_FMT_RGBA8
        for (int32 x = 0; x < width; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
        break;
    }
    (void)kind;
}

}  // namespace

bool LooksLikePng(const unsigned char* bytes, size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(bytes, kSignature, 8) == 0;
}

namespace {

Result<void> CheckPngSize(const spng_ihdr& ihdr, const std::string& name, const DecodeLimits& limits)
{
    const uint64_t pixels = uint64_t(ihdr.width) * ihdr.height;
    if (pixels > limits.maxPixels)
        return Fail(EX_DATAERR, name + ": picture is " + std::to_string(ihdr.width) + " x " +
                                    std::to_string(ihdr.height) + " (" + std::to_string(pixels) +
                                    " pixels), more than --max-pixels " +
                                    std::to_string(limits.maxPixels) + " allows");
    if (ihdr.width > 16777216 || ihdr.height > 16777216)
        return Fail(EX_DATAERR, name + ": picture is " + std::to_string(ihdr.width) + " x " +
                                    std::to_string(ihdr.height) + ", wider or taller than 16777216");
    return Ok();
}

// The picture's kind of pixels and the libspng format its rows decode to.
struct PngLayout {
    PixelKind kind;
    int fmt;
};

PngLayout LayoutFor(const spng_ihdr& ihdr, bool hasTrns)
{
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        return {hasTrns ? PixelKind::GreyAlpha : PixelKind::Grey,
                hasTrns ? SPNG_FMT_RGBA8 : ihdr.bit_depth == 16 ? SPNG_FMT_GA16 : SPNG_FMT_G8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return {PixelKind::GreyAlpha, SPNG_FMT_RGBA8};
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_INDEXED:
        return {hasTrns ? PixelKind::RGBA : PixelKind::RGB, hasTrns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8};
    default:
        return {PixelKind::RGBA, SPNG_FMT_RGBA8};
    }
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

// Rows one at a time, as they arrive.
Result<void> DecodeProgressive(spng_ctx* ctx, const spng_ihdr& ihdr, PngLayout layout, size_t rowSize,
                               Picture& picture, const std::string& name)
{
    std::vector<uint8_t> row(rowSize);
    if (int rc = spng_decode_image(ctx, nullptr, 0, layout.fmt, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return Damaged(name, rc);
    for (;;) {
        spng_row_info info{};
        int rc = spng_get_row_info(ctx, &info);
        if (rc)
            return Damaged(name, rc);
        rc = spng_decode_row(ctx, row.data(), row.size());
        if (rc != 0 && rc != SPNG_EOI)
            return Damaged(name, rc);
        if (info.row_num >= ihdr.height)
            return Damaged(name, SPNG_EOVERFLOW);
        ConvertDecodedRow(row.data(), picture.Row(int32(info.row_num)), int32(ihdr.width), layout.fmt, layout.kind);
        if (rc == SPNG_EOI)
            return Ok();
    }
}

// Adam7 rows arrive pass by pass; decode the whole image first.
Result<void> DecodeInterlaced(spng_ctx* ctx, const spng_ihdr& ihdr, PngLayout layout, size_t imageSize,
                              size_t rowSize, Picture& picture, const std::string& name)
{
    std::vector<uint8_t> image;
    try {
        image.resize(imageSize);
    } catch (const std::bad_alloc&) {
        return Fail(EX_OSERR, name + ": not enough memory to de-interlace the picture");
    }
    if (int rc = spng_decode_image(ctx, image.data(), image.size(), layout.fmt, SPNG_DECODE_TRNS))
        return Damaged(name, rc);
    for (uint32_t y = 0; y < ihdr.height; ++y)
        ConvertDecodedRow(image.data() + size_t(y) * rowSize, picture.Row(int32(y)), int32(ihdr.width),
                          layout.fmt, layout.kind);
    return Ok();
}

}  // namespace

Result<DecodedPicture> DecodePng(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx)
        return Fail(EX_OSERR, name + ": out of memory");
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(ctx.get(), size_t(limits.maxChunkBytes), size_t(limits.maxChunkBytes));
    spng_set_png_file(ctx.get(), file);

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr))
        return Damaged(name, rc);
    if (Result<void> size = CheckPngSize(ihdr, name, limits); !size)
        return size.failure();

    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
    const PngLayout layout = LayoutFor(ihdr, hasTrns);

    DecodedPicture result;
    if (ihdr.bit_depth == 16)
        result.notes.push_back("16-bit channels reduced to 8 bits");

    size_t imageSize = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), layout.fmt, &imageSize))
        return Damaged(name, rc);
    const size_t rowSize = imageSize / ihdr.height;

    auto picture = std::make_unique<Picture>(int32(ihdr.width), int32(ihdr.height), layout.kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(ihdr.width) +
                                  " x " + std::to_string(ihdr.height) + " picture");
    ReadIcc(ctx.get(), *picture);

    Result<void> decoded = ihdr.interlace_method == SPNG_INTERLACE_NONE
                               ? DecodeProgressive(ctx.get(), ihdr, layout, rowSize, *picture, name)
                               : DecodeInterlaced(ctx.get(), ihdr, layout, imageSize, rowSize, *picture, name);
    if (!decoded)
        return decoded.failure();
    result.picture = std::move(picture);
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

void WriteChunk(ByteSink& sink, const char type[4], const uint8_t* data, size_t size)
{
    sink.WriteBE32(uint32_t(size));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    sink.Write(type, 4);
    if (size > 0) {
        crc = crc32_z(crc, data, size);
        sink.Write(data, size);
    }
    sink.WriteBE32(uint32_t(crc));
}

int PngColorType(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return 0;
    case PixelKind::GreyAlpha: return 4;
    case PixelKind::RGB: return 2;
    case PixelKind::RGBA: return 6;
    }
    return 0;
}

int PngBytesPerPixel(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Grey: return 1;
    case PixelKind::GreyAlpha: return 2;
    case PixelKind::RGB: return 3;
    case PixelKind::RGBA: return 4;
    }
    return 1;
}

// One bitmap row into PNG byte order.
void ConvertRowForPng(const Picture& picture, int32 y, uint8_t* out)
{
    const uint8_t* in = picture.Row(y);
    const int32 w = picture.Width();
    switch (picture.Kind()) {
    case PixelKind::Grey:
        std::memcpy(out, in, size_t(w));
        break;
    case PixelKind::GreyAlpha:
        for (int32 x = 0; x < w; ++x) {
            out[2 * x] = in[4 * x];
            out[2 * x + 1] = in[4 * x + 3];
        }
        break;
    case PixelKind::RGB:
        for (int32 x = 0; x < w; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    case PixelKind::RGBA:
        for (int32 x = 0; x < w; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
        break;
    }
}

inline uint8_t Paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Filters cur (prev: the row above, zeros for the first) with filter type t.
void ApplyFilter(int t, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
    switch (t) {
    case 0:
        std::memcpy(out, cur, n);
        break;
    case 1:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(cur[i] - (i >= size_t(bpp) ? cur[i - bpp] : 0));
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(cur[i] - ((i >= size_t(bpp) ? cur[i - bpp] : 0) + prev[i]) / 2);
        break;
    default:
        for (size_t i = 0; i < n; ++i) {
            int a = i >= size_t(bpp) ? cur[i - bpp] : 0;
            int c = i >= size_t(bpp) ? prev[i - bpp] : 0;
            out[i] = uint8_t(cur[i] - Paeth(a, prev[i], c));
        }
        break;
    }
}

uint64_t SignedCost(const uint8_t* data, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(data[i]))));
    return sum;
}

// Filters rows [first, end) into out, each as filter byte + row; prev is
// the converted row first - 1 (or zeros) on entry and the last row on exit.
class RowFilterer {
public:
    RowFilterer(const Picture& picture, int filter)
        : fPicture(picture), fFilter(filter), fN(size_t(picture.Width()) * size_t(PngBytesPerPixel(picture.Kind()))),
          fBpp(PngBytesPerPixel(picture.Kind())), fPrev(fN, 0), fCur(fN), fCandidate(fN), fBest(fN)
    {
    }

    void Start(int32 y)
    {
        if (y > 0)
            ConvertRowForPng(fPicture, y - 1, fPrev.data());
        else
            std::fill(fPrev.begin(), fPrev.end(), 0);
    }

    void FilterRow(int32 y, std::vector<uint8_t>& out)
    {
        ConvertRowForPng(fPicture, y, fCur.data());
        int chosen = fFilter;
        if (fFilter < 0) {
            uint64_t bestCost = UINT64_MAX;
            for (int t = 0; t < 5; ++t) {
                ApplyFilter(t, fCur.data(), fPrev.data(), fN, fBpp, fCandidate.data());
                uint64_t cost = t == 0 ? SignedCost(fCur.data(), fN) : SignedCost(fCandidate.data(), fN);
                if (cost < bestCost) {
                    bestCost = cost;
                    chosen = t;
                    fBest.swap(fCandidate);
                }
            }
        } else {
            ApplyFilter(chosen, fCur.data(), fPrev.data(), fN, fBpp, fBest.data());
        }
        out.push_back(uint8_t(chosen));
        out.insert(out.end(), fBest.begin(), fBest.end());
        fPrev.swap(fCur);
    }

private:
    const Picture& fPicture;
    int fFilter;
    size_t fN;
    int fBpp;
    std::vector<uint8_t> fPrev, fCur, fCandidate, fBest;
};

}  // namespace

Result<void> EncodePng(const Picture& picture, ByteSink& sink, const PngEncodeOptions& options)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    sink.Write(kSignature, 8);

    uint8_t ihdr[13];
    const uint32_t w = uint32_t(picture.Width()), h = uint32_t(picture.Height());
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(w >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = uint8_t(PngColorType(picture.Kind()));
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    WriteChunk(sink, "IHDR", ihdr, sizeof ihdr);

    if (picture.hasIcc && !picture.icc.data.empty()) {
        std::string profileName = picture.icc.name.substr(0, 79);
        if (profileName.empty())
            profileName = "ICC profile";
        std::vector<uint8_t> chunk(profileName.begin(), profileName.end());
        chunk.push_back(0);
        chunk.push_back(0);  // compression method: deflate
        uLongf packedSize = compressBound(uLong(picture.icc.data.size()));
        size_t at = chunk.size();
        chunk.resize(at + packedSize);
        if (compress2(chunk.data() + at, &packedSize, picture.icc.data.data(), uLong(picture.icc.data.size()), 9) != Z_OK)
            return Fail(EX_SOFTWARE, sink.Name() + ": cannot compress the colour profile");
        chunk.resize(at + packedSize);
        WriteChunk(sink, "iCCP", chunk.data(), chunk.size());
    }

    const size_t filteredRow = 1 + size_t(w) * size_t(PngBytesPerPixel(picture.Kind()));
    const size_t rowsPerBand = std::max<size_t>(1, options.bandBytes / filteredRow);
    const size_t bandCount = (h + rowsPerBand - 1) / rowsPerBand;
    const size_t dictionaryRows = (32768 + filteredRow - 1) / filteredRow;

    auto produce = [&](size_t band, std::vector<uint8_t>& data, std::vector<uint8_t>& dictionary) {
        const size_t first = band * rowsPerBand;
        const size_t end = std::min<size_t>(h, first + rowsPerBand);
        const size_t dictFirst = first > dictionaryRows ? first - dictionaryRows : 0;
        RowFilterer filterer(picture, options.filter);
        filterer.Start(int32(dictFirst));
        data.reserve((end - first) * filteredRow);
        for (size_t y = dictFirst; y < first; ++y)
            filterer.FilterRow(int32(y), dictionary);
        for (size_t y = first; y < end; ++y)
            filterer.FilterRow(int32(y), data);
    };
    auto emit = [&](const uint8_t* data, size_t size, bool) { WriteChunk(sink, "IDAT", data, size); };

    ParallelDeflate deflater({options.level, options.strategy, options.threads});
    Result<void> packed = deflater.Run(bandCount, produce, emit, options.cancel);
    if (!packed.ok()) {
        if (packed.failure().exitCode == 0)
            return packed;
        return Fail(packed.failure().exitCode, sink.Name() + ": " + packed.failure().message);
    }
    WriteChunk(sink, "IEND", nullptr, 0);
    return Ok();
}
