// Memory follows what a file really holds: small damaged files whose
// headers promise huge pictures are refused by `nubrel apply` (exit 65,
// the file named) with a peak resident size under the memory of the rows
// the file really holds plus a fixed bound, whatever the header says; and
// an animation's first frame costs that frame, not its canvas. Peaks are
// measured (the child's maximum resident size), never timed.

#include "ByteSink.h"
#include "Codec.h"
#include "JpegCodec.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A sanitizer's shadow memory and quarantine are memory the program does
// not hold: peaks are measured in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasurable = false;
#else
constexpr bool kMeasurable = true;
#endif

// What a process may take besides the rows a file holds: the program, its
// libraries, its buffers and any working set of a decoder.
constexpr uint64_t kFixedBoundKiB = 96 << 10;

std::string Le16(uint32_t v)
{
    return {char(v & 0xFF), char(v >> 8 & 0xFF)};
}

std::string Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// A little-endian TIFF of one image, its entries (tag, type, value) written
// in order with every value inline, followed by data; the strip or tile
// offset tag (273 or 324) is pointed at the data.
struct TiffEntry {
    uint16_t tag, type;
    uint32_t value;
};

std::string HandWrittenTiff(std::vector<TiffEntry> entries, const std::string& data)
{
    const uint32_t dataAt = 8 + 2 + uint32_t(entries.size()) * 12 + 4;
    std::string out = "II" + Le16(42) + Le32(8) + Le16(uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        const uint32_t value = e.tag == 273 || e.tag == 324 ? dataAt : e.value;
        out += Le16(e.tag) + Le16(e.type) + Le32(1) + (e.type == 3 ? Le16(value) + Le16(0) : Le32(value));
    }
    return out + Le32(0) + data;
}

constexpr uint16_t kShort = 3, kLong = 4;
// LZW codes that begin a strip and then stop: a clear code, then nothing.
const std::string kLzwStart("\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 16);

std::string PngChunk(const char* type, const std::string& data)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    return Be32(uint32_t(data.size())) + type + data + Be32(uint32_t(crc));
}

// A PNG header for a w x h picture, then the start of its image data.
// The signature, the header and an IDAT of 4096 zero bytes, deflated.
std::string PngStart(uint32_t w, uint32_t h, int colourType, int interlace)
{
    const std::string ihdr = Be32(w) + Be32(h) + char(8) + char(colourType) + char(0) + char(0) + char(interlace);
    std::string zero(4096, '\0');
    uLongf size = compressBound(uLong(zero.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zero.data()),
              uLong(zero.size()), 9);
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", packed);
}

std::string PngCutAfterHeader(uint32_t w, uint32_t h, int colourType, int interlace)
{
    const std::string png = PngStart(w, h, colourType, interlace);
    return png.substr(0, png.size() - 12);  // cut inside the image data
}

// Whole, with every checksum right, but its image data holds 4096 bytes of
// the rows its header promises: a file the whole-file reading takes up.
std::string PngWithShortImageData(uint32_t w, uint32_t h)
{
    return PngStart(w, h, 2, 0) + PngChunk("IEND", "");
}

std::string Riff(const std::string& chunks)
{
    return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WEBP" + chunks;
}

