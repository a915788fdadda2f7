// The whole-file PNG reading: a regular file of the common kinds is read
// into memory at once, its chunks checked in place, its image data inflated
// in one piece with libdeflate and its rows unfiltered here. Anything about
// a file that is not as this reading wants it is a PngFallback, and the file
// goes to the sequential reading, which judges it and names any fault; so
// every verdict and message is the sequential reading's.

#include "PngCodec.h"

#include "PagePrefault.h"
#include "PngBytes.h"
#include "PngFilters.h"
#include "PngRows.h"
#include "ZlibVerifier.h"

#include <libdeflate.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

const char* PngFallbackText(PngFallback fallback)
{
    switch (fallback) {
    case PngFallback::None: return "read whole";
    case PngFallback::NotAFile: return "not a regular file";
    case PngFallback::TooLong: return "longer than its rows could need";
    case PngFallback::Header: return "not 8-bit grey, RGB or RGBA without interlacing";
    case PngFallback::RowsTooLarge: return "more rows than are inflated whole";
    case PngFallback::CannotRead: return "cannot be read whole";
    case PngFallback::Chunks: return "a chunk cut short, out of place or with a wrong checksum";
    case PngFallback::Transparency: return "a palette or transparency chunk";
    case PngFallback::TooLarge: return "beyond the decode limits";
    case PngFallback::OtherChunks: return "a chunk besides the image data that libspng refuses";
    case PngFallback::OutOfMemory: return "out of memory";
    case PngFallback::ImageData: return "image data that does not inflate to its rows";
    case PngFallback::RowFilter: return "an unknown row filter";
    case PngFallback::Cancelled: return "cancelled";
    }
    return "";
}

namespace {

struct ChunkSpan {
    const uint8_t* type;
    const uint8_t* data;
    uint32_t length;
    const uint8_t* whole;  // length, type, data and CRC
    size_t wholeSize;
};

// The file's bytes from offset on, read into memory (not mapped: a file
// cut short by another program while mapped would end the process): into
// memory of their own, or into the picture's pixel memory, which they fit
// and which the rows overwrite only once the image data is inflated.
struct FileBytes {
    std::unique_ptr<uint8_t[]> owned;  // not cleared first: read() fills it
    uint8_t* data = nullptr;
    size_t size = 0;
    std::unique_ptr<Picture> picture;  // holds data when owned is empty

