// PNG and JPEG reading and writing: round trips through the parallel
// encoder, and damaged or hostile files refused with a clear message.

#include "ByteSink.h"
#include "JpegCodec.h"
#include "PngCodec.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Checks PNG and JPEG reading and writing by sending pictures through the encoders into scratch
// files and decoding the resulting bytes from memory. EncodeToBytes and DecodeBytes are the two
// halves of the PNG round trip, and the tests compare what comes out with what went in. For input
// the encoders would not give, Chunk and Ihdr assemble a PNG header by hand and JpegWith has
// libjpeg write the file. The damage and limit tests cut, alter or restrict such bytes and look at
// the exit code and message of the refusal.
std::string EncodeToBytes(const Picture& picture, const PngEncodeOptions& options, const ScratchDir& dir)
{
    // The name is fixed, so a second call with the same folder overwrites the first file. Callers
    // may still compare two encodings, because each result is returned as a string of its own.
    const std::string path = dir / "encoded.png";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ByteSink sink(fd, path);
    EXPECT_TRUE(EncodePng(picture, sink, options).ok());
    // The sink is finished while its descriptor is still open, and the file is read back only
    // after the close.
    EXPECT_TRUE(sink.Finish().ok());
    ::close(fd);
    return ReadFile(path);
}

Result<DecodedPicture> DecodeBytes(const std::string& bytes, const DecodeLimits& limits = {})
{
    // The stream reads straight from the caller's string, so it is closed before returning. The
    // const_cast is sound because mode "rb" never writes to the buffer.
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    // Whatever does not look like a PNG goes to the JPEG decoder, so a damaged PNG must keep its
    // signature to test the PNG path. The name "in" is what failure messages are expected to start
    // with.
    Result<DecodedPicture> r = LooksLikePng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
                                   ? DecodePng(f, "in", limits)
                                   : DecodeJpeg(f, "in", limits);
    std::fclose(f);
    return r;
}

// The cases fill these fields by position, so their order matters: in {61, 47, RGBA, 5, 500, 4, 9}
// five threads share bands of 500 bytes, with filter 4 and level 9.
struct RoundTripCase {
    int32 width, height;
    PixelKind kind;
    int threads;
    size_t bandBytes;
    int filter;
    int level;
};

class PngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, DecodesToTheSamePixels)
{
    const RoundTripCase c = GetParam();
    ScratchDir dir;
    auto picture = MakePicture(c.width, c.height, c.kind, 7);
    picture->hasIcc = true;
    picture->icc.name = "test profile";
    // 300 equal bytes are no real colour profile. The test asks that the data and its name come
    // back unchanged, not that they make sense.
    picture->icc.data.assign(300, 0x5A);
    PngEncodeOptions options;
    options.threads = c.threads;
    options.bandBytes = c.bandBytes;
    options.filter = c.filter;
    options.level = c.level;
    std::string bytes = EncodeToBytes(*picture, options, dir);
    Result<DecodedPicture> decoded = DecodeBytes(bytes);
    // This has to stop the test on failure, since the lines below dereference the decoded picture.
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    EXPECT_TRUE(SamePixels(*picture, *decoded->picture));
    EXPECT_TRUE(decoded->picture->hasIcc);
    EXPECT_EQ(decoded->picture->icc.data, picture->icc.data);
    EXPECT_EQ(decoded->picture->icc.name, "test profile");
}

// Small bands force many joins; one-pixel and one-row pictures test the edges
// of the filters and of the band split.
INSTANTIATE_TEST_SUITE_P(Cases, PngRoundTrip,
                         ::testing::Values(RoundTripCase{1, 1, PixelKind::Grey, 1, 256 * 1024, -1, 6},
                                           RoundTripCase{1, 1, PixelKind::RGBA, 4, 1, -1, 6},
                                           RoundTripCase{97, 1, PixelKind::RGB, 4, 16, -1, 6},
                                           RoundTripCase{1, 80, PixelKind::GreyAlpha, 3, 1, -1, 6},
                                           RoundTripCase{61, 47, PixelKind::RGB, 8, 200, -1, 6},
                                           RoundTripCase{61, 47, PixelKind::RGBA, 5, 500, 4, 9},
                                           RoundTripCase{61, 47, PixelKind::GreyAlpha, 2, 300, 1, 1},
                                           RoundTripCase{61, 47, PixelKind::Grey, 3, 100, 3, 0},
                                           RoundTripCase{300, 200, PixelKind::RGB, 6, 4096, 2, 3},
                                           RoundTripCase{1, 1, PixelKind::Grey, 1, 256 * 1024, -1, 1},
                                           RoundTripCase{97, 1, PixelKind::RGB, 4, 16, -1, 1},
                                           RoundTripCase{300, 200, PixelKind::RGBA, 6, 4096, -1, 1}));