std::string RiffChunk(const char* type, const std::string& data)
{
    return type + Le32(uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

// A lossless bitstream's header for a w x h picture, with little after it.
std::string WebpLosslessCut(uint32_t w, uint32_t h)
{
    const uint32_t bits = (w - 1) | (h - 1) << 14 | 1u << 28;
    return Riff(RiffChunk("VP8L", char(0x2F) + Le32(bits) + std::string(40, '\x55')));
}

// A lossy key frame's header for a w x h picture, its first partition cut.
std::string WebpLossyCut(uint32_t w, uint32_t h)
{
    const uint32_t partition = 1000;
    const uint32_t tag = 0 | 0 << 1 | 1 << 4 | partition << 5;  // key frame, version 0, shown
    std::string frame{char(tag & 0xFF), char(tag >> 8 & 0xFF), char(tag >> 16 & 0xFF)};
    frame += std::string("\x9d\x01\x2a", 3) + Le16(w) + Le16(h) + std::string(60, '\x33');
    return Riff(RiffChunk("VP8 ", frame));
}

// A real JPEG whose frame header is changed to say w x h, cut after the
// start of its scan.
std::string JpegCut(uint16_t w, uint16_t h, const ScratchDir& dir)
{
    auto picture = MakePicture(64, 64, PixelKind::RGB, 5);
    const std::string path = dir / "small.jpg";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ByteSink sink(fd, path);
    EXPECT_TRUE(EncodeJpeg(*picture, sink, JpegEncodeOptions{}).ok());
    EXPECT_TRUE(sink.Finish().ok());
    ::close(fd);
    std::string jpeg = ReadFile(path);
    const size_t sof = jpeg.find("\xFF\xC0", 0, 2);
    const size_t sos = jpeg.find("\xFF\xDA", 0, 2);
    EXPECT_NE(sof, std::string::npos);
    EXPECT_NE(sos, std::string::npos);
    jpeg[sof + 5] = char(h >> 8), jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8), jpeg[sof + 8] = char(w & 0xFF);
    return jpeg.substr(0, sos + 40);
}

struct Peak {
    int exitCode = -1;
    uint64_t maxRssKiB = 0;
    std::string err;
};

// Runs bin/nubrel with args and reads its peak resident size.
Peak RunMeasured(const std::vector<std::string>& args, const ScratchDir& dir)
{
    const std::string errPath = dir / "stderr";
    const std::vector<std::string> env = PrefsEnv(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ExecNubrel(args, env);
    }
    Peak peak;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        peak.exitCode = WEXITSTATUS(status);
    peak.maxRssKiB = uint64_t(usage.ru_maxrss);
    peak.err = ReadFile(errPath);
    return peak;
}

struct DamagedCase {
    const char* name;
    std::string bytes;
    const char* cause;  // words of the message
    // Memory a reader may take besides the fixed bound though no row came.
    uint64_t allowanceKiB = 0;
};

std::vector<DamagedCase> DamagedCases(const ScratchDir& dir)
{
    const std::vector<TiffEntry> lzwBomb = {
        {256, kShort, 512}, {257, kShort, 384}, {258, kShort, 8},     {259, kShort, 5},          {262, kShort, 1},
        {273, kLong, 0},    {277, kShort, 64512}, {278, kShort, 384}, {279, kLong, uint32_t(kLzwStart.size())}};
    auto oneStrip = [](uint32_t samples, uint16_t compression, uint16_t bits, uint16_t photometric) {
        return std::vector<TiffEntry>{{256, kLong, 16000},       {257, kLong, 16000}, {258, kShort, bits},
                                      {259, kShort, compression}, {262, kShort, photometric}, {273, kLong, 0},
                                      {277, kShort, samples},     {278, kLong, 16000},
                                      {279, kLong, uint32_t(kLzwStart.size())}};
    };
    const std::vector<TiffEntry> tiled = {
        {256, kLong, 16000},  {257, kLong, 16000}, {258, kShort, 8},   {259, kShort, 5}, {262, kShort, 2},
        {277, kShort, 3},     {322, kLong, 4096},  {323, kLong, 4096}, {324, kLong, 0},
        {325, kLong, uint32_t(kLzwStart.size())}};
    // Turned half round: read through libtiff's RGBA reader.
    std::vector<TiffEntry> turned = oneStrip(1, 5, 8, 1);
    turned.insert(turned.begin() + 6, TiffEntry{274, kShort, 3});
    return {
        {"tiff_64512_samples_lzw", HandWrittenTiff(lzwBomb, kLzwStart), "64512 samples per pixel"},
        {"tiff_64512_samples_deflate",
         HandWrittenTiff([&] {
             auto e = lzwBomb;
             e[3].value = 8;
             return e;
         }(), "x\x9c" + kLzwStart),
         "64512 samples per pixel"},
        {"tiff_one_strip_of_16_samples_cut", HandWrittenTiff(oneStrip(16, 5, 8, 1), kLzwStart), "TIFF"},
        {"tiff_one_strip_of_32_bit_rgb_cut", HandWrittenTiff(oneStrip(3, 5, 32, 2), kLzwStart), "TIFF"},
        {"tiff_tiles_cut", HandWrittenTiff(tiled, kLzwStart), "TIFF"},
        {"tiff_tile_over_256_mib", HandWrittenTiff([&] {
             auto e = tiled;
             e[6].value = e[7].value = 16384;
             return e;
         }(), kLzwStart),
         "tile is larger than 256 MiB"},
        // libtiff's RGBA reader decodes a strip whole into a buffer of its
        // own, which it clears when the data ends early: here the one strip
        // of 16000 grey rows. Its raster, four times as large, stays untouched.
        {"tiff_turned_cut", HandWrittenTiff(turned, kLzwStart), "TIFF", uint64_t(16000) * 16000 / 1024},
        {"png_rgba_cut_after_its_header", PngCutAfterHeader(16383, 16383, 6, 0), "PNG"},
        {"png_interlaced_cut_after_its_header", PngCutAfterHeader(16383, 16383, 6, 1), "PNG"},
        {"png_rgb_with_short_image_data", PngWithShortImageData(6000, 7000), "PNG"},
        {"webp_lossless_cut", WebpLosslessCut(16383, 16383), "WebP"},
        {"webp_lossy_cut", WebpLossyCut(16383, 16383), "WebP"},
        {"jpeg_cut_after_its_header", JpegCut(16000, 16000, dir), "JPEG"},
    };
}

TEST(DecodeMemory, DamagedFilesTakeNoMoreThanTheirRowsPlusABound)
{
    if (!kMeasurable)
        GTEST_SKIP() << "peaks are not measured under a sanitizer";
    ScratchDir dir;
    for (const DamagedCase& c : DamagedCases(dir)) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / (std::string(c.name) + ".in");
        WriteFile(in, c.bytes);
        const Peak peak = RunMeasured({"apply", in, dir / "out.png"}, dir);
        EXPECT_EQ(peak.exitCode, 65) << peak.err;
        EXPECT_NE(peak.err.find(in + ": "), std::string::npos) << peak.err;
        EXPECT_NE(peak.err.find(c.cause), std::string::npos) << peak.err;
        // None of these files holds a row.
        EXPECT_LT(peak.maxRssKiB, kFixedBoundKiB + c.allowanceKiB) << peak.err;
        std::printf("%-40s %6zu bytes  peak %7llu KiB\n", c.name, c.bytes.size(),
                    static_cast<unsigned long long>(peak.maxRssKiB));
    }
    EXPECT_FALSE(Exists(dir / "out.png"));
}