    void Release()
    {
        owned.reset();
        data = nullptr;
        size = 0;
    }
};

// into: the picture whose pixel memory takes the bytes, or none.
FileBytes ReadRest(int fd, off_t offset, size_t size, std::unique_ptr<Picture> into)
{
    FileBytes bytes;
    if (into) {
        bytes.picture = std::move(into);
        bytes.data = bytes.picture->Row(0);
    } else {
        bytes.owned.reset(new (std::nothrow) uint8_t[size]);
        bytes.data = bytes.owned.get();
    }
    if (!bytes.data)
        return bytes;
    while (bytes.size < size) {
        const ssize_t n = ::pread(fd, bytes.data + bytes.size, size - bytes.size, offset + off_t(bytes.size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.size += size_t(n);
    }
    return bytes;
}

bool IsType(const ChunkSpan& chunk, const char* type)
{
    return std::memcmp(chunk.type, type, 4) == 0;
}

// The file's chunks, up to and including IEND, when every one is whole with
// a correct checksum, IHDR comes first and the image data is one unbroken
// run of IDAT chunks.
struct ChunkWalk {
    std::vector<ChunkSpan> before, idat, after;  // after ends with IEND
};

// The chunk at `at`, when it is whole with a correct checksum.
std::optional<ChunkSpan> ChunkAt(const uint8_t* bytes, size_t size, size_t at)
{
    if (size - at < 12)
        return std::nullopt;
    const uint32_t length = BigEndian32(bytes + at);
    if (length > 0x7FFFFFFFu || size - at - 12 < length)
        return std::nullopt;
    ChunkSpan chunk{bytes + at + 4, bytes + at + 8, length, bytes + at, size_t(length) + 12};
    // libdeflate's CRC-32 (carry-less multiplication where the processor
    // has it) is the same function as zlib's, several times faster.
    if (libdeflate_crc32(0, chunk.type, size_t(length) + 4) != BigEndian32(chunk.data + length))
        return std::nullopt;
    return chunk;
}

PngFallback WalkChunks(const uint8_t* bytes, size_t size, ChunkWalk& walk)
{
    if (!LooksLikePng(bytes, size))
        return PngFallback::Header;
    for (size_t at = 8;;) {
        const std::optional<ChunkSpan> chunk = ChunkAt(bytes, size, at);
        if (!chunk)
            return PngFallback::Chunks;
        const bool first = walk.before.empty() && walk.idat.empty();
        if (first != IsType(*chunk, "IHDR"))
            return PngFallback::Chunks;
        if (IsType(*chunk, "IDAT")) {
            if (!walk.after.empty())
                return PngFallback::Chunks;  // image data in two runs
            walk.idat.push_back(*chunk);
        } else if (walk.idat.empty()) {
            walk.before.push_back(*chunk);
        } else {
            walk.after.push_back(*chunk);
        }
        at += chunk->wholeSize;
        if (IsType(*chunk, "IEND"))
            return walk.idat.empty() ? PngFallback::Chunks : PngFallback::None;
    }
}

// Whether a file that starts with these bytes (the signature and IHDR, 33
// bytes) may be read whole: 8-bit grey, RGB or RGBA, not interlaced, with
// rows that fit ZlibVerifier::WholeSuits. Looked at before the rest is read.
PngFallback HeaderFallback(const uint8_t* head, size_t size)
{
    if (size < 33 || !LooksLikePng(head, size) || BigEndian32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return PngFallback::Header;
    const uint8_t* ihdr = head + 16;
    const uint32_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
    const int depth = ihdr[8], colourType = ihdr[9];
    if (!(width > 0 && height > 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu && depth == 8 &&
          (colourType == 0 || colourType == 2 || colourType == 6) && ihdr[10] == 0 && ihdr[11] == 0 &&
          ihdr[12] == 0))
        return PngFallback::Header;
    return ZlibVerifier::WholeSuits(ExpectedImageBytes(ihdr)) ? PngFallback::None : PngFallback::RowsTooLarge;
}

// What the whole reading needs of the header.
struct WholeImage {
    const uint8_t* ihdr;
    uint32_t width, height;
    int colourType;
    int bpp;
    PixelKind kind;
    uint64_t expected;  // bytes of filtered rows
};

WholeImage ImageOf(const uint8_t* ihdr)
{
    const int colourType = ihdr[9];
    return {ihdr,
            BigEndian32(ihdr),
            BigEndian32(ihdr + 4),
            colourType,
            colourType == 0 ? 1 : colourType == 2 ? 3 : 4,
            colourType == 0 ? PixelKind::Grey : colourType == 2 ? PixelKind::RGB : PixelKind::RGBA,
            ExpectedImageBytes(ihdr)};
}

// What libspng says about the chunks other than the image data, heard by
// decoding, sequentially, the same chunks around a one-pixel image of the
// same kind; that also gives the colour profile and the notes.
PngFallback ReadOtherChunks(const uint8_t* bytes, const ChunkWalk& walk, const WholeImage& image,
                            const std::string& name, const DecodeLimits& limits, DecodedPicture& others)
{
    std::string stand(reinterpret_cast<const char*>(bytes), 8);
    std::string oneByOne(reinterpret_cast<const char*>(image.ihdr), 13);
    oneByOne.replace(0, 8, Be32(1) + Be32(1));
    stand += MakeChunk("IHDR", oneByOne);
    for (size_t i = 1; i < walk.before.size(); ++i)
        stand.append(reinterpret_cast<const char*>(walk.before[i].whole), walk.before[i].wholeSize);
    const std::string row(size_t(1 + image.bpp), '\0');
    uLongf packedSize = compressBound(uLong(row.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()),
              uLong(row.size()), 1);
    packed.resize(packedSize);
    stand += MakeChunk("IDAT", packed);
    for (const ChunkSpan& chunk : walk.after)
        stand.append(reinterpret_cast<const char*>(chunk.whole), chunk.wholeSize);
    FILE* standFile = fmemopen(stand.data(), stand.size(), "rb");
    if (!standFile)
        return PngFallback::OutOfMemory;
    Result<DecodedPicture> decoded = DecodePngSequential(standFile, name, limits);
    std::fclose(standFile);
    if (!decoded || decoded->picture->Kind() != image.kind)
        return PngFallback::OtherChunks;
    others = std::move(*decoded);
    return PngFallback::None;
}

// The pages the inflate and the unfiltering will write to for the first
// time, to be taken beside the inflate rather than by it: the rows', and
// the picture's past the file's bytes. Memory still follows what the file
// holds: no more than 16 times its image data (a photograph's inflates to
// about twice its size), so that a file that promises far more rows than
// it holds takes no memory for them.
std::vector<std::pair<void*, size_t>> PagesToTake(const FileBytes& input, const ChunkWalk& walk, size_t expected,
                                                  uint8_t* rows)
{
    size_t budget = 0;
    for (const ChunkSpan& chunk : walk.idat)
        budget += size_t(chunk.length) * 16;
    std::vector<std::pair<void*, size_t>> pages{{rows, std::min(expected, budget)}};
    budget -= pages.back().second;
    if (input.picture && budget > 0) {
        const size_t pixels = size_t(input.picture->Bitmap()->BitsLength64());
        pages.emplace_back(input.picture->Row(0) + input.size, std::min(pixels - input.size, budget));
    }
    return pages;
}

// The image data, joined where the first IDAT's begins (each piece moves
// back over the chunk frames before it) and inflated whole into rows. The
// file's bytes are let go once inflated (the memory of their own, before
// the picture takes its memory); walk points into them and is cleared.
PngFallback InflateImageData(FileBytes& input, ChunkWalk& walk, uint64_t expected, std::unique_ptr<uint8_t[]>& rows)
{
    rows.reset(new (std::nothrow) uint8_t[size_t(expected)]);
    if (!rows)
        return PngFallback::OutOfMemory;
    const PagePrefault prefault(PagesToTake(input, walk, size_t(expected), rows.get()));
    uint8_t* stream = input.data + (walk.idat.front().data - input.data);
    size_t streamSize = walk.idat.front().length;
    for (size_t i = 1; i < walk.idat.size(); ++i) {
        std::memmove(stream + streamSize, walk.idat[i].data, walk.idat[i].length);
        streamSize += walk.idat[i].length;
    }
    walk = {};
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater)
        return PngFallback::OutOfMemory;
    size_t used = 0, produced = 0;
    const libdeflate_result rc =
        libdeflate_zlib_decompress_ex(inflater, stream, streamSize, rows.get(), size_t(expected), &used, &produced);
    libdeflate_free_decompressor(inflater);
    input.Release();
    if (rc != LIBDEFLATE_SUCCESS || used != streamSize || produced != expected)
        return PngFallback::ImageData;
    return PngFallback::None;
}

// The inflated rows, unfiltered in place, into picture. The padding at the
// rows' ends is cleared: it may hold the file's bytes.
PngFallback Unfilter(uint8_t* rows, const WholeImage& image, const DecodeLimits& limits, Picture& picture)
{
    const int colourType = image.colourType;
    const PngLayout layout{image.kind,
                           colourType == 0 ? SPNG_FMT_G8 : colourType == 2 ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8};
    const size_t n = size_t(image.width) * size_t(image.bpp);
    const std::vector<uint8_t> zeros(n, 0);
    const uint8_t* prev = zeros.data();
    const Palette noPalette;
    const size_t pad = size_t(picture.Bitmap()->BytesPerRow()) - n;
    for (uint32_t y = 0; y < image.height; ++y) {
        if ((y & 63) == 0 && limits.Cancelled())
            return PngFallback::Cancelled;  // the sequential reading notices it at once
        uint8_t* row = rows + size_t(y) * (n + 1);
        if (!RemoveFilter(row[0], row + 1, prev, n, image.bpp))
            return PngFallback::RowFilter;
        uint32_t bad = 0;
        uint8_t* out = picture.Row(int32(y));
        ConvertDecodedRow(row + 1, out, int32(image.width), layout, noPalette, &bad);
        std::memset(out + n, 0, pad);
        prev = row + 1;
    }
    return PngFallback::None;
}

PngWholeReading Leave(PngFallback fallback)
{
    return {std::nullopt, fallback};
}

// DecodePngWhole over bytes it may change and let go of.
PngWholeReading DecodeOwned(FileBytes& input, const std::string& name, const DecodeLimits& limits)
{
    const uint8_t* bytes = input.data;
    if (PngFallback why = HeaderFallback(bytes, input.size); why != PngFallback::None)
        return Leave(why);
    ChunkWalk walk;
    if (PngFallback why = WalkChunks(bytes, input.size, walk); why != PngFallback::None)
        return Leave(why);
    for (const ChunkSpan& chunk : walk.before)
        if (IsType(chunk, "tRNS") || IsType(chunk, "PLTE"))
            return Leave(PngFallback::Transparency);
    const WholeImage image = ImageOf(walk.before.front().data);
    if (!CheckDecodeSize(image.width, image.height, image.kind, name, limits).ok())
        return Leave(PngFallback::TooLarge);
    DecodedPicture others;
    if (PngFallback why = ReadOtherChunks(bytes, walk, image, name, limits, others); why != PngFallback::None)
        return Leave(why);
    std::unique_ptr<uint8_t[]> rows;
    if (PngFallback why = InflateImageData(input, walk, image.expected, rows); why != PngFallback::None)
        return Leave(why);
    std::unique_ptr<Picture> picture = std::move(input.picture);
    if (!picture)
        picture = std::make_unique<Picture>(int32(image.width), int32(image.height), image.kind);
    if (!picture->IsValid())
        return Leave(PngFallback::OutOfMemory);
    picture->hasIcc = others.picture->hasIcc;
    picture->icc = others.picture->icc;
    if (PngFallback why = Unfilter(rows.get(), image, limits, *picture); why != PngFallback::None)
        return Leave(why);
    DecodedPicture result;
    result.picture = std::move(picture);
    result.notes = std::move(others.notes);
    return {std::move(result), PngFallback::None};
}

// The picture of the header ihdr (one the whole reading takes) when rest
// bytes of file fit its pixel memory and it is within the limits: the file
// is read into it, which spares memory of their own for the bytes (and the
// time the system takes to hand out fresh pages). None otherwise, or when
// there is no memory for it: the bytes then get memory of their own, and
// DecodeOwned judges the size and the memory as it would.
std::unique_ptr<Picture> PictureToReadInto(const uint8_t* ihdr, uint64_t rest, const std::string& name,
                                           const DecodeLimits& limits)
{
    const WholeImage image = ImageOf(ihdr);
    if (!CheckDecodeSize(image.width, image.height, image.kind, name, limits).ok())
        return nullptr;
    auto picture = std::make_unique<Picture>(int32(image.width), int32(image.height), image.kind);
    if (!picture->IsValid() || uint64_t(picture->Bitmap()->BitsLength64()) < rest)
        return nullptr;
    return picture;
}

// The whole reading of a regular file of fileSize bytes, from start on;
// *got is how many bytes it read.
PngWholeReading ReadFileWhole(int fd, off_t start, uint64_t fileSize, const std::string& name,
                              const DecodeLimits& limits, size_t* got)
{
    uint8_t head[33];
    const ssize_t headSize = ::pread(fd, head, sizeof head, start);
    if (headSize <= 0)
        return Leave(PngFallback::CannotRead);
    if (PngFallback why = HeaderFallback(head, size_t(headSize)); why != PngFallback::None)
        return Leave(why);
    // A file much longer than its rows could need (long text chunks, junk
    // after IEND) is read sequentially, in bounded memory.
    const uint64_t rest = fileSize - uint64_t(start);
    if (rest > ExpectedImageBytes(head + 16) / 8 * 9 + (uint64_t(4) << 20))
        return Leave(PngFallback::TooLong);
    FileBytes bytes = ReadRest(fd, start, size_t(rest), PictureToReadInto(head + 16, rest, name, limits));
    *got = bytes.size;
    if (bytes.size == 0)
        return Leave(bytes.data ? PngFallback::CannotRead : PngFallback::OutOfMemory);
    return DecodeOwned(bytes, name, limits);
}

}  // namespace

PngWholeReading DecodePngWhole(const uint8_t* bytes, size_t size, const std::string& name,
                               const DecodeLimits& limits)
{
    FileBytes copy;
    copy.owned.reset(new uint8_t[size]);
    copy.data = copy.owned.get();
    copy.size = size;
    std::memcpy(copy.data, bytes, size);
    return DecodeOwned(copy, name, limits);
}

Result<DecodedPicture> DecodePng(FILE* file, const std::string& name, const DecodeLimits& limits,
                                 PngFallback* fallback)
{
    PngFallback why = PngFallback::NotAFile;
    const int fd = ::fileno(file);
    const off_t start = fd >= 0 ? ::ftello(file) : -1;
    struct stat st{};
    if (start >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > start) {
        why = PngFallback::TooLong;
        if (uint64_t(st.st_size) <= (uint64_t(1) << 30)) {
            size_t got = 0;
            PngWholeReading whole = ReadFileWhole(fd, start, uint64_t(st.st_size), name, limits, &got);
            // Read to the end, as far as the caller can tell.
            if (whole.decoded && ::fseeko(file, start + off_t(got), SEEK_SET) == 0) {
                if (fallback)
                    *fallback = PngFallback::None;
                return std::move(*whole.decoded);
            }
            why = whole.decoded ? PngFallback::CannotRead : whole.fallback;
            if (::fseeko(file, start, SEEK_SET) != 0)
                return Fail(EX_IOERR, name + ": cannot rewind: " + std::strerror(errno));
        }
    }
    if (fallback)
        *fallback = why;
    return DecodePngSequential(file, name, limits);
}