TEST(PngJoins, StreamIsOneValidZlibStreamWhateverTheThreads)
{
    // Same picture, same bands: the bytes must not depend on the thread
    // count, with the fast encoder or with zlib's.
    ScratchDir dir;
    // 120 x 90 RGB is 32,400 bytes of samples against bands of 1000, so there are plenty of bands
    // for seven threads to finish out of order.
    auto picture = MakePicture(120, 90, PixelKind::RGB, 3);
    for (int level : {1, 6}) {
        PngEncodeOptions one;
        one.level = level;
        one.threads = 1;
        one.bandBytes = 1000;
        // Copied from the first options so that the thread count is the only difference between
        // the two encodings.
        PngEncodeOptions many = one;
        many.threads = 7;
        EXPECT_EQ(EncodeToBytes(*picture, one, dir), EncodeToBytes(*picture, many, dir)) << "level " << level;
    }
}

// A PNG built by hand, so headers can lie.
std::string Chunk(const char* type, const std::string& data)
{
    std::string out;
    // The length is written high byte first and counts the data alone: the 13 bytes of an IHDR
    // give 00 00 00 0D.
    uint32_t n = uint32_t(data.size());
    out += char(n >> 24);
    out += char(n >> 16);
    out += char(n >> 8);
    out += char(n);
    out += std::string(type, 4) + data;
    // The checksum runs over the type and then the data, leaving out the length, as PNG defines
    // it. The second call continues from the first one's result. With a correct checksum, a lying
    // header is refused for its values and not for a bad CRC.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    out += char(crc >> 24);
    out += char(crc >> 16);
    out += char(crc >> 8);
    out += char(crc);
    return out;
}

// Gives the 8-byte signature and one 25-byte IHDR chunk, 33 bytes with nothing after them. Width
// and height go in high byte first, so 100000 becomes 00 01 86 A0.
std::string Ihdr(uint32_t w, uint32_t h)
{
    std::string d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            d += char(v >> s);
    // The explicit length is needed because the text holds zero bytes; without it the string would
    // end after two.
    d += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", d);
}

TEST(PngLimits, HugeHeaderIsRefusedBeforeAnyPixelMemory)
{
    // 100000 x 100000 would need 30 GB; the file has no pixel data at all.
    Result<DecodedPicture> r = DecodeBytes(Ihdr(100000, 100000));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().exitCode, EX_DATAERR);
    EXPECT_NE(r.failure().message.find("100000 x 100000"), std::string::npos) << r.failure().message;
    EXPECT_NE(r.failure().message.find("--max-pixels"), std::string::npos);

    DecodeLimits small;
    small.maxPixels = 100;
    ScratchDir dir;
    // 11 x 10 is 110 pixels, so a limit of 100 refuses the file and a limit of 110 accepts it: the
    // limit itself is still allowed.
    std::string ok = EncodeToBytes(*MakePicture(11, 10, PixelKind::Grey, 1), PngEncodeOptions{}, dir);
    EXPECT_FALSE(DecodeBytes(ok, small).ok());
    small.maxPixels = 110;
    EXPECT_TRUE(DecodeBytes(ok, small).ok());
}

TEST(PngLimits, ChunkLimitDoesNotRefuseLargePixelData)
{
    // One IDAT far larger than the limit on ancillary chunks.
    ScratchDir dir;
    auto picture = MakePicture(200, 200, PixelKind::RGBA, 9);
    // The samples come to 200 x 200 x 4 = 160,000 bytes, far below this band size, so the picture
    // is not split.
    PngEncodeOptions oneBand;
    oneBand.bandBytes = 1 << 30;
    DecodeLimits limits;
    limits.maxChunkBytes = 4096;
    Result<DecodedPicture> r = DecodeBytes(EncodeToBytes(*picture, oneBand, dir), limits);
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_TRUE(SamePixels(*picture, *r->picture));
}