// The peak resident size of decoding bytes, in a child of its own.
uint64_t DecodePeakKiB(const std::string& bytes, std::string* outcome)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        Result<DecodedPicture> r = DecodeSniffed(f, "in", DecodeLimits{});
        std::fclose(f);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const std::string text = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " +
                                 (r.ok() ? "read" : r.failure().message) +
                                 (r.ok() ? " " + std::to_string(r->picture->Width()) : "");
        (void)!::write(pipeEnds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const size_t space = text.find(' ');
    *outcome = space == std::string::npos ? text : text.substr(space + 1);
    return space == std::string::npos ? 0 : std::stoull(text.substr(0, space));
}

// A small frame on a canvas of 16383 x 16383: the picture is the canvas,
// but only the frame's rows are written, so only they take memory.
TEST(DecodeMemory, AnAnimationsFirstFrameCostsTheFrameNotTheCanvas)
{
    if (!kMeasurable)
        GTEST_SKIP() << "peaks are not measured under a sanitizer";
    const int frameSize = 256;
    auto frame = MakePicture(frameSize, frameSize, PixelKind::RGBA, 9);
    uint8_t* lossless = nullptr;
    const size_t losslessSize = WebPEncodeLosslessBGRA(frame->Row(0), frameSize, frameSize,
                                                       frame->Bitmap()->BytesPerRow(), &lossless);
    ASSERT_GT(losslessSize, 0u);
    WebPMux* mux = WebPMuxNew();
    for (int i = 0; i < 2; ++i) {
        WebPMuxFrameInfo info{};
        info.bitstream = {lossless, losslessSize};
        info.x_offset = 100 + 2 * i;
        info.y_offset = 200;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        ASSERT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
    }
    ASSERT_EQ(WebPMuxSetCanvasSize(mux, 16383, 16383), WEBP_MUX_OK);
    WebPMuxAnimParams params{0, 0};
    ASSERT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    WebPData assembled{};
    ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    const std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPFree(lossless);

    std::string outcome;
    const uint64_t peak = DecodePeakKiB(bytes, &outcome);
    EXPECT_EQ(outcome, "read 16383");
    // The frame's rows of the canvas (4 bytes a pixel) and libwebp's own
    // copy of the frame, far below the canvas's 1 GiB.
    const uint64_t frameRowsKiB = uint64_t(frameSize) * 16383 * 4 / 1024;
    EXPECT_LT(peak, frameRowsKiB + (64 << 10)) << "peak " << peak << " KiB";
    std::printf("%zu-byte animation on a 16383 x 16383 canvas: decoding peak %llu KiB\n", bytes.size(),
                static_cast<unsigned long long>(peak));
}

}  // namespace
