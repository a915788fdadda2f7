#include "PngCodec.h"

#include "ParallelDeflate.h"
#include "PngFilters.h"

#include <libdeflate.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>


namespace {

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Failure Damaged(const std::string& name, const std::string& why)
{
    return Fail(EX_DATAERR, name + ": damaged or truncated PNG: " + why);
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The bytes of the zlib stream that a PNG's header promises: a filter byte
// and the packed pixels of every row (of every Adam7 pass).
uint64_t ExpectedImageBytes(const uint8_t ihdr[13])
{
    const uint64_t w = BigEndian32(ihdr), h = BigEndian32(ihdr + 4);
    const int depth = ihdr[8], colourType = ihdr[9];
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const uint64_t bits = uint64_t(channels) * uint64_t(depth);
    auto rows = [&](uint64_t pw, uint64_t ph) { return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bits + 7) / 8); };
    if (ihdr[12] == 0)
        return rows(w, h);
    static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& p : kPass) {
        const uint64_t pw = w > uint64_t(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0;
        const uint64_t ph = h > uint64_t(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0;
        total += rows(pw, ph);
    }
    return total;
}

// Inflates a zlib stream, given in pieces, into nothing: it checks the
// stream's end and checksum and that it holds exactly the bytes expected.
// Push is called on one thread; Failed may be polled from it; Close ends
// the work and gives the verdict.
//
// With cores to spare it inflates on a thread of its own, beside libspng's
// own inflate. On one core that second inflate would only add to the time,
// so it keeps the pieces and, at Close, decompresses them whole with
// libdeflate (several times faster); only a stream that libdeflate does not
// accept whole and exact is inflated again with zlib, as the thread would
// have, so that every verdict and message is the thread's. A stream that
// grows past what the header can account for is inflated with zlib as it
// comes, without keeping it.
class ZlibVerifier {
public:
    enum class Mode { Thread, Whole };

    ZlibVerifier(uint64_t expected, Mode mode) : fExpected(expected), fMode(mode)
    {
        if (fMode == Mode::Thread)
            fThread = std::thread([this] { Work(); });
    }
    ~ZlibVerifier()
    {
        Close();
        if (fZReady)
            inflateEnd(&fZ);
    }
    ZlibVerifier(const ZlibVerifier&) = delete;
    ZlibVerifier& operator=(const ZlibVerifier&) = delete;

    void Push(const uint8_t* p, size_t n)
    {
        if (fMode == Mode::Whole) {
            if (fFailed || fClosed)
                return;
            if (fInline) {
                InflateHere(p, n);
                return;
            }
            fWhole.insert(fWhole.end(), p, p + n);
            if (fWhole.size() > WholeCap()) {
                // Longer than any valid stream for this header: zlib finds
                // where it goes wrong, and nothing more is kept.
                fInline = true;
                std::vector<uint8_t> kept;
                kept.swap(fWhole);
                InflateHere(kept.data(), kept.size());
            }
            return;
        }
        // Gathered into batches (libspng reads 8 KiB at a time), so that the
        // two threads meet once per batch rather than once per read.
        fPending.insert(fPending.end(), p, p + n);
        if (fPending.size() >= kBatchBytes)
            HandOver();
    }

    bool Failed() const { return fFailed.load(); }

    // Waits for the work to end; the first fault, or empty. streamEnd says
    // whether the stream reached its end.
    std::string Close(bool* streamEnd = nullptr)
    {
        if (fMode == Mode::Whole) {
            if (!fClosed && !fInline && !fFailed)
                VerifyWhole();
            fClosed = true;
        } else {
            if (!fPending.empty())
                HandOver();
            {
                std::lock_guard<std::mutex> lock(fLock);
                fClosed = true;
                fReady.notify_one();
            }
            if (fThread.joinable())
                fThread.join();
        }
        if (streamEnd)
            *streamEnd = fStreamEnd;
        return fFault;
    }

    // Whole decompression holds the compressed stream and its output until
    // Close (about twice the picture's bytes more at the peak), so only up
    // to 128 MiB of rows (40 megapixels of RGB); larger ones stream.
    static bool WholeSuits(uint64_t expected) { return expected <= (uint64_t(128) << 20); }

private:
    static constexpr size_t kBatchBytes = 256 * 1024;

    // Deflate grows incompressible data by a few bytes per 16 KiB block at
    // most, and the zlib frame adds six.
    size_t WholeCap() const { return size_t(fExpected + fExpected / 256 + 4096); }

    void VerifyWhole()
    {
        std::vector<uint8_t> kept;
        kept.swap(fWhole);
        if (fExpected > 0 && fExpected != UINT64_MAX) {
            std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(fExpected)]);
            libdeflate_decompressor* d = out ? libdeflate_alloc_decompressor() : nullptr;
            if (d) {
                size_t used = 0, produced = 0;
                const libdeflate_result rc = libdeflate_zlib_decompress_ex(
                    d, kept.data(), kept.size(), out.get(), size_t(fExpected), &used, &produced);
                libdeflate_free_decompressor(d);
                if (rc == LIBDEFLATE_SUCCESS && used == kept.size()) {
                    fStreamEnd = true;
                    return;
                }
            }
        }
        InflateHere(kept.data(), kept.size());
    }

    void InflateHere(const uint8_t* p, size_t n)
    {
        if (!fZReady) {
            if (inflateInit(&fZ) != Z_OK)
                return Fault("out of memory");
            fZReady = true;
        }
        Inflate(fZ, p, n);
    }

    void HandOver()
    {
        std::unique_lock<std::mutex> lock(fLock);
        // Bounded, so that a fast reader cannot queue the whole file.
        fRoom.wait(lock, [this] { return fQueued < (4u << 20) || fFailed; });
        if (!fFailed) {
            fQueued += fPending.size();
            fQueue.push_back(std::move(fPending));
            fReady.notify_one();
        }
        fPending = {};
        fPending.reserve(kBatchBytes + 8192);
    }

    void Work()
    {
        for (;;) {
            std::vector<uint8_t> piece;
            {
                std::unique_lock<std::mutex> lock(fLock);
                fReady.wait(lock, [this] { return !fQueue.empty() || fClosed; });
                if (fQueue.empty())
                    break;
                piece = std::move(fQueue.front());
                fQueue.pop_front();
                fQueued -= piece.size();
                fRoom.notify_one();
            }
            if (!fFailed)
                InflateHere(piece.data(), piece.size());
        }
    }

    void Inflate(z_stream& z, const uint8_t* p, size_t n)
    {
        if (fStreamEnd) {
            Fault("IDAT data after the end of the compressed image");
            return;
        }
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = uInt(n);
        for (;;) {
            z.next_out = fScratch;
            z.avail_out = sizeof fScratch;
            const int rc = inflate(&z, Z_NO_FLUSH);
            fInflated += sizeof fScratch - z.avail_out;
            if (fInflated > fExpected)
                return Fault("the image data holds more rows than the header says");
            if (rc == Z_STREAM_END) {
                fStreamEnd = true;
                if (z.avail_in > 0)
                    Fault("IDAT data after the end of the compressed image");
                return;
            }
            if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0))
                return;  // wants more input
            if (rc != Z_OK)
                return Fault(std::string("damaged image data (") + (z.msg ? z.msg : "zlib error") + ")");
        }
    }

    void Fault(const std::string& fault)
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (!fFailed) {
            fFault = fault;
            fFailed = true;
            fRoom.notify_all();
        }
    }

    const uint64_t fExpected;
    const Mode fMode;
    std::mutex fLock;
    std::condition_variable fReady, fRoom;
    std::deque<std::vector<uint8_t>> fQueue;
    size_t fQueued = 0;
    bool fClosed = false;
    std::vector<uint8_t> fPending;  // the pushing thread's own
    std::vector<uint8_t> fWhole;    // Mode::Whole: the stream so far
    bool fInline = false;           // Mode::Whole: inflating as it comes
    std::atomic<bool> fFailed{false};
    std::string fFault;  // written under fLock, read after the join
    // The inflating thread's own (the worker's, or the caller's in Whole).
    z_stream fZ{};
    bool fZReady = false;
    bool fStreamEnd = false;
    uint64_t fInflated = 0;
    uint8_t fScratch[65536];
    std::thread fThread;
};