TEST(PngDamage, TruncatedAndCorruptedFilesAreErrors)
{
    ScratchDir dir;
    const std::string good = EncodeToBytes(*MakePicture(64, 64, PixelKind::RGB, 5), PngEncodeOptions{}, dir);
    // The undamaged file must decode first, or the failures below would prove nothing.
    ASSERT_TRUE(DecodeBytes(good).ok());
    // The cuts fall after the signature (8), between width and height (20), after the whole IHDR
    // chunk (33), further in, and 20 bytes before the end, which removes the 12-byte IEND chunk
    // and 8 bytes more.
    for (size_t cut : {size_t(8), size_t(20), size_t(33), size_t(60), good.size() / 2, good.size() - 20}) {
        Result<DecodedPicture> r = DecodeBytes(good.substr(0, cut));
        ASSERT_FALSE(r.ok()) << "cut at " << cut;
        EXPECT_EQ(r.failure().exitCode, EX_DATAERR);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.failure().message.rfind("in: ", 0), 0u) << r.failure().message;
    }
    // Byte 12 is the first letter of the IHDR type and byte 40 the last letter of the second
    // chunk's type; the third flip lands in the middle of the file.
    for (size_t at : {size_t(12), size_t(40), good.size() / 2}) {
        std::string bad = good;
        bad[at] = char(bad[at] ^ 0x10);
        EXPECT_FALSE(DecodeBytes(bad).ok()) << "flipped byte " << at;
    }
}

// Writes a JPEG straight with libjpeg, for colour spaces our encoder never makes.
std::string JpegWith(J_COLOR_SPACE space, int components, bool progressive)
{
    JpegFixture fixture;
    fixture.width = 32;
    fixture.height = 16;
    fixture.components = components;
    fixture.colourSpace = space;
    fixture.progressive = progressive;
    // One row needs 32 samples for each component, 128 for CMYK. Equal samples make every pixel of
    // the row the same, so a test may look at any of them.
    fixture.row.assign(size_t(32 * components), 100);
    return JpegFixtureBytes(fixture);
}

TEST(Jpeg, GreyAndColourRoundTripClosely)
{
    ScratchDir dir;
    for (PixelKind kind : {PixelKind::Grey, PixelKind::RGB}) {
        auto picture = MakePicture(40, 24, kind, 2);
        const std::string path = dir / "t.jpg";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ByteSink sink(fd, path);
        JpegEncodeOptions options;
        options.quality = 100;
        ASSERT_TRUE(EncodeJpeg(*picture, sink, options).ok());
        ASSERT_TRUE(sink.Finish().ok());
        ::close(fd);
        Result<DecodedPicture> decoded = DecodeBytes(ReadFile(path));
        ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
        ASSERT_EQ(decoded->picture->Kind(), kind);
        // Quality 100: grey within a few levels; colour loses detail to
        // chroma subsampling of the noisy channel, but stays close on average.
        int worst = 0;
        double sum = 0;
        for (int32 y = 0; y < 24; ++y)
            for (size_t i = 0; i < picture->RowBytes(); ++i) {
                int d = std::abs(int(picture->Row(y)[i]) - int(decoded->picture->Row(y)[i]));
                worst = std::max(worst, d);
                sum += d;
            }
        // The largest single difference is held to only for grey; the mean over all samples is
        // checked for both kinds.
        if (kind == PixelKind::Grey) {
            EXPECT_LE(worst, 4);
        }
        EXPECT_LE(sum / (24.0 * double(picture->RowBytes())), 40.0);
    }
}

TEST(Jpeg, ReadsCmykRefusesTruncatedAndTooManyScans)
{
    // libjpeg writes CMYK with Adobe's marker: samples of 100 are 155 of
    // each ink, which leaves 100 x 100 / 255 of white.
    Result<DecodedPicture> cmyk = DecodeBytes(JpegWith(JCS_CMYK, 4, false));
    ASSERT_TRUE(cmyk.ok()) << cmyk.failure().message;
    ASSERT_EQ(cmyk->picture->Kind(), PixelKind::RGB);
    // Byte 7 is the green sample of the third pixel, and 100 x 100 / 255 is about 39.
    EXPECT_NEAR(cmyk->picture->Row(5)[7], 39, 2);
    EXPECT_FALSE(cmyk->picture->hasIcc);
    ASSERT_EQ(cmyk->notes.size(), 1u);
    EXPECT_NE(cmyk->notes[0].find("plain formula"), std::string::npos) << cmyk->notes[0];

    const std::string good = JpegWith(JCS_RGB, 3, true);
    ASSERT_TRUE(DecodeBytes(good).ok());
    // Libjpeg by itself only warns about data that ends early and fills in the rest, so the
    // decoder has to turn that into a failure.
    Result<DecodedPicture> cut = DecodeBytes(good.substr(0, good.size() * 2 / 3));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.failure().exitCode, EX_DATAERR);

    // The same bytes decoded above under the default limits, so the scan limit alone causes this
    // refusal.
    DecodeLimits fewScans;
    fewScans.maxJpegScans = 3;
    Result<DecodedPicture> scans = DecodeBytes(good, fewScans);
    ASSERT_FALSE(scans.ok());
    EXPECT_NE(scans.failure().message.find("progressive scans"), std::string::npos) << scans.failure().message;
}

}  // namespace
