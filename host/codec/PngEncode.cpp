// PNG writing: the picture's own kind at 8 bits, an adaptive filter per row
// (or the one asked for), the colour profile as iCCP, and the rows filtered
// and compressed in bands on several threads into one zlib stream.

#include "PngCodec.h"

#include "ParallelDeflate.h"
#include "PngBytes.h"
#include "PngFilters.h"

#include <zlib.h>

#include <algorithm>

namespace {

// The length field counts the data only, while the CRC runs over type and data and leaves the
// length out. With size 0, as for IEND, data is not touched and may be null.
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
    PackPixels(picture.Kind(), picture.Row(y), picture.Width(), out);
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

    // Has to run before the first FilterRow. Filters predict from the unfiltered row above, so a
    // band can begin at any row without the output of the band before it: Start(45) just converts
    // row 44.
    void Start(int32 y)
    {
        if (y > 0)
            ConvertRowForPng(fPicture, y - 1, fPrev.data());
        else
            std::fill(fPrev.begin(), fPrev.end(), 0);
    }

    // Rows must follow one another from the row given to Start, because each call leaves its own
    // row behind as the next one's predecessor. Appends fN + 1 bytes to out.
    void FilterRow(int32 y, std::vector<uint8_t>& out)
    {
        ConvertRowForPng(fPicture, y, fCur.data());
        int chosen = fFilter;
        if (fFilter < 0) {
            uint64_t bestCost = UINT64_MAX;
            for (int t = 0; t < 5; ++t) {
                ApplyFilter(t, fCur.data(), fPrev.data(), fN, fBpp, fCandidate.data());
                uint64_t cost = t == 0 ? SignedCost(fCur.data(), fN) : SignedCost(fCandidate.data(), fN);
                // Strictly less, so a tie keeps the lower type: costs 40, 25, 25, 30, 28 choose
                // type 1. Type 0 beats the starting maximum, so fBest is filled on every pass.
                if (cost < bestCost) {
                    bestCost = cost;
                    chosen = t;
                    // The swap keeps the winner without a copy; the beaten row becomes scratch
                    // space for the next type.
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
    // Negative means choosing the cheapest type for each row.
    int fFilter;
    size_t fN;
    int fBpp;
    std::vector<uint8_t> fPrev, fCur, fCandidate, fBest;
};

void WriteHeader(const Picture& picture, ByteSink& sink)
{
    sink.Write(kPngSignature, 8);
    uint8_t ihdr[13];
    const uint32_t w = uint32_t(picture.Width()), h = uint32_t(picture.Height());
    // Big-endian, as PNG wants it: a width of 640 becomes 0, 0, 2, 128.
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(w >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = uint8_t(PngColorType(picture.Kind()));
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    WriteChunk(sink, "IHDR", ihdr, sizeof ihdr);
}

Result<void> WriteProfile(const Picture& picture, ByteSink& sink)
{
    if (!picture.hasIcc || picture.icc.data.empty())
        return Ok();
    // PNG allows a profile name of 1 to 79 bytes, hence the cut here and the substitute for an
    // empty name.
    std::string profileName = picture.icc.name.substr(0, 79);
    if (profileName.empty())
        profileName = "ICC profile";
    std::vector<uint8_t> chunk(profileName.begin(), profileName.end());
    // Ends the name.
    chunk.push_back(0);
    chunk.push_back(0);  // compression method: deflate
    // The worst-case size comes first; compress2 then lowers packedSize to the bytes really used,
    // and the second resize trims the chunk to them.
    uLongf packedSize = compressBound(uLong(picture.icc.data.size()));
    size_t at = chunk.size();
    chunk.resize(at + packedSize);
    if (compress2(chunk.data() + at, &packedSize, picture.icc.data.data(), uLong(picture.icc.data.size()), 9) != Z_OK)
        return Fail(EX_SOFTWARE, sink.Name() + ": cannot compress the colour profile");
    chunk.resize(at + packedSize);
    WriteChunk(sink, "iCCP", chunk.data(), chunk.size());
    return Ok();
}

}  // namespace

Result<void> EncodePng(const Picture& picture, ByteSink& sink, const PngEncodeOptions& options)
{
    WriteHeader(picture, sink);
    // iCCP has to stand before the first IDAT.
    if (Result<void> profile = WriteProfile(picture, sink); !profile)
        return profile;

    const uint32_t w = uint32_t(picture.Width()), h = uint32_t(picture.Height());
    const size_t filteredRow = 1 + size_t(w) * size_t(PngBytesPerPixel(picture.Kind()));
    // At least one row, even where a row is longer than bandBytes. For 1920 x 1080 RGB a filtered
    // row is 5761 bytes, so bandBytes of 262144 gives 45 rows per band and 24 bands.
    const size_t rowsPerBand = std::max<size_t>(1, options.bandBytes / filteredRow);
    const size_t bandCount = (h + rowsPerBand - 1) / rowsPerBand;
    const bool fast = options.level == 1;
    // Enough whole rows to fill deflate's 32 KB window, rounded up: 6 rows of 5761 bytes. Level 1
    // goes without a dictionary.
    const size_t dictionaryRows = fast ? 0 : (32768 + filteredRow - 1) / filteredRow;

    auto produce = [&](size_t band, std::vector<uint8_t>& data, std::vector<uint8_t>& dictionary) {
        const size_t first = band * rowsPerBand;
        const size_t end = std::min<size_t>(h, first + rowsPerBand);
        // Compared before subtracting, as the unsigned difference would wrap for the first band.
        const size_t dictFirst = first > dictionaryRows ? first - dictionaryRows : 0;
        // Each band has its own filterer, so bands share only the picture they read. Filtering the
        // dictionary rows again yields the same bytes as in the band before, since a row's result
        // depends only on itself and the row above; the dictionary therefore matches the stream
        // preceding this band.
        RowFilterer filterer(picture, options.filter);
        filterer.Start(int32(dictFirst));
        data.reserve((end - first) * filteredRow);
        for (size_t y = dictFirst; y < first; ++y)
            filterer.FilterRow(int32(y), dictionary);
        for (size_t y = first; y < end; ++y)
            filterer.FilterRow(int32(y), data);
    };
    // Readers join the data of consecutive IDAT chunks into one zlib stream, so the pieces may be
    // cut anywhere but must come in stream order.
    auto emit = [&](const uint8_t* data, size_t size, bool) { WriteChunk(sink, "IDAT", data, size); };

    ParallelDeflate deflater({options.level, options.strategy, options.threads, fast});
    Result<void> packed = deflater.Run(bandCount, produce, emit, options.cancel);
    if (!packed.ok()) {
        // A cancellation goes back unchanged; other failures keep their exit code and gain the
        // sink's name.
        if (packed.IsCancelled())
            return packed;
        return Fail(packed.failure().exitCode, sink.Name() + ": " + packed.failure().message);
    }
    WriteChunk(sink, "IEND", nullptr, 0);
    return Ok();
}