// The cores this process may run on.
int UsableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

// Sits between the file and libspng and sees every byte libspng reads, in
// order, so that what libspng leaves unchecked is checked here: the CRC of
// every chunk (libspng stops inside the last IDAT and never reads IEND
// unless asked), the zlib stream to its end with its checksum, and the
// stream's length against the rows the header promises. After the image,
// Finish reads on to IEND. The first fault stops the reading.
class PngStreamChecker {
public:
    explicit PngStreamChecker(FILE* file) : fFile(file) {}
    PngStreamChecker(const PngStreamChecker&) = delete;
    PngStreamChecker& operator=(const PngStreamChecker&) = delete;

    static int Read(spng_ctx*, void* user, void* dest, size_t length)
    {
        PngStreamChecker* self = static_cast<PngStreamChecker*>(user);
        const size_t got = std::fread(dest, 1, length, self->fFile);
        self->Feed(static_cast<const uint8_t*>(dest), got);
        if (self->fVerifier && self->fVerifier->Failed())
            self->CloseVerifier();
        if (!self->fFault.empty())
            return SPNG_IO_ERROR;
        if (got < length)
            return std::ferror(self->fFile) ? SPNG_IO_ERROR : SPNG_IO_EOF;
        return 0;
    }

    // Reads what libspng left, up to and including IEND.
    void Finish()
    {
        uint8_t buffer[65536];
        while (fFault.empty() && fPart != Part::Done) {
            const size_t got = std::fread(buffer, 1, sizeof buffer, fFile);
            Feed(buffer, got);
            if (got == 0)
                SetFault(std::ferror(fFile) ? "cannot read the file" : "the file ends before IEND");
        }
        const bool streamEnd = CloseVerifier();
        if (fFault.empty() && !streamEnd)
            SetFault("the compressed image data has no end");
    }

    const std::string& Fault() const { return fFault; }
    // Lets the verifier finish what it was given, so that a fault in the
    // data read so far is known before libspng's own failure is reported.
    void Settle()
    {
        if (fVerifier && fFault.empty())
            CloseVerifier();
    }
    // The limit libspng was given, for its message.
    void SetChunkLimit(uint64_t bytes) { fChunkLimit = bytes; }
    uint64_t ChunkLimit() const { return fChunkLimit; }

private:
    enum class Part { Signature, Header, Data, Crc, Done };

    void SetFault(const std::string& fault)
    {
        if (fFault.empty())
            fFault = fault;
    }

    void Feed(const uint8_t* p, size_t n)
    {
        while (n > 0 && fFault.empty() && fPart != Part::Done) {
            if (fPart == Part::Data) {
                const size_t take = size_t(std::min<uint64_t>(n, fRemaining));
                fCrc = crc32_z(fCrc, p, take);
                if (std::memcmp(fType, "IDAT", 4) == 0)
                    Inflate(p, take);
                else if (std::memcmp(fType, "IHDR", 4) == 0)
                    for (size_t i = 0; i < take; ++i)
                        if (fDataAt + i < sizeof fIhdr)
                            fIhdr[fDataAt + i] = p[i];
                fDataAt += take;
                fRemaining -= take;
                p += take;
                n -= take;
                if (fRemaining == 0)
                    Start(Part::Crc);
                continue;
            }
            const size_t want = fPart == Part::Signature || fPart == Part::Header ? 8 : 4;
            const size_t take = std::min(n, want - fHave);
            std::memcpy(fBuf + fHave, p, take);
            fHave += take;
            p += take;
            n -= take;
            if (fHave == want)
                Completed();
        }
    }

    void Start(Part part)
    {
        fPart = part;
        fHave = 0;
    }

    void Completed()
    {
        switch (fPart) {
        case Part::Signature:
            Start(Part::Header);
            break;
        case Part::Header: {
            fRemaining = BigEndian32(fBuf);
            std::memcpy(fType, fBuf + 4, 4);
            if (fRemaining > 0x7FFFFFFFu) {
                fPart = Part::Done;  // libspng refuses it in its own words
                return;
            }
            fCrc = crc32(0, fBuf + 4, 4);
            fDataAt = 0;
            Start(fRemaining > 0 ? Part::Data : Part::Crc);
            break;
        }
        case Part::Crc:
            if (BigEndian32(fBuf) != uint32_t(fCrc)) {
                SetFault("invalid chunk checksum in " + std::string(fType, 4));
                return;
            }
            if (std::memcmp(fType, "IHDR", 4) == 0 && fDataAt == sizeof fIhdr)
                fExpected = ExpectedImageBytes(fIhdr);
            Start(std::memcmp(fType, "IEND", 4) == 0 ? Part::Done : Part::Header);
            break;
        default:
            break;
        }
    }

    void Inflate(const uint8_t* p, size_t n)
    {
        if (!fVerifier)
            fVerifier = std::make_unique<ZlibVerifier>(
                fExpected, UsableCpus() == 1 && ZlibVerifier::WholeSuits(fExpected) ? ZlibVerifier::Mode::Whole
                                                                                      : ZlibVerifier::Mode::Thread);
        fVerifier->Push(p, n);
    }

    // Ends the verifier's work and takes its fault; true when the stream
    // reached its end.
    bool CloseVerifier()
    {
        if (!fVerifier)
            return false;
        bool streamEnd = false;
        const std::string fault = fVerifier->Close(&streamEnd);
        if (!fault.empty())
            SetFault(fault);
        fVerifier.reset();
        return streamEnd;
    }

    FILE* fFile;
    Part fPart = Part::Signature;
    uint8_t fBuf[8] = {};
    size_t fHave = 0;
    char fType[4] = {};
    uint64_t fRemaining = 0;
    uint64_t fDataAt = 0;
    uLong fCrc = 0;
    uint8_t fIhdr[13] = {};
    uint64_t fExpected = UINT64_MAX;  // until IHDR is read
    std::unique_ptr<ZlibVerifier> fVerifier;
    uint64_t fChunkLimit = 0;
    std::string fFault;
};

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

// The picture's kind of pixels and the libspng format its rows decode to.
// Indexed rows come as indices (SPNG_FMT_PNG), looked up here so that an
// index past the palette's end is caught.
struct PngLayout {
    PixelKind kind;
    int fmt;
    bool indexed = false;
    int depth = 8;
};

struct Palette {
    uint8_t rgba[256][4] = {};
    uint32_t entries = 0;
};

// One decoded row (in libspng's byte order) into the bitmap's layout;
// false, with *bad set to the index, when an index is past the palette.
bool ConvertDecodedRow(const uint8_t* in, uint8_t* out, int32 width, const PngLayout& layout,
                       const Palette& palette, uint32_t* bad)
{
    if (layout.indexed) {
        const int depth = layout.depth;
        const bool alpha = layout.kind == PixelKind::RGBA;
        for (int32 x = 0; x < width; ++x) {
            const size_t bit = size_t(x) * size_t(depth);
            const uint32_t index = (in[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
            if (index >= palette.entries) {
                *bad = index;
                return false;
            }
            const uint8_t* c = palette.rgba[index];
            uint8_t* o = out + (alpha ? 4 : 3) * size_t(x);
            o[0] = c[2];
            o[1] = c[1];
            o[2] = c[0];
            if (alpha)
                o[3] = c[3];
        }
        return true;
    }
    switch (layout.fmt) {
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
    return true;
}

}  // namespace

bool LooksLikePng(const unsigned char* bytes, size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(bytes, kSignature, 8) == 0;
}

namespace {

PngLayout LayoutFor(const spng_ihdr& ihdr, bool hasTrns)
{
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        return {hasTrns ? PixelKind::GreyAlpha : PixelKind::Grey,
                hasTrns ? SPNG_FMT_RGBA8 : ihdr.bit_depth == 16 ? SPNG_FMT_GA16 : SPNG_FMT_G8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return {PixelKind::GreyAlpha, SPNG_FMT_RGBA8};
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return {hasTrns ? PixelKind::RGBA : PixelKind::RGB, hasTrns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8};
    case SPNG_COLOR_TYPE_INDEXED:
        return {hasTrns ? PixelKind::RGBA : PixelKind::RGB, SPNG_FMT_PNG, true, ihdr.bit_depth};
    default:
        return {PixelKind::RGBA, SPNG_FMT_RGBA8};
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

// ------------------------------------------------- reading a file whole

namespace {

struct ChunkSpan {
    const uint8_t* type;
    const uint8_t* data;
    uint32_t length;
    const uint8_t* whole;  // length, type, data and CRC
    size_t wholeSize;
};

// The file's bytes from offset on, read into memory (not mapped: a file
// cut short by another program while mapped would end the process).
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;  // not cleared first: read() fills it
    size_t size = 0;
};

FileBytes ReadRest(int fd, off_t offset, size_t size)
{
    FileBytes bytes;
    bytes.data.reset(new (std::nothrow) uint8_t[size]);
    if (!bytes.data)
        return bytes;
    while (bytes.size < size) {
        const ssize_t n = ::pread(fd, bytes.data.get() + bytes.size, size - bytes.size, offset + off_t(bytes.size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.size += size_t(n);
    }
    return bytes;
}

std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string MakeChunk(const char* type, const std::string& data)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return Be32(uint32_t(data.size())) + std::string(type, 4) + data + Be32(uint32_t(crc));
}

// The file's chunks, up to and including IEND, when every one is whole with
// a correct checksum and the image data is one unbroken run of IDAT chunks.
struct ChunkWalk {
    std::vector<ChunkSpan> before, idat, after;  // after ends with IEND
};

std::optional<ChunkWalk> WalkChunks(const uint8_t* bytes, size_t size)
{
    if (!LooksLikePng(bytes, size))
        return std::nullopt;
    ChunkWalk walk;
    size_t at = 8;
    bool first = true;
    for (;;) {
        if (size - at < 12)
            return std::nullopt;
        const uint32_t length = BigEndian32(bytes + at);
        if (length > 0x7FFFFFFFu || size - at - 12 < length)
            return std::nullopt;
        ChunkSpan chunk{bytes + at + 4, bytes + at + 8, length, bytes + at, size_t(length) + 12};
        uLong crc = crc32(0, chunk.type, 4);
        crc = crc32_z(crc, chunk.data, length);
        if (uint32_t(crc) != BigEndian32(chunk.data + length))
            return std::nullopt;
        const bool isIdat = std::memcmp(chunk.type, "IDAT", 4) == 0;
        if (first != (std::memcmp(chunk.type, "IHDR", 4) == 0))
            return std::nullopt;
        first = false;
        if (isIdat) {
            if (!walk.after.empty())
                return std::nullopt;  // image data in two runs
            walk.idat.push_back(chunk);
        } else if (walk.idat.empty()) {
            walk.before.push_back(chunk);
        } else {
            walk.after.push_back(chunk);
        }
        at += chunk.wholeSize;
        if (std::memcmp(chunk.type, "IEND", 4) == 0)
            return walk.idat.empty() ? std::nullopt : std::optional<ChunkWalk>(std::move(walk));
    }
}

// Whether a file that starts with these bytes (the signature and IHDR, 33
// bytes) may be read whole: 8-bit grey, RGB or RGBA, not interlaced, with
// rows that fit ZlibVerifier::WholeSuits. Looked at before the rest is read.
bool WholeReadingMayApply(const uint8_t* head, size_t size)
{
    if (size < 33 || !LooksLikePng(head, size) || BigEndian32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const uint8_t* ihdr = head + 16;
    const uint32_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
    const int depth = ihdr[8], colourType = ihdr[9];
    return width > 0 && height > 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu && depth == 8 &&
           (colourType == 0 || colourType == 2 || colourType == 6) && ihdr[10] == 0 && ihdr[11] == 0 &&
           ihdr[12] == 0 && ZlibVerifier::WholeSuits(ExpectedImageBytes(ihdr));
}

// DecodePngWhole over bytes it may change and let go of: the image data is
// joined in place and the file's bytes are released once inflated, before
// the picture takes its memory. Nothing when the file is not of the kind it
// handles or anything about it is not as it should be (the caller then reads
// it sequentially, which finds and names the fault).
//
// What libspng says about the chunks other than the image data is heard by
// decoding, sequentially, the same chunks around a one-pixel image of the
// same kind; that also gives the colour profile and the notes.
std::optional<DecodedPicture> DecodeOwned(FileBytes& input, const std::string& name, const DecodeLimits& limits)
{
    const uint8_t* bytes = input.data.get();
    const size_t size = input.size;
    if (!WholeReadingMayApply(bytes, size))
        return std::nullopt;
    std::optional<ChunkWalk> walk = WalkChunks(bytes, size);
    if (!walk)
        return std::nullopt;
    const uint8_t* ihdr = walk->before.front().data;
    const uint32_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
    const int colourType = ihdr[9];
    for (const ChunkSpan& chunk : walk->before)
        if (std::memcmp(chunk.type, "tRNS", 4) == 0 || std::memcmp(chunk.type, "PLTE", 4) == 0)
            return std::nullopt;
    const int bpp = colourType == 0 ? 1 : colourType == 2 ? 3 : 4;
    const PixelKind kind = colourType == 0 ? PixelKind::Grey : colourType == 2 ? PixelKind::RGB : PixelKind::RGBA;
    const uint64_t expected = ExpectedImageBytes(ihdr);
    if (!CheckDecodeSize(width, height, kind, name, limits).ok())
        return std::nullopt;

    // The other chunks, around one pixel.
    std::string stand(reinterpret_cast<const char*>(bytes), 8);
    std::string oneByOne(reinterpret_cast<const char*>(ihdr), 13);
    oneByOne.replace(0, 8, Be32(1) + Be32(1));
    stand += MakeChunk("IHDR", oneByOne);
    for (size_t i = 1; i < walk->before.size(); ++i)
        stand.append(reinterpret_cast<const char*>(walk->before[i].whole), walk->before[i].wholeSize);
    {
        const std::string row(size_t(1 + bpp), '\0');
        uLongf packedSize = compressBound(uLong(row.size()));
        std::string packed(packedSize, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()),
                  uLong(row.size()), 1);
        packed.resize(packedSize);
        stand += MakeChunk("IDAT", packed);
    }
    for (const ChunkSpan& chunk : walk->after)
        stand.append(reinterpret_cast<const char*>(chunk.whole), chunk.wholeSize);
    FILE* standFile = fmemopen(stand.data(), stand.size(), "rb");
    if (!standFile)
        return std::nullopt;
    Result<DecodedPicture> others = DecodePngSequential(standFile, name, limits);
    std::fclose(standFile);
    if (!others || others->picture->Kind() != kind)
        return std::nullopt;

    // The image data, joined where the first IDAT's begins (each piece
    // moves back over the chunk frames before it) and inflated whole.
    uint8_t* stream = input.data.get() + (walk->idat.front().data - bytes);
    size_t streamSize = walk->idat.front().length;
    for (size_t i = 1; i < walk->idat.size(); ++i) {
        std::memmove(stream + streamSize, walk->idat[i].data, walk->idat[i].length);
        streamSize += walk->idat[i].length;
    }
    walk.reset();
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[size_t(expected)]);
    if (!rows)
        return std::nullopt;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater)
        return std::nullopt;
    size_t used = 0, produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(inflater, stream, streamSize, rows.get(),
                                                               size_t(expected), &used, &produced);
    libdeflate_free_decompressor(inflater);
    input.data.reset();
    input.size = 0;
    if (rc != LIBDEFLATE_SUCCESS || used != streamSize || produced != expected)
        return std::nullopt;

    auto picture = std::make_unique<Picture>(int32(width), int32(height), kind);
    if (!picture->IsValid())
        return std::nullopt;
    picture->hasIcc = others->picture->hasIcc;
    picture->icc = others->picture->icc;
    const PngLayout layout{kind, colourType == 0 ? SPNG_FMT_G8 : colourType == 2 ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8};
    const size_t n = size_t(width) * size_t(bpp);
    const std::vector<uint8_t> zeros(n, 0);
    const uint8_t* prev = zeros.data();
    const Palette noPalette;
    for (uint32_t y = 0; y < height; ++y) {
        if ((y & 63) == 0 && limits.Cancelled())
            return std::nullopt;  // the sequential reading notices it at once
        uint8_t* row = rows.get() + size_t(y) * (n + 1);
        if (!RemoveFilter(row[0], row + 1, prev, n, bpp))
            return std::nullopt;
        uint32_t bad = 0;
        ConvertDecodedRow(row + 1, picture->Row(int32(y)), int32(width), layout, noPalette, &bad);
        prev = row + 1;
    }
    DecodedPicture result;
    result.picture = std::move(picture);
    result.notes = std::move(others->notes);
    return result;
}

}  // namespace

std::optional<DecodedPicture> DecodePngWhole(const uint8_t* bytes, size_t size, const std::string& name,
                                             const DecodeLimits& limits)
{
    FileBytes copy;
    copy.data.reset(new uint8_t[size]);
    copy.size = size;
    std::memcpy(copy.data.get(), bytes, size);
    return DecodeOwned(copy, name, limits);
}

Result<DecodedPicture> DecodePng(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    const int fd = ::fileno(file);
    const off_t start = fd >= 0 ? ::ftello(file) : -1;
    struct stat st{};
    if (start >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > start &&
        uint64_t(st.st_size) <= (uint64_t(1) << 30)) {
        const size_t size = size_t(st.st_size);
        uint8_t head[33];
        const ssize_t headSize = ::pread(fd, head, sizeof head, start);
        // A file much longer than its rows could need (long text chunks,
        // junk after IEND) is read sequentially, in bounded memory.
        const uint64_t rest = uint64_t(size) - uint64_t(start);
        FileBytes bytes;
        if (headSize > 0 && WholeReadingMayApply(head, size_t(headSize)) &&
            rest <= ExpectedImageBytes(head + 16) / 8 * 9 + (uint64_t(4) << 20))
            bytes = ReadRest(fd, start, size_t(rest));
        const size_t got = bytes.size;
        if (got > 0) {
            std::optional<DecodedPicture> whole = DecodeOwned(bytes, name, limits);
            // Read to the end, as far as the caller can tell.
            if (whole && ::fseeko(file, start + off_t(got), SEEK_SET) == 0)
                return std::move(*whole);
        }
        if (::fseeko(file, start, SEEK_SET) != 0)
            return Fail(EX_IOERR, name + ": cannot rewind: " + std::strerror(errno));
    }
    return DecodePngSequential(file, name, limits);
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
    const bool fast = options.level == 1;
    const size_t dictionaryRows = fast ? 0 : (32768 + filteredRow - 1) / filteredRow;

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

    ParallelDeflate deflater({options.level, options.strategy, options.threads, fast});
    Result<void> packed = deflater.Run(bandCount, produce, emit, options.cancel);
    if (!packed.ok()) {
        if (packed.IsCancelled())
            return packed;
        return Fail(packed.failure().exitCode, sink.Name() + ": " + packed.failure().message);
    }
    WriteChunk(sink, "IEND", nullptr, 0);
    return Ok();
}
