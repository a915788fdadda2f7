// TIFF, WebP, HEIF, AVIF and JPEG XL reading and writing, GIF and CMYK
// reading, sniffing by content, and the PNG reader's refusals of damage that
// libspng lets through on its own.

#include "ByteSink.h"
#include "GifCodec.h"
#include "HeifCodec.h"
#include "JpegXlCodec.h"
#include "PictureFiles.h"
#include "PngBytes.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "TiffLzw.h"
#include "WebpCodec.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Encoder = std::function<Result<void>(const Picture&, ByteSink&)>;

// Runs an encoder into a real file and returns the bytes. Finish comes before the descriptor is
// closed, as the sink may still have bytes to write, and the file is read only after both. The
// descriptor belongs to this function: it opens it and closes it. Failures are only recorded, so
// the caller goes on with whatever was written.
std::string Encode(const Picture& picture, const Encoder& encode)
{
    ScratchDir dir;
    const std::string path = dir / "encoded";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ByteSink sink(fd, path);
    Result<void> encoded = encode(picture, sink);
    EXPECT_TRUE(encoded.ok()) << encoded.failure().message;
    EXPECT_TRUE(sink.Finish().ok());
    ::close(fd);
    return ReadFile(path);
}

// Binds the options into a function of picture and sink, so that tables and loops can treat all
// formats alike. The capture is by value because the returned function outlives this call.
Encoder Tiff(TiffCompression compression)
{
    return [compression](const Picture& p, ByteSink& s) {
        TiffEncodeOptions options;
        options.compression = compression;
        return EncodeTiff(p, s, options);
    };
}

// Quality is passed on in lossless mode too, where it must not change the pixels: the webp_rgba
// case uses lossless with quality 0 and still expects an exact match.
Encoder Webp(bool lossless, int quality = 90)
{
    return [lossless, quality](const Picture& p, ByteSink& s) {
        WebpEncodeOptions options;
        options.lossless = lossless;
        options.quality = quality;
        return EncodeWebp(p, s, options);
    };
}

// One encoder serves two formats: the coding decides whether the file is HEIF, with Hevc, or AVIF,
// with Av1.
Encoder Heif(HeifCoding coding, bool lossless, int quality = 90)
{
    return [coding, lossless, quality](const Picture& p, ByteSink& s) {
        HeifEncodeOptions options;
        options.coding = coding;
        options.lossless = lossless;
        options.quality = quality;
        return EncodeHeif(p, s, options);
    };
}

// The notes pointer is kept in the returned function, so the vector it names must live until the
// encoder has run. Null means that the caller does not want the notes.
Encoder JpegXl(bool lossless, int quality = 90, std::vector<std::string>* notes = nullptr)
{
    return [lossless, quality, notes](const Picture& p, ByteSink& s) {
        JpegXlEncodeOptions options;
        options.lossless = lossless;
        options.quality = quality;
        return EncodeJpegXl(p, s, options, notes);
    };
}

// Through the sniffing reader, as the command reads.
Result<DecodedPicture> Decode(const std::string& bytes, const DecodeLimits& limits = {})
{
    // fmemopen takes a non-const pointer, but mode "rb" only reads, so the cast changes nothing.
    // The stream has no file descriptor behind it, which is what sends a PNG down the sequential
    // reading. The name "in" is the one the expected messages begin with.
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    Result<DecodedPicture> r = DecodeSniffed(f, "in", limits);
    std::fclose(f);
    return r;
}

// The same bytes from a file on disk, which a PNG may be read from whole.
Result<DecodedPicture> DecodeFromFile(const std::string& bytes, const DecodeLimits& limits = {})
{
    ScratchDir dir;
    const std::string path = dir / "in.png";
    WriteFile(path, bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    // The name passed is "in" again and not the path, so that messages from both ways of reading
    // can be compared word for word.
    Result<DecodedPicture> r = DecodeSniffed(f, "in", limits);
    std::fclose(f);
    return r;
}

// The same bytes from a file on disk through DecodePng, which says in
// fallback whether it read the file whole, and if not, why.
Result<DecodedPicture> DecodePngFromFile(const std::string& bytes, PngFallback* fallback)
{
    ScratchDir dir;
    const std::string path = dir / "in.png";
    WriteFile(path, bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    // Calls the PNG reader directly, past the sniffing, because only this entry takes the fallback
    // argument.
    Result<DecodedPicture> r = DecodePng(f, "in", DecodeLimits{}, fallback);
    std::fclose(f);
    return r;
}

// Fills the profile with 520 bytes of a pattern, each i * 31 modulo 256, so byte 9 is 279 - 256 =
// 23. It is no valid profile: a codec that only carries the bytes returns them unchanged, while
// one that parses them has to reject them.
void AddIcc(Picture& picture)
{
    picture.hasIcc = true;
    picture.icc.data.assign(520, 0);
    for (size_t i = 0; i < picture.icc.data.size(); ++i)
        picture.icc.data[i] = uint8_t(i * 31);
}

struct LosslessCase {
    const char* name;
    Encoder encode;
    PixelKind kind;
    int32_t width, height;
    // The default copies kind, which works only because kind is declared earlier: members are
    // initialised in the order of their declaration.
    PixelKind readAs = kind;  // HEIF and AVIF give grey back as RGB
    bool profile = true;      // JPEG XL takes only real profiles (see JpegXlWrite)
};

// The same pixels, as another kind may hold them.
bool SameColours(const Picture& a, const Picture& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    // A picture without alpha does not match one with it, even if that alpha were opaque
    // throughout.
    const bool alphaA = a.Kind() == PixelKind::RGBA || a.Kind() == PixelKind::GreyAlpha;
    const bool alphaB = b.Kind() == PixelKind::RGBA || b.Kind() == PixelKind::GreyAlpha;
    if (alphaA != alphaB)
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            // Pixels lie in memory as blue, green, red and, with alpha, a fourth byte. Grey alone
            // takes one byte, but grey with alpha takes four, the grey repeated in the first
            // three.
            const uint8_t* p = a.Row(y) + size_t(x) * a.BytesPerPixel();
            const uint8_t* q = b.Row(y) + size_t(x) * b.BytesPerPixel();
            // A one-byte pixel lends its single value to all three colours, so grey 90 matches an
            // RGB pixel of 90, 90, 90 and no other.
            for (int c = 0; c < 3; ++c)
                if (p[a.BytesPerPixel() == 1 ? 0 : c] != q[b.BytesPerPixel() == 1 ? 0 : c])
                    return false;
            if (alphaA && p[3] != q[3])
                return false;
        }
    return true;
}

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

// Encodes, decodes through the sniffing reader and compares everything that should survive. The
// kind is checked first, since the way pixels are compared depends on it.
TEST_P(LosslessRoundTrip, SamePixelsKindAndProfile)
{
    const LosslessCase& c = GetParam();
    auto picture = MakePicture(c.width, c.height, c.kind, 11);
    if (c.profile)
        AddIcc(*picture);
    Result<DecodedPicture> decoded = Decode(Encode(*picture, c.encode));
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    EXPECT_EQ(decoded->picture->Kind(), c.readAs);
    // With the same kind on both sides the strict comparison applies. Otherwise only the colours
    // and the alpha can be compared, as the bytes per pixel differ.
    if (c.readAs == c.kind) {
        EXPECT_TRUE(SamePixels(*picture, *decoded->picture));
    } else {
        EXPECT_TRUE(SameColours(*picture, *decoded->picture));
    }
    EXPECT_EQ(decoded->picture->hasIcc, c.profile);
    // Holds for the cases without a profile too, where both sides are empty.
    EXPECT_EQ(decoded->picture->icc.data, picture->icc.data);
    EXPECT_TRUE(decoded->notes.empty());
}

// The sizes are mostly odd, so that rows do not end on even boundaries, and 1 x 1 is the smallest
// picture there is. The 300 x 1200 RGBA picture takes 1,440,000 bytes, more than five strips of
// 256 KB. The names become part of the test names and so keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LosslessRoundTrip,
    ::testing::Values(LosslessCase{"tiff_grey_lzw", Tiff(TiffCompression::Lzw), PixelKind::Grey, 61, 47},
                      LosslessCase{"tiff_greyalpha_deflate", Tiff(TiffCompression::Deflate), PixelKind::GreyAlpha, 33, 70},
                      LosslessCase{"tiff_rgb_deflate", Tiff(TiffCompression::Deflate), PixelKind::RGB, 1, 1},
                      LosslessCase{"tiff_rgba_lzw", Tiff(TiffCompression::Lzw), PixelKind::RGBA, 300, 1200},
                      LosslessCase{"webp_grey", Webp(true), PixelKind::Grey, 61, 47},
                      LosslessCase{"webp_greyalpha", Webp(true), PixelKind::GreyAlpha, 33, 70},
                      LosslessCase{"webp_rgb", Webp(true), PixelKind::RGB, 1, 1},
                      LosslessCase{"webp_rgba", Webp(true, 0), PixelKind::RGBA, 97, 40},
                      LosslessCase{"heif_grey", Heif(HeifCoding::Hevc, true), PixelKind::Grey, 61, 47, PixelKind::RGB},
                      LosslessCase{"heif_greyalpha", Heif(HeifCoding::Hevc, true), PixelKind::GreyAlpha, 33, 70,
                                   PixelKind::RGBA},
                      LosslessCase{"heif_rgb", Heif(HeifCoding::Hevc, true), PixelKind::RGB, 1, 1},
                      LosslessCase{"heif_rgba", Heif(HeifCoding::Hevc, true), PixelKind::RGBA, 97, 40},
                      LosslessCase{"avif_rgb", Heif(HeifCoding::Av1, true), PixelKind::RGB, 61, 47},
                      LosslessCase{"avif_rgba", Heif(HeifCoding::Av1, true), PixelKind::RGBA, 33, 70},
                      LosslessCase{"jxl_grey", JpegXl(true), PixelKind::Grey, 61, 47, PixelKind::Grey, false},
                      LosslessCase{"jxl_greyalpha", JpegXl(true), PixelKind::GreyAlpha, 33, 70, PixelKind::GreyAlpha,
                                   false},
                      LosslessCase{"jxl_rgb", JpegXl(true), PixelKind::RGB, 1, 1, PixelKind::RGB, false},
                      LosslessCase{"jxl_rgba", JpegXl(true), PixelKind::RGBA, 97, 40, PixelKind::RGBA, false}),
    [](const ::testing::TestParamInfo<LosslessCase>& c) { return std::string(c.param.name); });

TEST(Lossy, CloseToTheOriginalAndQualityMatters)
{
    // A smooth picture: each lossy format keeps it within a few levels.
    auto picture = std::make_unique<Picture>(64, 48, PixelKind::RGB);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // No channel wraps round, which would put a hard edge in the picture: red ends at 63 *
            // 3 = 189, green at 47 * 4 = 188, and blue runs from 128 - 47 = 81 to 128 + 63 = 191.
            uint8_t* p = picture->Row(y) + 3 * x;
            p[0] = uint8_t(x * 3);
            p[1] = uint8_t(y * 4);
            p[2] = uint8_t(128 + x - y);
        }
    // Each entry builds an encoder for a given quality, so the loop can make two files of each
    // format that differ in nothing else.
    const struct {
        const char* name;
        std::function<Encoder(int)> at;
    } formats[] = {
        {"WebP", [](int q) { return Webp(false, q); }},
        {"HEIF", [](int q) { return Heif(HeifCoding::Hevc, false, q); }},
        {"AVIF", [](int q) { return Heif(HeifCoding::Av1, false, q); }},
        {"JPEG XL", [](int q) { return JpegXl(false, q); }},
    };
    for (const auto& format : formats) {
        const std::string high = Encode(*picture, format.at(95));
        const std::string low = Encode(*picture, format.at(10));
        // Only the order of the sizes is checked. Exact sizes would tie the test to one release of
        // a library.
        EXPECT_LT(low.size(), high.size()) << format.name;
        Result<DecodedPicture> decoded = Decode(high);
        ASSERT_TRUE(decoded.ok()) << format.name << ": " << decoded.failure().message;
        ASSERT_EQ(decoded->picture->Kind(), PixelKind::RGB) << format.name;
        double sum = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (size_t i = 0; i < picture->RowBytes(); ++i)
                sum += std::abs(int(picture->Row(y)[i]) - int(decoded->picture->Row(y)[i]));
        // The mean absolute difference per sample: the sum over 48 rows of 64 * 3 = 192 bytes is
        // divided by 9216, and the result must stay under 4 levels of 255.
        EXPECT_LT(sum / (48.0 * double(picture->RowBytes())), 4.0) << format.name;
    }
}

// An RGB profile of Little CMS's making: gamma 1.8 over Adobe-like
// primaries, nothing libjxl would call sRGB.
std::vector<uint8_t> RealRgbProfile()
{
    // Builds the profile with Little CMS from a 6504 K white point, three primaries and a curve
    // shared by the three channels, then saves it to memory.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call writes into the
    // vector made to that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    // The curve was listed three times but built once, so it is freed once.
    cmsFreeToneCurve(curve);
    return bytes;
}

// The same picture is written twice. The first time its profile is genuine and must come back byte
// for byte; the second time it is the byte pattern of AddIcc, which has to be dropped with a note
// while the picture is still written.
TEST(JpegXlWrite, KeepsARealProfileAndLeavesOutOneItCannotParse)
{
    auto picture = MakePicture(30, 20, PixelKind::RGB, 4);
    picture->hasIcc = true;
    picture->icc.data = RealRgbProfile();
    Result<DecodedPicture> kept = Decode(Encode(*picture, JpegXl(true)));
    ASSERT_TRUE(kept.ok()) << kept.failure().message;
    EXPECT_TRUE(SamePixels(*picture, *kept->picture));
    EXPECT_EQ(kept->picture->icc.data, picture->icc.data);

    AddIcc(*picture);  // bytes, not a profile
    std::vector<std::string> notes;
    // The notes go in through the encoder's captured pointer and are filled while Encode runs,
    // before Decode is called.
    Result<DecodedPicture> left = Decode(Encode(*picture, JpegXl(true, 90, &notes)));
    ASSERT_TRUE(left.ok()) << left.failure().message;
    EXPECT_FALSE(left->picture->hasIcc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("colour profile"), std::string::npos) << notes[0];
}

// ------------------------------------------------------------------ GIF

struct GifFrame {
    // Position and size on the 8 x 6 screen. The defaults cover it exactly.
    int left = 0, top = 0, width = 8, height = 6;
    bool interlace = false;
    // The index that is to be transparent, or -1 for a frame without a graphics control block.
    int transparent = -1;
    int shade = 0;  // the index of pixel (x, y) is (x + y + shade) % colours
};

int GifWrite(GifFileType* gif, const GifByteType* bytes, int length)
{
    // UserData is the string that was handed to EGifOpen. The callback must return the full
    // length, as giflib takes a smaller count for a failed write.
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), size_t(length));
    return length;
}

// A GIF of a 8 x 6 screen with one frame or more, a global table of
// colours (grey ones when grey).
std::string GifBytes(const std::vector<GifFrame>& frames, bool grey = false, int colours = 4)
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    // In both tables the red values of the first four colours are 0, 60, 120 and 180. Each differs
    // from the others, so a test can tell a pixel's index from its red alone.
    for (int i = 0; i < colours; ++i)
        map->Colors[i] = grey ? GifColorType{uint8_t(i * 60), uint8_t(i * 60), uint8_t(i * 60)}
                              : GifColorType{uint8_t(i * 60), uint8_t(200 - i * 40), uint8_t(i * 13)};
    // Asks for GIF89a, the version that has the graphics control extension used for transparency.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 8, 6, 8, 0, map);
    for (const GifFrame& f : frames) {
        // The graphics control block applies to the image that follows it, so it has to go out
        // before the image descriptor.
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{0, false, 0, f.transparent};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr);
        // An interlaced GIF stores its rows in four passes: every 8th from 0, every 8th from 4,
        // every 4th from 2, every 2nd from 1. Six rows are thus sent as 0, 4, 2, 1, 3, 5. giflib
        // writes lines in the order it is given them, so the loop itself must follow the passes.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        std::vector<GifPixelType> line(size_t(f.width));
        for (int pass = 0; pass < (f.interlace ? 4 : 1); ++pass)
            for (int y = f.interlace ? kStart[pass] : 0; y < f.height; y += f.interlace ? kStep[pass] : 1) {
                for (int x = 0; x < f.width; ++x)
                    line[size_t(x)] = GifPixelType((x + y + f.shade) % colours);
                EGifPutLine(gif, line.data(), f.width);
            }
    }
    // Writes what is left of the file and releases gif. The colour map made above is still the
    // caller's and is freed on its own.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Builds each GIF, decodes it and works out every pixel again from the frame's description. The
// result must have the size of the screen, not of the frame, and only the first frame may show.
TEST(GifRead, TheFirstFrameOnTheScreenAsItsKind)
{
    struct Case {
        const char* name;
        std::vector<GifFrame> frames;
        bool grey;
        PixelKind kind;
        const char* note;
    };
    // A 4 x 3 frame at (2, 1), so screen is left uncovered on all four sides.
    GifFrame inset;
    inset.left = 2;
    inset.top = 1;
    inset.width = 4;
    inset.height = 3;
    GifFrame seeThrough;
    seeThrough.transparent = 2;
    GifFrame interlaced;
    interlaced.interlace = true;
    GifFrame second;
    second.shade = 1;
    // The table and the frame decide the kind together: grey entries give a grey kind, and alpha
    // appears when a colour is transparent or when the frame leaves part of the screen bare. An
    // empty note means that no note at all is expected.
    const Case cases[] = {
        {"plain", {GifFrame{}}, false, PixelKind::RGB, ""},
        {"grey_table", {GifFrame{}}, true, PixelKind::Grey, ""},
        {"transparent_colour", {seeThrough}, false, PixelKind::RGBA, ""},
        {"grey_transparent", {seeThrough}, true, PixelKind::GreyAlpha, ""},
        {"interlaced", {interlaced}, false, PixelKind::RGB, ""},
        {"frame_inside_the_screen", {inset}, false, PixelKind::RGBA, ""},
        {"animation", {GifFrame{}, second, second}, false, PixelKind::RGB, "the animation has 3 frames"},
    };
    for (const Case& c : cases) {
        Result<DecodedPicture> r = Decode(GifBytes(c.frames, c.grey));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.failure().message;
        const Picture& p = *r->picture;
        ASSERT_EQ(p.Kind(), c.kind) << c.name;
        ASSERT_EQ(p.Width(), 8);
        ASSERT_EQ(p.Height(), 6);
        const GifFrame& f = c.frames[0];
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* px = p.Row(y) + size_t(x) * p.BytesPerPixel();
                const bool inside = x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height;
                // The index counts from the frame's corner, not the screen's. For the inset frame,
                // screen pixel (3, 2) is frame pixel (1, 1), so its index is 2. Outside the frame
                // the value means nothing, and the loop skips it there.
                const int index = (x - f.left + y - f.top + f.shade) % 4;
                const uint8_t red = uint8_t(index * 60);
                if (!inside) {
                    // Screen that the frame does not cover must be fully transparent. Its colour
                    // is left open.
                    ASSERT_EQ(px[3], 0) << c.name << " " << x << "," << y;
                    continue;
                }
                // Red is byte 2 of a colour pixel and the only byte of a grey one. It is compared
                // for the transparent index too, so the reader must keep the table's colour under
                // a zero alpha.
                ASSERT_EQ(px[p.BytesPerPixel() == 1 ? 0 : 2], red) << c.name << " " << x << "," << y;
                if (p.BytesPerPixel() == 4) {
                    ASSERT_EQ(px[3], index == f.transparent ? 0 : 255) << c.name << " " << x << "," << y;
                }
            }
        std::string notes;
        for (const std::string& n : r->notes)
            notes += n + "|";
        // Ties the presence of notes to whether one is expected. The search on the next line
        // cannot do that for the empty text, which is found in any string.
        EXPECT_EQ(notes.empty(), *c.note == 0) << c.name << ": " << notes;
        EXPECT_NE(notes.find(c.note), std::string::npos) << c.name << ": " << notes;
    }
}

TEST(GifRead, AnIndexPastTheTableIsDamage)
{
    // Indices 0..3 against a table of two colours.
    std::string bytes = GifBytes({GifFrame{}}, false, 4);
    // Byte 10 follows the 6-byte signature and the 4 bytes of screen size. Its low three bits, n,
    // give a table of 2^(n+1) colours: 1 meant 4, and 0 means 2.
    bytes[10] = char((bytes[10] & ~7) | 0);  // the global table now says 2 colours
    // The table starts at byte 13 with three bytes a colour. The first two colours take 6 bytes
    // and stay; the other two go, so that the image data still follows directly. Its indices 2 and
    // 3 now point past the table.
    bytes.erase(13 + 6, 6);                  // and holds 2
    Result<DecodedPicture> r = Decode(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().exitCode, EX_DATAERR);
    EXPECT_NE(r.failure().message.find("past the end of the 2-colour table"), std::string::npos)
        << r.failure().message;
}

// ----------------------------------------------------------------- CMYK

// A CMYK TIFF of libtiff's writing: ink (x * 20, y * 30, 40, 10) and, when
// alpha, an alpha of x * 30.
std::string CmykTiff(uint16_t bits, uint16_t planar, bool alpha, const ScratchDir& dir)
{
    // Writes a 6 x 5 picture with libtiff in the layout asked for and returns the file's bytes.
    // The file stays in dir under the name cmyk.tif, which a later test relies on to reopen it.
    const std::string path = dir / "cmyk.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    const int samples = alpha ? 5 : 4;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 6u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 5u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    // Two rows a strip make three strips of the five rows, the last of them one row short.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
    if (alpha) {
        // Declares the fifth sample as alpha that has not been multiplied into the colours, so the
        // reader has nothing to undo.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    const bool planes = planar == PLANARCONFIG_SEPARATE;
    // In separate planes each ink is written for all rows before the next one starts. Side by side
    // there is a single pass, and each row carries all the samples.
    for (int plane = 0; plane < (planes ? samples : 1); ++plane)
        for (uint32_t y = 0; y < 5; ++y) {
            std::vector<uint16_t> row;
            for (uint32_t x = 0; x < 6; ++x) {
                const uint8_t v[5] = {uint8_t(x * 20), uint8_t(y * 30), 40, 10, uint8_t(x * 30)};
                for (int s = 0; s < (planes ? 1 : samples); ++s)
                    row.push_back(v[planes ? plane : s]);
            }
            std::vector<uint8_t> bytes;
            for (uint16_t v : row) {
                if (bits == 8) {
                    bytes.push_back(uint8_t(v));
                } else {
                    // Multiplying by 257 puts the 8-bit value into both bytes, 40 or 0x28 becoming
                    // 0x2828, so reducing to 8 bits gives it back exactly. libtiff expects wide
                    // samples in the machine's own byte order, which copying the bytes of wide
                    // provides.
                    const uint16_t wide = uint16_t(v * 257);
                    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&wide),
                                 reinterpret_cast<const uint8_t*>(&wide) + 2);
                }
            }
            TIFFWriteScanline(tif, bytes.data(), y, uint16_t(plane));
        }
    TIFFClose(tif);
    return ReadFile(path);
}

TEST(CmykRead, TiffLayoutsByThePlainFormulaWithANote)
{
    ScratchDir dir;
    // Eight layouts from two depths, two plane arrangements, and with or without alpha. All must
    // give the same pixels.
    for (uint16_t bits : {uint16_t(8), uint16_t(16)})
        for (uint16_t planar : {uint16_t(PLANARCONFIG_CONTIG), uint16_t(PLANARCONFIG_SEPARATE)})
            for (bool alpha : {false, true}) {
                const std::string what = std::to_string(bits) + " bits, planar " + std::to_string(planar) +
                                         (alpha ? ", alpha" : "");
                Result<DecodedPicture> r = Decode(CmykTiff(bits, planar, alpha, dir));
                ASSERT_TRUE(r.ok()) << what << ": " << r.failure().message;
                const Picture& p = *r->picture;
                ASSERT_EQ(p.Kind(), alpha ? PixelKind::RGBA : PixelKind::RGB) << what;
                for (int32_t y = 0; y < 5; ++y)
                    for (int32_t x = 0; x < 6; ++x) {
                        const uint8_t* px = p.Row(y) + size_t(x) * p.BytesPerPixel();
                        // The light an ink leaves, dimmed by the black ink of 10, which leaves
                        // 245, and rounded by the 127. For the yellow ink of 40: 215 * 245 =
                        // 52675, plus 127, divided by 255 gives 207. Cyan acts on red, magenta on
                        // green and yellow on blue.
                        auto left = [](unsigned ink) { return ((255 - ink) * 245 + 127) / 255; };
                        ASSERT_EQ(px[2], left(unsigned(x) * 20)) << what << " " << x << "," << y;
                        ASSERT_EQ(px[1], left(unsigned(y) * 30)) << what;
                        ASSERT_EQ(px[0], left(40)) << what;
                        if (alpha) {
                            ASSERT_EQ(px[3], x * 30) << what;
                        }
                    }
                ASSERT_FALSE(r->notes.empty()) << what;
                // Looks at the last note only, because the 16-bit files also bring a note about
                // their depth.
                EXPECT_NE(r->notes.back().find("plain formula"), std::string::npos) << r->notes.back();
            }
}

// A CMYK profile of Little CMS's making whose inks act as the plain
// formula's, but darker: a conversion through it is told from the formula.
std::vector<uint8_t> DarkCmykProfile(const ScratchDir& dir)
{
    // Builds an output profile from CMYK to Lab with one lookup table, and returns its bytes by
    // way of a file in dir. Each grid point is computed as a dark sRGB colour first and then
    // converted to Lab.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // Five grid points for each of four inks make 625 entries of three values. Colours between
    // them are interpolated, one reason why the tests allow a margin.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    // The sampler is a plain C function pointer, so its lambda cannot capture. What it needs
    // travels through the user pointer instead.
    struct Data {
        cmsHTRANSFORM toLab;
    } data{toLab};
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* user) -> cmsInt32Number {
            double rgb[3];
            // Inks arrive as 0..65535 and become 0..1. Without ink the result is 0.8 and not 1,
            // and that factor is what tells a conversion through this profile from the plain
            // formula.
            for (int c = 0; c < 3; ++c)
                rgb[c] = 0.8 * (1 - in[c] / 65535.0) * (1 - in[3] / 65535.0);
            cmsCIELab l;
            cmsDoTransform(static_cast<Data*>(user)->toLab, rgb, &l, 1);
            // Puts the Lab colour into the 16-bit form that the lookup table stores.
            cmsFloat2LabEncoded(out, &l);
            return 1;
        },
        &data, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, clut);
    // AToB0 is the tag that leads from device colours to the connection space, the direction a
    // reader of CMYK needs.
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const std::string path = dir / "cmyk.icc";
    cmsSaveProfileToFile(profile, path.c_str());
    const std::string saved = ReadFile(path);
    const std::vector<uint8_t> bytes(saved.begin(), saved.end());
    // Freeing the pipeline also frees the table inserted into it, so clut is not freed separately.
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(CmykRead, ThroughTheFilesOwnProfile)
{
    ScratchDir dir;
    std::string tiff = CmykTiff(8, PLANARCONFIG_CONTIG, false, dir);
    {
        const std::vector<uint8_t> icc = DarkCmykProfile(dir);
        // Reopens the finished file for update, adds the profile tag and rewrites the directory.
        // The picture data stays as it was, so the profile is the only difference from the files
        // in the test above.
        TIFF* tif = TIFFOpen((dir / "cmyk.tif").c_str(), "r+");
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
        TIFFRewriteDirectory(tif);
        TIFFClose(tif);
        tiff = ReadFile(dir / "cmyk.tif");
    }
    Result<DecodedPicture> r = Decode(tiff);
    ASSERT_TRUE(r.ok()) << r.failure().message;
    // The pixels are no longer CMYK after the conversion, so the CMYK profile must not stay
    // attached to them.
    EXPECT_FALSE(r->picture->hasIcc);
    ASSERT_FALSE(r->notes.empty());
    EXPECT_NE(r->notes.back().find("through the file's colour profile"), std::string::npos) << r->notes.back();
    // Pixel (0, 0): inks (0, 0, 40, 10); the profile gives 0.8 of the
    // formula's light.
    const uint8_t* px = r->picture->Row(0);
    // The black ink of 10 leaves 245, and 0.8 of that is 196. Blue also loses the yellow ink: 196
    // * 215 / 255 is about 165. The plain formula would give 245 and 207, far outside the margin
    // of 6.
    EXPECT_NEAR(px[2], 0.8 * 245, 6);
    EXPECT_NEAR(px[0], 0.8 * 245 * 215 / 255, 6);
}

// A CMYK JPEG as Adobe's programs write it (samples of 255 minus the ink,
// libjpeg's Adobe marker) of inks (0, 0, 40, 10) everywhere, with icc.
std::string AdobeCmykJpeg(const std::vector<uint8_t>& icc)
{
    JpegFixture fixture;
    fixture.width = 16;
    fixture.height = 8;
    fixture.components = 4;
    fixture.colourSpace = JCS_CMYK;
    fixture.quality = 100;
    fixture.icc = icc;
    // One row of 16 equal pixels: no cyan and no magenta are stored as 255, yellow 40 as 215 and
    // black 10 as 245.
    for (int x = 0; x < 16; ++x)
        fixture.row.insert(fixture.row.end(), {255, 255, 255 - 40, 255 - 10});
    return JpegFixtureBytes(fixture);
}

TEST(CmykRead, AdobeJpegThroughItsProfileOrByTheFormula)
{
    ScratchDir dir;
    for (bool profile : {false, true}) {
        // An empty vector stands for a file without a profile, which leaves the reader only the
        // formula.
        Result<DecodedPicture> r = Decode(AdobeCmykJpeg(profile ? DarkCmykProfile(dir) : std::vector<uint8_t>{}));
        ASSERT_TRUE(r.ok()) << r.failure().message;
        ASSERT_EQ(r->picture->Kind(), PixelKind::RGB);
        EXPECT_FALSE(r->picture->hasIcc);
        ASSERT_EQ(r->notes.size(), 1u);
        EXPECT_NE(r->notes[0].find(profile ? "through the file's colour profile" : "plain formula"), std::string::npos)
            << r->notes[0];
        const double light = profile ? 0.8 : 1.0;
        // Pixel 7 of row 4, in the middle of the 16 x 8 picture.
        const uint8_t* px = r->picture->Row(4) + 3 * 7;
        // Without a profile the margin of 2 covers only JPEG's own loss. The profile needs 6 for
        // its interpolated table.
        EXPECT_NEAR(px[2], light * 245, profile ? 6 : 2) << profile;
        EXPECT_NEAR(px[0], light * 245 * 215 / 255, profile ? 6 : 2) << profile;
    }
}

// ------------------------------------------------------- every new kind

void ExpectDamageRefused(const std::string& good, const char* format);

// One file for each format and mode, labelled for messages. The GIF does not depend on the
// picture: it is the fixed 8 x 6 one with two frames, so callers that count pixels must allow for
// its size.
std::vector<std::pair<const char*, std::string>> NewKinds(const Picture& picture)
{
    return {
        {"HEIF lossless", Encode(picture, Heif(HeifCoding::Hevc, true))},
        {"HEIF lossy", Encode(picture, Heif(HeifCoding::Hevc, false))},
        {"AVIF lossless", Encode(picture, Heif(HeifCoding::Av1, true))},
        {"AVIF lossy", Encode(picture, Heif(HeifCoding::Av1, false))},
        {"JPEG XL lossless", Encode(picture, JpegXl(true))},
        {"JPEG XL lossy", Encode(picture, JpegXl(false))},
        {"GIF", GifBytes({GifFrame{}, GifFrame{}})},
    };
}

TEST(Damage, NewFormatsAreRefusedWithTheirName)
{
    auto picture = MakePicture(64, 40, PixelKind::RGBA, 3);
    for (const auto& [format, bytes] : NewKinds(*picture))
        ExpectDamageRefused(bytes, format);
}

TEST(Limits, NewReadersCheckTheSizeAndStopWhenCancelled)
{
    auto picture = MakePicture(11, 10, PixelKind::RGB, 1);
    DecodeLimits small;
    // The limit is one below the 48 pixels of the GIF, the smallest picture here; the others hold
    // 11 * 10 = 110, so a single limit refuses them all.
    small.maxPixels = 47;  // the GIF's screen is 8 x 6
    std::atomic<bool> cancel{true};
    DecodeLimits cancelled;
    cancelled.cancel = &cancel;
    for (const auto& [format, bytes] : NewKinds(*picture)) {
        Result<DecodedPicture> r = Decode(bytes, small);
        ASSERT_FALSE(r.ok()) << format;
        EXPECT_NE(r.failure().message.find("more than --max-pixels 47"), std::string::npos) << r.failure().message;
        Result<DecodedPicture> c = Decode(bytes, cancelled);
        ASSERT_FALSE(c.ok()) << format;
        // A cancel is told apart from a failure: the reader must not report the picture as damaged
        // because it was stopped.
        EXPECT_TRUE(c.IsCancelled()) << format << ": " << c.failure().message;
    }
}

TEST(Sniffing, TheNewFormatsByTheirFirstBytes)
{
    auto sniff = [](const std::string& b) {
        return SniffFormat(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    };
    // The length is given because the bytes begin with zeros, at which a plain C string would end.
    // The literal is split because the f of "ftyp" is a hex digit and would be taken into the \x18
    // before it.
    EXPECT_EQ(sniff(std::string("\0\0\0\x18" "ftypheic", 12)), PictureFormat::Heif);
    EXPECT_EQ(sniff(std::string("\0\0\0\x18" "ftypmif1", 12)), PictureFormat::Heif);
    EXPECT_EQ(sniff(std::string("\0\0\0\x1c" "ftypavif", 12)), PictureFormat::Avif);
    EXPECT_EQ(sniff(std::string("\0\0\0\x18" "ftypmp42", 12)), std::nullopt);  // a film
    EXPECT_EQ(sniff("\xff\x0a\x10\x00"), PictureFormat::JpegXl);
    EXPECT_EQ(sniff(std::string("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12)), PictureFormat::JpegXl);
    EXPECT_EQ(sniff("GIF87a\x01\x00"), PictureFormat::Gif);
    // Four bytes are not enough to tell GIF87a or GIF89a, so nothing is claimed.
    EXPECT_EQ(sniff("GIF8"), std::nullopt);
}


TEST(WebpWrite, RefusesPicturesLargerThanWebpHolds)
{
    // One pixel wider than WebP's limit of 16383. A single grey row keeps the picture itself
    // small.
    Picture wide(16384, 1, PixelKind::Grey);
    ScratchDir dir;
    int fd = ::open((dir / "x.webp").c_str(), O_WRONLY | O_CREAT, 0644);
    ByteSink sink(fd, "x.webp");
    Result<void> r = EncodeWebp(wide, sink, WebpEncodeOptions{});
    ::close(fd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().exitCode, EX_DATAERR);
    EXPECT_NE(r.failure().message.find("16383 x 16383"), std::string::npos) << r.failure().message;
}

// The pixel patterns that drive LZW down each of its paths: the table
// filling up on noise, long strings on flat areas, and flat rows followed
// by noise, where the ratio check clears the table early.
enum class Pattern { Noise, Flat, FlatThenNoise, Gradient };

// Fills the pixels from a generator with a fixed seed, so each run sees the same bytes and a
// mismatch can be repeated. All bytes of a pixel are set independently, and for grey with alpha
// the three colour bytes may therefore differ.
void Fill(Picture& picture, Pattern pattern)
{
    uint32_t state = 12345;
    const int bpp = picture.BytesPerPixel();
    for (int32_t y = 0; y < picture.Height(); ++y) {
        uint8_t* row = picture.Row(y);
        for (int32_t i = 0; i < picture.Width() * bpp; ++i) {
            // Steps for each byte, whichever pattern is drawn, so the noise at a given place is
            // the same in each of them.
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23, as the lowest bits of such a generator repeat after short
            // periods.
            const uint8_t noise = uint8_t(state >> 16);
            switch (pattern) {
            case Pattern::Noise: row[i] = noise; break;
            // Almost all bytes are 40. In every 13th row each 97th byte is noise, which breaks the
            // long runs now and then.
            case Pattern::Flat: row[i] = (i % 97 == 0 && y % 13 == 0) ? noise : 40; break;
            case Pattern::FlatThenNoise: row[i] = y < picture.Height() / 2 ? 7 : noise; break;
            case Pattern::Gradient: row[i] = uint8_t(i / bpp + y); break;
            }
        }
    }
}

// The libtiff flag chooses whose LZW is used. Everything else, the resolution included, is the
// same for both, so the files can be compared whole.
Encoder LzwTiff(int threads, bool libtiff)
{
    return [threads, libtiff](const Picture& p, ByteSink& s) {
        TiffEncodeOptions options;
        options.threads = threads;
        options.libtiffLzw = libtiff;
        options.xResolution = options.yResolution = 300;
        return EncodeTiff(p, s, options);
    };
}

// Our own LZW strips, made on any number of threads, give the file that
// libtiff's codec gives row by row, byte for byte, and read back exactly.
TEST(TiffWrite, OwnLzwStripsAreLibtiffsFileAtAnyThreads)
{
    struct Case {
        int32_t width, height;
        PixelKind kind;
        Pattern pattern;
    };
    // The sizes go from a single pixel to rows of 90000 * 3 = 270,000 bytes, more than the 262,144
    // of a strip, where a strip cannot even hold one row.
    const Case cases[] = {
        {1, 1, PixelKind::Grey, Pattern::Noise},
        {1, 900, PixelKind::RGB, Pattern::Gradient},
        {300, 1000, PixelKind::RGB, Pattern::Noise},
        {257, 1500, PixelKind::RGBA, Pattern::Flat},
        {500, 700, PixelKind::GreyAlpha, Pattern::FlatThenNoise},
        {3000, 200, PixelKind::Grey, Pattern::Gradient},
        {90000, 3, PixelKind::RGB, Pattern::FlatThenNoise},  // rows longer than a strip's 256 KB
    };
    for (const Case& c : cases) {
        Picture picture(c.width, c.height, c.kind);
        ASSERT_TRUE(picture.IsValid());
        Fill(picture, c.pattern);
        if (c.kind == PixelKind::RGBA)
            AddIcc(picture);
        // Made once per case on one thread with libtiff's codec, and then compared with our own at
        // 1, 3 and 8 threads.
        const std::string reference = Encode(picture, LzwTiff(1, true));
        for (int threads : {1, 3, 8})
            EXPECT_TRUE(Encode(picture, LzwTiff(threads, false)) == reference)
                << c.width << " x " << c.height << " pattern " << int(c.pattern) << ", " << threads << " threads";
        // Decoding the reference is enough, since the files of our own codec have just been found
        // equal to it.
        Result<DecodedPicture> back = Decode(reference);
        ASSERT_TRUE(back.ok()) << back.failure().message;
        ASSERT_EQ(back->picture->Kind(), c.kind);
        // Four bytes a pixel is the most that packing can need. For the smaller kinds the unused
        // end stays zero in both buffers and compares equal.
        std::vector<uint8_t> want(size_t(c.width) * 4), got(size_t(c.width) * 4);
        for (int32_t y = 0; y < c.height; ++y) {
            // Packing keeps what a file of this kind stores. The rows themselves could differ, as
            // Fill gives the three colour bytes of a grey pixel with alpha separate values, of
            // which only one survives in the file.
            PackPixels(c.kind, picture.Row(y), c.width, want.data());
            PackPixels(c.kind, back->picture->Row(y), c.width, got.data());
            ASSERT_TRUE(want == got) << c.width << " x " << c.height << ", row " << y;
        }
    }
}

// libtiff's LZW of bytes as one strip of a grey picture one row high.
std::string LibtiffLzw(const std::vector<uint8_t>& bytes)
{
    // Has libtiff compress the bytes, then reads the strip back undecoded, so the result is the
    // bare LZW codes without the file around them.
    ScratchDir dir;
    const std::string path = dir / "strip.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // The picture is one row as wide as the input is long, so that the whole input falls into a
    // single strip.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(bytes.size()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    EXPECT_GE(TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bytes.data()), tmsize_t(bytes.size())), 0);
    TIFFClose(tif);
    tif = TIFFOpen(path.c_str(), "r");
    uint64_t* counts = nullptr;
    // The pointer leads into memory that belongs to tif, so the count has to be used before
    // TIFFClose.
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::string raw(size_t(counts[0]), '\0');
    TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(tif);
    return raw;
}

// The compressor alone against libtiff's on byte strings that end at each
// of its edges: a code width about to grow, the table full, the ratio
// check's first points.
TEST(TiffLzwCompress, SameCodesAsLibtiffAtEveryEdge)
{
    std::vector<std::vector<uint8_t>> inputs;
    // One byte and then a pair of equal ones: the shortest inputs, where the closing codes follow
    // almost at once.
    inputs.push_back({9});
    inputs.push_back({9, 9});
    uint32_t state = 7;
    auto noise = [&] {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    };
    // Sizes just below and at 256 and 512, then 9999, 10000 and 10001, either side of the first
    // ratio check, then longer ones that fill the table again and again.
    for (size_t size : {255u, 256u, 511u, 512u, 9999u, 10000u, 10001u, 20001u, 300000u}) {
        std::vector<uint8_t> random(size), runs(size), mixed(size);
        for (size_t i = 0; i < size; ++i) {
            random[i] = noise();
            // Runs of 300 equal bytes. The value wraps after 256 runs, so the longest input meets
            // the same runs more than once.
            runs[i] = uint8_t(i / 300);
            // Zeros, then noise, then the cycle 0 to 4, a third of the input each: the ratio
            // rises, collapses and recovers, which moves the points at which the table is cleared.
            mixed[i] = i < size / 3 ? 0 : i < 2 * size / 3 ? noise() : uint8_t(i % 5);
        }
        inputs.push_back(random);
        inputs.push_back(runs);
        inputs.push_back(mixed);
    }
    inputs.push_back(std::vector<uint8_t>(1 << 20, 200));  // a single run: strings up to the table's end
    // One compressor serves all the inputs in turn, so anything left over from the previous call
    // would show as a difference.
    TiffLzw lzw;
    for (const std::vector<uint8_t>& input : inputs) {
        std::vector<uint8_t> ours;
        lzw.Compress(input.data(), input.size(), ours);
        // Compared inside EXPECT_TRUE, so that a mismatch reports the input's length and not two
        // long binary strings.
        EXPECT_TRUE(std::string(ours.begin(), ours.end()) == LibtiffLzw(input)) << input.size() << " bytes";
    }
}

// Lossless WebP at every effort gives the pixels back exactly, and the
// same bytes on one thread and on four (lossy too). Without an effort,
// quality is the effort as it was before there was one: libwebp's default
// method, which at quality 90 is effort 7.
TEST(WebpWrite, EveryEffortIsLosslessAndThreadsChangeNoByte)
{
    // Sets all the options that matter here in one place. An empty effort is passed through as
    // empty, as that is a case of its own.
    auto encode = [](const Picture& picture, bool lossless, std::optional<int> effort, int threads,
                     bool qualityAsEffort = false) {
        return Encode(picture, [&](const Picture& p, ByteSink& s) {
            WebpEncodeOptions options;
            options.lossless = lossless;
            options.effort = effort;
            options.threads = threads;
            options.qualityAsEffort = qualityAsEffort;
            return EncodeWebp(p, s, options);
        });
    };
    for (PixelKind kind : {PixelKind::Grey, PixelKind::RGBA}) {
        auto picture = MakePicture(67, 43, kind, 9);
        for (int effort = 0; effort <= 9; ++effort) {
            // The file made on one thread is the reference. It is compared with the four-thread
            // file and is also the one decoded.
            const std::string bytes = encode(*picture, true, effort, 1);
            EXPECT_TRUE(encode(*picture, true, effort, 4) == bytes) << "effort " << effort;
            Result<DecodedPicture> back = Decode(bytes);
            ASSERT_TRUE(back.ok()) << back.failure().message;
            EXPECT_TRUE(SameColours(*back->picture, *picture)) << "effort " << effort;
        }
        // The three lines differ in what stands in for a missing effort: the default constant,
        // then quality 90 read as effort 7, then the lossy mode, where only the number of threads
        // changes.
        EXPECT_TRUE(encode(*picture, true, std::nullopt, 1) == encode(*picture, true, kWebpDefaultEffort, 1));
        EXPECT_TRUE(encode(*picture, true, std::nullopt, 1, true) == encode(*picture, true, 7, 1));
        EXPECT_TRUE(encode(*picture, false, std::nullopt, 4) == encode(*picture, false, std::nullopt, 1));
    }
}

TEST(WebpRead, AnAnimationGivesItsFirstFrameAndSaysSo)
{
    auto first = MakePicture(20, 10, PixelKind::RGBA, 1);
    auto second = MakePicture(20, 10, PixelKind::RGBA, 2);
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(20, 10, &options);
    // From here on libwebp's own animation encoder builds the file, as EncodeWebp is given one
    // picture and makes a still.
    ASSERT_TRUE(encoder);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Without exact, libwebp may change the colour of fully transparent pixels even in lossless
    // mode, and the strict comparison of pixels below would fail.
    config.exact = 1;
    int timestamp = 0;
    for (const Picture* frame : {first.get(), second.get()}) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = 20;
        pic.height = 10;
        // The picture's memory is already in blue, green, red, alpha order. The bitmap's own row
        // length is passed because rows may be padded.
        ASSERT_TRUE(WebPPictureImportBGRA(&pic, frame->Row(0), frame->Bitmap()->BytesPerRow()));
        ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &pic, timestamp, &config));
        WebPPictureFree(&pic);
        // Times are in milliseconds, so each frame lasts a tenth of a second.
        timestamp += 100;
    }
    // A null frame ends the input, and its timestamp gives the last frame its duration.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    WebPAnimEncoderDelete(encoder);
    // The assembled data is separate from the encoder and outlives it. The bytes are copied into
    // the string before WebPDataClear releases them.
    const std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);

    Result<DecodedPicture> decoded = Decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    EXPECT_TRUE(SamePixels(*first, *decoded->picture));
    ASSERT_EQ(decoded->notes.size(), 1u);
    EXPECT_NE(decoded->notes[0].find("2 frames"), std::string::npos) << decoded->notes[0];
}

// TIFF files written with libtiff itself, in layouts our writer never makes.
struct TiffLayoutCase {
    const char* name;
    // What each field holds goes into the TIFF tag it is named after, which makes a row of the
    // table a description of the file.
    uint16_t bits, samples, photometric, planar, extra;  // extra: EXTRASAMPLE_* or 0xFFFF for none
    bool tiled;
    int pages;
};

// Sample value s of pixel (x, y): 16-bit samples spread the 8-bit value so
// that reducing gives it back.
uint8_t SampleAt(int32_t x, int32_t y, int s)
{
    // The factors give neighbouring pixels and samples different values, so swapped rows, columns
    // or channels show up. The sum wraps at 256: for (3, 2) and sample 1 it is 111 + 22 + 70 =
    // 203.
    return uint8_t(x * 37 + y * 11 + s * 70);
}

std::string WriteTiffFixture(const TiffLayoutCase& c, int32_t w, int32_t h, const ScratchDir& dir)
{
    const std::string path = dir / (std::string(c.name) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // Each page repeats the same picture. libtiff starts a new directory after TIFFWriteDirectory,
    // so the tags are set again for each page.
    for (int page = 0; page < c.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (c.extra != 0xFFFF) {
            uint16_t extra = c.extra;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
        }
        // planes times per equals the number of samples: either one pass with all of them in each
        // pixel, or one pass for each with a single value.
        const int planes = c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1;
        const int per = c.planar == PLANARCONFIG_SEPARATE ? 1 : c.samples;
        const int bytes = c.bits / 8;
        // Fills a block of bw x bh pixels whose top left corner lies at (x0, y0) of the picture.
        // Rows and tiles share it: a row is a block one pixel high.
        auto fill = [&](uint8_t* out, int32_t x0, int32_t y0, int32_t bw, int32_t bh, int plane) {
            for (int32_t y = 0; y < bh; ++y)
                for (int32_t x = 0; x < bw; ++x)
                    for (int s = 0; s < per; ++s) {
                        const int sample = planes > 1 ? plane : s;
                        const uint8_t v = SampleAt(x0 + x, y0 + y, sample);
                        // Counts samples, not bytes. The 16-bit branch therefore writes through a
                        // uint16_t pointer with the same index.
                        const size_t at = (size_t(y) * bw + x) * per + s;
                        if (bytes == 1)
                            out[at] = v;
                        else
                            reinterpret_cast<uint16_t*>(out)[at] = uint16_t(v * 257);
                    }
        };
        if (c.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
            std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
            for (int plane = 0; plane < planes; ++plane)
                for (int32_t y = 0; y < h; y += 16)
                    for (int32_t x = 0; x < w; x += 16) {
                        // The 37 x 21 picture takes 3 x 2 tiles, and those at the right and bottom
                        // reach past its edge. They are filled in full, so a reader that failed to
                        // crop would find plausible values there.
                        fill(tile.data(), x, y, 16, 16, plane);
                        TIFFWriteTile(tif, tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(plane));
                    }
        } else {
            // Seven rows a strip divide the 21 rows into three.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7u);
            std::vector<uint8_t> row(size_t(w) * per * bytes);
            for (int plane = 0; plane < planes; ++plane)
                for (int32_t y = 0; y < h; ++y) {
                    fill(row.data(), 0, y, w, 1, plane);
                    TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane));
                }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ReadFile(path);
}

class TiffLayouts : public ::testing::TestWithParam<TiffLayoutCase> {};

// Works out the expected kind from the layout and every pixel from SampleAt, with no second file
// to compare against.
TEST_P(TiffLayouts, ReadAsTheirKindWithTheirValues)
{
    const TiffLayoutCase& c = GetParam();
    ScratchDir dir;
    const int32_t w = 37, h = 21;
    Result<DecodedPicture> decoded = Decode(WriteTiffFixture(c, w, h, dir));
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    const Picture& p = *decoded->picture;
    const bool grey = c.photometric != PHOTOMETRIC_RGB;
    const int colours = grey ? 1 : 3;
    // A sample beyond the colours counts as alpha if it is declared at all.
    // EXTRASAMPLE_UNSPECIFIED is enough, as the rgba_tiled_planes case shows.
    const bool alpha = c.samples > colours && c.extra != 0xFFFF;
    ASSERT_EQ(p.Kind(), grey ? (alpha ? PixelKind::GreyAlpha : PixelKind::Grey)
                             : (alpha ? PixelKind::RGBA : PixelKind::RGB));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* px = p.Row(y) + size_t(x) * p.BytesPerPixel();
            const uint8_t g = SampleAt(x, y, 0);
            if (grey) {
                // When white is zero, the stored values run the other way: a sample of 203 must be
                // read as 255 - 203 = 52.
                const uint8_t expected = c.photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(255 - g) : g;
                ASSERT_EQ(px[0], expected) << x << "," << y;
                if (alpha) {
                    ASSERT_EQ(px[2], expected);
                    ASSERT_EQ(px[3], SampleAt(x, y, 1));
                }
            } else {
                // Sample 0 of the file is red and lands in byte 2, because the picture keeps blue
                // first.
                ASSERT_EQ(px[2], SampleAt(x, y, 0)) << x << "," << y;
                ASSERT_EQ(px[1], SampleAt(x, y, 1));
                ASSERT_EQ(px[0], SampleAt(x, y, 2));
                if (alpha) {
                    ASSERT_EQ(px[3], SampleAt(x, y, 3));
                }
            }
        }
    std::string notes;
    for (const std::string& n : decoded->notes)
        notes += n + "|";
    // Checks both ways: the note must be there for 16-bit files and must be missing for 8-bit
    // ones. The line after does the same for several pages.
    EXPECT_EQ(notes.find("16-bit") != std::string::npos, c.bits == 16) << notes;
    EXPECT_EQ(notes.find(std::to_string(c.pages) + " images; only the first") != std::string::npos, c.pages > 1)
        << notes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiffLayouts,
    ::testing::Values(
        TiffLayoutCase{"rgb16", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0xFFFF, false, 1},
        TiffLayoutCase{"grey16_tiled", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0xFFFF, true, 1},
        TiffLayoutCase{"rgba_planes", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA, false, 1},
        TiffLayoutCase{"rgba_tiled_planes", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNSPECIFIED, true, 1},
        TiffLayoutCase{"white_is_zero", 8, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, 0xFFFF, false, 1},
        TiffLayoutCase{"greyalpha16", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, false, 1},
        TiffLayoutCase{"rgb_three_pages", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0xFFFF, false, 3}),
    [](const ::testing::TestParamInfo<TiffLayoutCase>& c) { return std::string(c.param.name); });

TEST(TiffRead, PremultipliedAlphaIsUndone)
{
    ScratchDir dir;
    const std::string path = dir / "assoc.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    uint8_t row[8] = {100, 50, 0, 128, 0, 0, 0, 0};  // half-transparent (200, 100, 0); fully transparent
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFClose(tif);
    Result<DecodedPicture> decoded = Decode(ReadFile(path));
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    const uint8_t* p = decoded->picture->Row(0);
    // Undoing the alpha of 128: 100 * 255 / 128 is 199 and 50 * 255 / 128 is 100 after rounding,
    // listed here with blue first. The original 200 comes back as 199, since storing it
    // premultiplied had already rounded it. The second pixel has alpha 0, where nothing can be
    // divided, and stays zero.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[7]}), (std::vector<int>{0, 100, 199, 128, 0, 0}));
}

// Samples wider than 16 bits, and 16-bit floats, written by libtiff (floats
// with the floating-point predictor): each reduced to 8 bits with a note,
// an integer scaled with rounding, a float clamped to 0..1 and rounded.
TEST(TiffRead, WideAndFloatingPointSamplesAreReducedWithANote)
{
    struct Case {
        const char* name;
        uint16_t bits, format;
        std::vector<double> values;  // one grey row
        std::vector<int> expected;
        const char* note;
    };
    const double nan = std::nan("");
    // The values sit around the roundings. For floats, 0.5 * 255 = 127.5 becomes 128 and 0.998 *
    // 255 = 254.49 becomes 254; NaN becomes 0. For integers one level is 16843009 wide, so 8421504
    // is just under half of it and gives 0, while 8421505 gives 1.
    const std::vector<Case> cases = {
        {"float32", 32, SAMPLEFORMAT_IEEEFP, {-0.5, 0, 0.25, 0.5, 1, 1.5, nan, 0.998}, {0, 0, 64, 128, 255, 255, 0, 254},
         "32-bit floating-point channels reduced to 8 bits (clamped to 0..1)"},
        {"float16", 16, SAMPLEFORMAT_IEEEFP, {-2, 0, 0.25, 0.5, 1, 65504, 0.00390625, 0.75}, {0, 0, 64, 128, 255, 255, 1, 191},
         "16-bit floating-point channels reduced to 8 bits (clamped to 0..1)"},
        {"float64", 64, SAMPLEFORMAT_IEEEFP, {0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9}, {26, 51, 77, 102, 153, 179, 204, 230},
         "64-bit floating-point channels reduced to 8 bits (clamped to 0..1)"},
        {"uint32", 32, SAMPLEFORMAT_UINT, {0, 8421504, 8421505, 2147483648.0, 4286545790.0, 4286545791.0, 4294967295.0, 16843009},
         {0, 0, 1, 128, 254, 255, 255, 1}, "32-bit integer channels reduced to 8 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir / "wide.tif";
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        const uint32_t w = uint32_t(c.values.size());
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The 16-bit float file goes without the predictor, so both ways of storing floats are
        // read.
        if (c.format == SAMPLEFORMAT_IEEEFP && c.bits != 16)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
        std::vector<uint8_t> row(size_t(w) * c.bits / 8);
        // The predictor changes the row it is given: made again for each.
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const double v = c.values[x];
                if (c.format == SAMPLEFORMAT_UINT) {
                    // Exact, as a double holds each whole number up to 2^32 without loss.
                    const uint32_t u = uint32_t(v);
                    std::memcpy(&row[x * 4], &u, 4);
                } else if (c.bits == 64) {
                    std::memcpy(&row[x * 8], &v, 8);
                } else if (c.bits == 32) {
                    const float f = float(v);
                    std::memcpy(&row[x * 4], &f, 4);
                } else {
                    // Half floats of the values above, exact: sign, 5 exponent bits, 10 mantissa bits.
                    int exponent = 0;
                    // Since v is 2m * 2^(exponent - 1) and the bias is 15, the exponent field is
                    // exponent + 14. The mantissa is m * 2048 without its leading 1. For 0.75, m
                    // is 0.75 and the exponent 0: field 14, mantissa 1536 & 0x3FF = 512, together
                    // 0x3A00.
                    const double m = std::frexp(std::fabs(v), &exponent);  // v = m * 2^exponent, m in [0.5, 1)
                    const uint16_t h = v == 0 ? 0
                                              : uint16_t((v < 0 ? 0x8000 : 0) | (exponent + 14) << 10 |
                                                         (uint16_t(std::lround(m * 2048)) & 0x3FF));
                    std::memcpy(&row[x * 2], &h, 2);
                }
            }
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
        TIFFClose(tif);
        Result<DecodedPicture> decoded = Decode(ReadFile(path));
        ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
        ASSERT_EQ(decoded->picture->Kind(), PixelKind::Grey);
        // The second of two equal rows, so a reader that handled only the first would be caught.
        const uint8_t* p = decoded->picture->Row(1);
        EXPECT_EQ(std::vector<int>(p, p + w), c.expected);
        // The list is compared whole: one note for the file, not one for each row or each clamped
        // value.
        EXPECT_EQ(decoded->notes, std::vector<std::string>{c.note});
    }
}

// A strip too large to decode whole is read a row at a time: the same
// pixels, for samples side by side and in planes.
TEST(TiffRead, AStripOfManyMegabytesGivesItsPixels)
{
    for (uint16_t planar : {uint16_t(PLANARCONFIG_CONTIG), uint16_t(PLANARCONFIG_SEPARATE)}) {
        SCOPED_TRACE(planar);
        ScratchDir dir;
        const std::string path = dir / "strip.tif";
        const uint32_t w = 2600, h = 2400;  // 18.7 MB of RGB in one strip
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // As many rows a strip as the picture has, which makes one strip of it, or one for each
        // plane.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        // Three planes of one sample or one of three: 4 - planes gives the right number in both
        // cases.
        const int planes = planar == PLANARCONFIG_SEPARATE ? 3 : 1, per = 4 - planes;
        std::vector<uint8_t> row(size_t(w) * per);
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x)
                    for (int s = 0; s < per; ++s)
                        row[x * per + s] = SampleAt(int32_t(x), int32_t(y), planes > 1 ? plane : s);
                ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)), 1);
            }
        TIFFClose(tif);
        Result<DecodedPicture> decoded = Decode(ReadFile(path));
        ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
        const Picture& p = *decoded->picture;
        // Looks at every 7th row and every 5th column, which still spreads over the whole strip
        // but spares millions of assertions.
        for (uint32_t y = 0; y < h; y += 7)
            for (uint32_t x = 0; x < w; x += 5) {
                const uint8_t* px = p.Row(int32_t(y)) + size_t(x) * 3;
                ASSERT_EQ((std::vector<int>{px[2], px[1], px[0]}),
                          (std::vector<int>{SampleAt(int32_t(x), int32_t(y), 0), SampleAt(int32_t(x), int32_t(y), 1),
                                            SampleAt(int32_t(x), int32_t(y), 2)}))
                    << x << "," << y;
            }
    }
}

// Damage of every kind: each cut and each flipped byte ends in a picture or
// a failure that names the file, never a crash; none is silent success for
// a cut file.
void ExpectDamageRefused(const std::string& good, const char* format)
{
    // The undamaged bytes must decode first. Otherwise the refusals below would prove nothing.
    ASSERT_TRUE(Decode(good).ok()) << format;
    // Cuts within the first bytes, a little later, in the middle and just before the end. The last
    // is the hardest to notice, as nearly all of the picture is there.
    for (size_t cut : {size_t(12), size_t(40), good.size() / 2, good.size() - 9}) {
        Result<DecodedPicture> r = Decode(good.substr(0, cut));
        ASSERT_FALSE(r.ok()) << format << " cut at " << cut;
        EXPECT_EQ(r.failure().exitCode, EX_DATAERR) << r.failure().message;
        EXPECT_EQ(r.failure().message.rfind("in: ", 0), 0u) << r.failure().message;
    }
    // The step grows with the file, so at most 40 places are tried whatever its size. The first
    // four bytes are left alone.
    for (size_t at = 4; at < good.size(); at += good.size() / 40 + 1) {
        std::string bad = good;
        // 0x5A has four bits set, so the byte always changes.
        bad[at] = char(bad[at] ^ 0x5A);
        Result<DecodedPicture> r = Decode(bad);
        // A changed byte may still give a readable picture, for instance with other pixel values,
        // so success is allowed. Only the failures are held to the exit code for bad data.
        if (!r.ok()) {
            EXPECT_EQ(r.failure().exitCode, EX_DATAERR) << format << " byte " << at << ": " << r.failure().message;
        }
    }
}

TEST(Damage, TiffAndWebpFilesAreRefusedWithTheirName)
{
    auto picture = MakePicture(64, 40, PixelKind::RGBA, 3);
    ExpectDamageRefused(Encode(*picture, Tiff(TiffCompression::Lzw)), "TIFF LZW");
    ExpectDamageRefused(Encode(*picture, Tiff(TiffCompression::Deflate)), "TIFF Deflate");
    ExpectDamageRefused(Encode(*picture, Webp(true)), "WebP lossless");
    ExpectDamageRefused(Encode(*picture, Webp(false)), "WebP lossy");
}

TEST(Sniffing, ByContentNotByNameAndForeignFormatsNamed)
{
    auto picture = MakePicture(8, 8, PixelKind::RGB, 1);
    const std::string tiff = Encode(*picture, Tiff(TiffCompression::Lzw));
    const std::string webp = Encode(*picture, Webp(true));
    auto sniff = [](const std::string& b) {
        return SniffFormat(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    };
    EXPECT_EQ(sniff(tiff), PictureFormat::Tiff);
    EXPECT_EQ(sniff(webp), PictureFormat::Webp);
    EXPECT_EQ(sniff("MM\0*rest"), std::nullopt);  // cut: too short to hold the whole mark
    EXPECT_EQ(sniff(std::string("MM\0*", 4)), PictureFormat::Tiff);
    EXPECT_EQ(sniff("RIFF\x10\0\0\0WAVEfmt "), std::nullopt);

    // Two letters are enough to recognise a BMP. The reader names the format and lists what it can
    // read, and does not call the file damaged.
    Result<DecodedPicture> bmp = Decode(std::string("BM\x10\0\0\0\0\0\0\0\x36\0\0\0", 14));
    ASSERT_FALSE(bmp.ok());
    EXPECT_EQ(bmp.failure().exitCode, EX_DATAERR);
    EXPECT_EQ(bmp.failure().message,
              "in: BMP is not supported; nubrel reads PNG, JPEG, TIFF, WebP, HEIF, AVIF, JPEG XL, GIF");
    Result<DecodedPicture> gif = Decode("GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    ASSERT_FALSE(gif.ok());
    EXPECT_EQ(gif.failure().message.rfind("in: damaged or unsupported GIF: ", 0), 0u) << gif.failure().message;
    // The ending is compared without regard to case, and a folder in front does not matter.
    EXPECT_EQ(FormatFromName("a/B.TIFF"), PictureFormat::Tiff);
    EXPECT_EQ(FormatFromName("x.webp"), PictureFormat::Webp);
}

TEST(Limits, EveryReaderChecksTheSizeAndTheBitmapCap)
{
    auto picture = MakePicture(11, 10, PixelKind::RGB, 1);
    DecodeLimits small;
    // One pixel fewer than the 11 * 10 = 110 of the picture, so the limit is tested right at its
    // edge.
    small.maxPixels = 109;
    for (const std::string& bytes : {Encode(*picture, Tiff(TiffCompression::Lzw)), Encode(*picture, Webp(true))}) {
        Result<DecodedPicture> r = Decode(bytes, small);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.failure().message.find("more than --max-pixels 109"), std::string::npos) << r.failure().message;
    }
    // Allowed by a raised --max-pixels but beyond the largest bitmap: bad
    // data with its size, not "not enough memory".
    DecodeLimits raised;
    raised.maxPixels = uint64_t(1) << 40;
    // 40000 * 30000 is 1.2 thousand million pixels, well within the raised limit. At four bytes
    // each they take 4,800,000,000 bytes, more than the 2^32 of the largest bitmap. The same size
    // in grey takes a quarter of that and passes.
    Result<void> cap = CheckDecodeSize(40000, 30000, PixelKind::RGBA, "in", raised);
    ASSERT_FALSE(cap.ok());
    EXPECT_EQ(cap.failure().exitCode, EX_DATAERR);
    EXPECT_EQ(cap.failure().message, "in: picture is 40000 x 30000 RGB with alpha (4800000000 bytes), more than "
                                     "the largest bitmap (4294967296 bytes)");
    EXPECT_TRUE(CheckDecodeSize(40000, 30000, PixelKind::Grey, "in", raised).ok());
}

TEST(Cancel, EveryReaderStopsWhenTheFlagIsSet)
{
    auto picture = MakePicture(64, 64, PixelKind::RGB, 4);
    std::string png;
    {
        ScratchDir dir;
        WritePng(*picture, dir / "p.png");
        png = ReadFile(dir / "p.png");
    }
    std::atomic<bool> cancel{true};
    DecodeLimits limits;
    limits.cancel = &cancel;
    // The flag is set before any reader starts, so each must look at it at least once, however
    // small its file.
    for (const std::string& bytes : {png, Encode(*picture, Tiff(TiffCompression::Lzw)), Encode(*picture, Webp(true))}) {
        Result<DecodedPicture> r = Decode(bytes, limits);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.IsCancelled()) << r.failure().message;
    }
}

// ------------------------------------------------------------ PNG damage

std::string Chunk(const char* type, const std::string& data, std::optional<uint32_t> crc = std::nullopt)
{
    // Lays out a PNG chunk: length, type, data and checksum, the numbers with their high byte
    // first. The length counts only the data, while the checksum covers type and data, so a chunk
    // is 12 bytes longer than what it carries.
    std::string out;
    const uint32_t n = uint32_t(data.size());
    for (int s = 24; s >= 0; s -= 8)
        out += char(n >> s);
    out += std::string(type, 4) + data;
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    c = crc32(c, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    // A given checksum replaces the right one. That is how the damage cases make a chunk whose
    // contents are sound but whose checksum is not.
    const uint32_t value = crc ? *crc : uint32_t(c);
    for (int s = 24; s >= 0; s -= 8)
        out += char(value >> s);
    return out;
}

// The checksum Chunk would compute, on its own, so that a test can attach the one of other data or
// change a bit of it.
uint32_t CrcOf(const char* type, const std::string& data)
{
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    return uint32_t(crc32(c, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string Signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

// The header's 13 bytes: width, height, depth, colour type and three zeros for compression, filter
// and interlace. In the finished chunk they start at byte 8, after length and type, where other
// tests cut them out with substr(8, 13).
std::string Ihdr(uint32_t w, uint32_t h, int depth, int colourType)
{
    std::string d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            d += char(v >> s);
    d += char(depth);
    d += char(colourType);
    d += std::string(3, '\0');
    return Chunk("IHDR", d);
}

std::string Zlib(const std::string& raw)
{
    // size goes in as the room available and comes out as the length used, to which the string is
    // then cut. Left at its bound, the string would carry stray zeros after the stream, which the
    // reader treats as a fault.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// Filter byte 0 and a ramp, rows of w RGB pixels.
std::string Rows(uint32_t w, uint32_t rows, int bytesPerPixel = 3)
{
    std::string raw;
    for (uint32_t y = 0; y < rows; ++y) {
        // Each row begins with its filter byte, so a row is 1 + w * bytesPerPixel long. The sample
        // values wrap at 256.
        raw += '\0';
        for (uint32_t i = 0; i < w * uint32_t(bytesPerPixel); ++i)
            raw += char(i * 7 + y * 13);
    }
    return raw;
}

struct PngDamageCase {
    const char* name;
    std::string bytes;
    // A piece of the expected message: it is searched for, not compared whole.
    const char* cause;
};

// Makes the files by hand from chunks, each with one fault, apart from the case that pairs extra
// rows with a bad IEND. All start from an 8 x 4 picture of 8-bit RGB, so a new case needs only the
// part that differs.
std::vector<PngDamageCase> PngDamageCases()
{
    const std::string head = Signature() + Ihdr(8, 4, 8, 2);
    const std::string raw = Rows(8, 4);
    const std::string idat = Zlib(raw);
    std::string changed = raw;
    // Alters one sample of the first row. The stream made from it is sound in itself, so only the
    // chunk checksum taken from the old data can give the change away.
    changed[5] = char(changed[5] ^ 0x40);
    const std::string changedIdat = Zlib(changed);  // a valid stream, with its own adler32
    const std::string iend = Chunk("IEND", "");
    const std::string palette = Chunk("PLTE", std::string("\xff\0\0\0\xff\0", 6));
    std::string indices;
    for (int y = 0; y < 4; ++y)
        indices += std::string(1, '\0') + std::string("\0\1\0\1\0\1\2\0", 8);  // index 2 of a 2-colour palette
    const std::string good = head + Chunk("IDAT", idat) + iend;
    // Some cases depend on exact amounts. The cut inside IEND removes 3 of its 4 checksum bytes.
    // Forty rows stand against the four of the header. PNG knows the filters 0 to 4, so 5 is
    // unknown. The compressed profile is small, but it inflates to 1 MiB of zeros, so the limit
    // must hold for what comes out and not only for what is stored.
    return {
        {"stale_crc_of_the_only_idat", head + Chunk("IDAT", changedIdat, CrcOf("IDAT", idat)) + iend,
         "invalid chunk checksum in IDAT"},
        {"stale_crc_of_the_last_idat",
         head + Chunk("IDAT", changedIdat.substr(0, 10)) +
             Chunk("IDAT", changedIdat.substr(10), CrcOf("IDAT", changedIdat.substr(10)) ^ 1) + iend,
         "invalid chunk checksum in IDAT"},
        {"bad_iend_crc", head + Chunk("IDAT", idat) + Chunk("IEND", "", 0x12345678), "invalid chunk checksum in IEND"},
        {"palette_index_past_the_end",
         Signature() + Ihdr(8, 4, 8, 3) + palette + Chunk("IDAT", Zlib(indices)) + iend,
         "palette index 2 in row 0 is past the end of the 2-colour palette"},
        {"cut_before_iend", head + Chunk("IDAT", idat), "the file ends"},
        {"cut_inside_iend", good.substr(0, good.size() - 3), "the file ends"},
        {"more_rows_than_the_header", head + Chunk("IDAT", Zlib(Rows(8, 40))) + iend,
         "the image data holds more rows than the header says"},
        {"more_rows_and_a_bad_iend_crc", head + Chunk("IDAT", Zlib(Rows(8, 40))) + Chunk("IEND", "", 0x12345678),
         "the image data holds more rows than the header says"},
        {"data_after_the_stream", head + Chunk("IDAT", idat + "junk") + iend,
         "IDAT data after the end of the compressed image"},
        {"idat_after_the_stream", head + Chunk("IDAT", idat) + Chunk("IDAT", "more") + iend,
         "IDAT data after the end of the compressed image"},
        {"bad_zlib_checksum", head + Chunk("IDAT", idat.substr(0, idat.size() - 1) + char(idat.back() ^ 1)) + iend,
         "damaged image data (incorrect data check)"},
        {"long_junk_after_the_stream", head + Chunk("IDAT", idat) + Chunk("IDAT", std::string(9000, 'j')) + iend,
         "IDAT data after the end of the compressed image"},
        {"bad_ihdr_crc",
         Signature() + Chunk("IHDR", Ihdr(8, 4, 8, 2).substr(8, 13), 1) + Chunk("IDAT", idat) + iend,
         "invalid chunk checksum in IHDR"},
        {"bad_text_crc", head + Chunk("tEXt", std::string("Comment\0hi", 10), 7) + Chunk("IDAT", idat) + iend,
         "invalid chunk checksum in tEXt"},
        {"indexed_without_palette", Signature() + Ihdr(8, 4, 8, 3) + Chunk("IDAT", Zlib(indices)) + iend,
         "missing PLTE"},
        {"text_over_the_chunk_limit",
         head + Chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(5000, 'x')) + Chunk("IDAT", idat) + iend,
         "a chunk exceeds the size limit"},
        {"critical_chunk_after_the_image", head + Chunk("IDAT", idat) + Chunk("ABCD", "x") + iend,
         "unknown critical chunk"},
        {"header_after_the_image", head + Chunk("IDAT", idat) + Ihdr(8, 4, 8, 2) + iend, "invalid chunk position"},
        {"unknown_filter_type", head + Chunk("IDAT", Zlib(std::string(1, '\5') + raw.substr(1))) + iend,
         "invalid scanline filter"},
        {"iccp_zlib_bomb",
         head + Chunk("iCCP", std::string("bomb\0\0", 6) + Zlib(std::string(1 << 20, '\0'))) + Chunk("IDAT", idat) +
             iend,
         "a chunk exceeds the size limit"},
    };
}

// The decoder checks the image data beside libspng on a thread when it has
// cores to spare and whole, after the rows, when it has one: each case on
// both, with the same cause.
TEST(PngDamage, EachIsRefusedNamingTheCause)
{
    DecodeLimits limits;
    // Low enough that the text chunk of 5008 bytes and the inflated profile go over it, and high
    // enough for the chunks of the other cases, that of 9000 bytes of junk aside, which is image
    // data.
    limits.maxChunkBytes = 4096;
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first core this process may use. Core 0 need not be among them, and asking for a
    // forbidden one would fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    for (const cpu_set_t* cpus : {&all, &one}) {
        // Applies to the calling thread, and threads created after it inherit the setting. So it
        // has to be in place before Decode may start its checker.
        ASSERT_EQ(sched_setaffinity(0, sizeof *cpus, cpus), 0);
        const std::string on = CPU_COUNT(cpus) == 1 ? " (one core)" : " (all cores)";
        for (const PngDamageCase& c : PngDamageCases()) {
            Result<DecodedPicture> r = Decode(c.bytes, limits);
            ASSERT_FALSE(r.ok()) << c.name << on;
            EXPECT_EQ(r.failure().exitCode, EX_DATAERR) << c.name << on;
            EXPECT_NE(r.failure().message.find(c.cause), std::string::npos)
                << c.name << on << ": " << r.failure().message;
            // libspng's general wording must not reach the user in place of the cause.
            EXPECT_EQ(r.failure().message.find("non-recoverable"), std::string::npos) << c.name << on;
            // A file on disk may be read whole: the same verdict, word for word.
            Result<DecodedPicture> fromFile = DecodeFromFile(c.bytes, limits);
            ASSERT_FALSE(fromFile.ok()) << c.name << on << " from a file";
            // Equal messages, not just two failures: which reading handled a file must not be
            // visible to the user.
            EXPECT_EQ(fromFile.failure().message, r.failure().message) << c.name << on;
            EXPECT_EQ(fromFile.failure().exitCode, r.failure().exitCode) << c.name << on;
        }
        const std::string good =
            Signature() + Ihdr(8, 4, 8, 2) + Chunk("IDAT", Zlib(Rows(8, 4))) + Chunk("IEND", "");
        EXPECT_TRUE(Decode(good, limits).ok()) << on;
    }
    // Gives the cores back, as the setting would otherwise stay for the tests that follow in the
    // same process.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    // The undamaged file they were made from reads.
    const std::string good = Signature() + Ihdr(8, 4, 8, 2) + Chunk("IDAT", Zlib(Rows(8, 4))) + Chunk("IEND", "");
    Result<DecodedPicture> ok = Decode(good, limits);
    ASSERT_TRUE(ok.ok()) << ok.failure().message;
    EXPECT_EQ(ok->picture->Row(0)[2], 0);  // red of the first pixel, as written
}

// A file with two faults names the first in the file, every time, however
// far the thread that checks the image data has got when the reading meets
// the second: here extra rows, then a wrong IEND checksum, read again and
// again with other threads competing for the cores.
TEST(PngDamage, TwoFaultsGiveTheFirstEveryTime)
{
    // 300 rows of 256 RGB pixels against a header of 200 rows, so the surplus begins well into the
    // data. Noise hardly compresses, which leaves the checking thread real work and the race with
    // the bad IEND room to happen.
    std::string noise;
    uint32_t seed = 1;
    for (uint32_t y = 0; y < 300; ++y) {
        noise += '\0';
        for (uint32_t i = 0; i < 256 * 3; ++i, seed = seed * 1103515245u + 12345u)
            noise += char(seed >> 23);
    }
    const std::string bytes = Signature() + Ihdr(256, 200, 8, 2) + Chunk("IDAT", Zlib(noise)) +
                              Chunk("IEND", "", 0x12345678);
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 3; ++i)
        load.emplace_back([&stop] {
            // volatile keeps the compiler from removing the loop's work. The relaxed load is
            // enough because the flag guards no other data.
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    // Counts the runs by their outcome. A single key at the end means that all 200 ended alike.
    std::map<std::string, int> messages;
    for (int run = 0; run < 200; ++run) {
        Result<DecodedPicture> r = Decode(bytes);
        ++messages[r.ok() ? "read" : r.failure().message];
    }
    // The threads are joined before the first ASSERT: it returns from the test on failure, and
    // destroying a thread that is still joinable ends the program.
    stop = true;
    for (std::thread& t : load)
        t.join();
    ASSERT_EQ(messages.size(), 1u) << messages.begin()->first << " / " << std::next(messages.begin())->first;
    EXPECT_EQ(messages.begin()->first, "in: damaged or truncated PNG: the image data holds more rows than the header says");
}

// A file on disk of the common kinds is read whole; what it gives is what
// the sequential reading gives: pixels, profile and notes, for every filter,
// many IDAT chunks or one, and text chunks before and after the image.
TEST(PngRead, WholeFileReadingGivesWhatTheSequentialReadingGives)
{
    struct Case {
        int32 width, height;
        PixelKind kind;
        int filter;
        size_t bandBytes;
        bool icc;
    };
    // The filters 0 to 4 are PNG's own, and -1 leaves the choice to the encoder. The band sizes
    // run from 64 bytes to 1 MiB, which gives files with many image data chunks and others with
    // one.
    const Case cases[] = {
        {1, 1, PixelKind::Grey, -1, 1 << 20, false},  {5, 3, PixelKind::RGB, 4, 1 << 20, true},
        {33, 17, PixelKind::RGBA, 3, 64, false},     {33, 17, PixelKind::RGB, 1, 200, false},
        {64, 9, PixelKind::Grey, 2, 100, true},       {97, 31, PixelKind::RGB, -1, 1000, true},
        {97, 31, PixelKind::RGBA, 4, 1 << 20, false}, {40, 7, PixelKind::RGB, 0, 1 << 20, false},
    };
    for (const Case& c : cases) {
        auto picture = MakePicture(c.width, c.height, c.kind, 21);
        if (c.icc)
            AddIcc(*picture);
        std::string bytes = Encode(*picture, [&](const Picture& p, ByteSink& sink) {
            PngEncodeOptions options;
            options.filter = c.filter;
            options.bandBytes = c.bandBytes;
            options.threads = 3;
            return EncodePng(p, sink, options);
        });
        // Text before and after the image, as other programs write it.
        const size_t firstIdat = bytes.find("IDAT") - 4;
        bytes.insert(firstIdat, Chunk("tEXt", std::string("Title\0before", 12)));
        // IEND carries no data and so takes exactly 12 bytes at the end. Inserting there puts the
        // text right before it, whatever the first insertion did to the length.
        bytes.insert(bytes.size() - 12, Chunk("tEXt", std::string("Comment\0after", 13)));
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                                 PixelKindName(c.kind) + ", filter " + std::to_string(c.filter);

        // Called directly on the memory, so the result is known to be the whole-file reading's.
        // Decode on the same bytes uses a memory stream and gives the sequential one to compare
        // with.
        PngWholeReading reading = DecodePngWhole(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "in",
                                                 DecodeLimits{});
        ASSERT_TRUE(reading.decoded) << what << ": left to the sequential reading: "
                                     << PngFallbackText(reading.fallback);
        const std::optional<DecodedPicture>& whole = reading.decoded;
        Result<DecodedPicture> sequential = Decode(bytes);
        ASSERT_TRUE(sequential.ok()) << what << ": " << sequential.failure().message;
        // Compared with the source as well as with the other reading, since two readings could
        // agree and both be wrong.
        EXPECT_TRUE(SamePixels(*picture, *whole->picture)) << what;
        EXPECT_TRUE(SamePixels(*sequential->picture, *whole->picture)) << what;
        EXPECT_EQ(whole->picture->hasIcc, c.icc) << what;
        EXPECT_EQ(whole->picture->icc.data, sequential->picture->icc.data) << what;
        EXPECT_EQ(whole->notes, sequential->notes) << what;
        // Once more along the path the command takes, where the reader chooses for itself how to
        // read.
        Result<DecodedPicture> fromFile = DecodeFromFile(bytes);
        ASSERT_TRUE(fromFile.ok()) << what;
        EXPECT_TRUE(SamePixels(*picture, *fromFile->picture)) << what;
    }
}

// Every way the whole-file reading leaves a file to the sequential one has
// its reason, so that a benchmark or a report can say which reading a file
// had and why; the sequential reading's verdict is unchanged by it.
TEST(PngRead, TheWholeFileReadingSaysWhyItLeavesAFile)
{
    const std::string head = Signature() + Ihdr(8, 4, 8, 2);
    const std::string idat = Chunk("IDAT", Zlib(Rows(8, 4)));
    const std::string iend = Chunk("IEND", "");
    std::string adam7 = Ihdr(8, 4, 8, 2).substr(8, 13);
    // Byte 12 of the header is the interlace method, and 1 is Adam7. Chunk then computes a fresh
    // checksum, so the interlacing is the only thing unusual about the file.
    adam7[12] = 1;
    const std::string interlaced = Chunk("IHDR", adam7);
    const std::string text = Chunk("tEXt", std::string("Title\0t", 7));
    DecodeLimits small;
    // One below the 8 * 4 = 32 pixels of the test picture.
    small.maxPixels = 31;
    struct Case {
        const char* name;
        std::string bytes;
        PngFallback fallback;
        DecodeLimits limits = {};
    };
    // Each row departs from the common file in one respect and names the reason expected for it.
    // Not all of these files are damaged: 16-bit samples, a palette or interlacing are sound, only
    // not read in this way. The 20000 x 20000 header claims 1.2 thousand million bytes of rows
    // with hardly any data behind it, so it must be turned away before memory is taken.
    const Case cases[] = {
        {"common", head + text + idat + text + iend, PngFallback::None},
        {"cut_header", head.substr(0, 30), PngFallback::Header},
        {"sixteen_bit", Signature() + Ihdr(8, 4, 16, 2) + Chunk("IDAT", Zlib(Rows(8, 4, 6))) + iend,
         PngFallback::Header},
        {"grey_alpha", Signature() + Ihdr(8, 4, 8, 4) + Chunk("IDAT", Zlib(Rows(8, 4, 2))) + iend,
         PngFallback::Header},
        {"indexed", Signature() + Ihdr(8, 4, 8, 3) + Chunk("PLTE", std::string(3, '\0')) + idat + iend,
         PngFallback::Header},
        {"interlaced", Signature() + interlaced + idat + iend, PngFallback::Header},
        {"rows_past_the_whole_cap", Signature() + Ihdr(20000, 20000, 8, 2) + idat + iend, PngFallback::RowsTooLarge},
        {"transparency", head + Chunk("tRNS", std::string(6, '\0')) + idat + iend, PngFallback::Transparency},
        {"suggested_palette", head + Chunk("PLTE", std::string(3, '\0')) + idat + iend, PngFallback::Transparency},
        {"bad_text_crc", head + Chunk("tEXt", std::string("Comment\0hi", 10), 7) + idat + iend, PngFallback::Chunks},
        {"image_data_in_two_runs", head + idat + text + Chunk("IDAT", "") + iend, PngFallback::Chunks},
        {"cut_before_iend", head + idat, PngFallback::Chunks},
        {"over_the_pixel_limit", head + idat + iend, PngFallback::TooLarge, small},
        {"critical_chunk_after_the_image", head + idat + Chunk("ABCD", "x") + iend, PngFallback::OtherChunks},
        {"more_rows_than_the_header", head + Chunk("IDAT", Zlib(Rows(8, 40))) + iend, PngFallback::ImageData},
        {"unknown_filter_type", head + Chunk("IDAT", Zlib("\5" + Rows(8, 4).substr(1))) + iend,
         PngFallback::RowFilter},
    };
    for (const Case& c : cases) {
        const PngWholeReading reading =
            DecodePngWhole(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), "in", c.limits);
        EXPECT_EQ(reading.fallback, c.fallback) << c.name << ": " << PngFallbackText(reading.fallback);
        // A picture comes back exactly when there is no reason against it, so a caller may test
        // either.
        EXPECT_EQ(reading.decoded.has_value(), c.fallback == PngFallback::None) << c.name;
    }

    // From a file: read whole, or not, by what the file is.
    const std::string good = head + idat + iend;
    // Starts from a value that none of these calls should give, so a call that left it untouched
    // would be noticed.
    PngFallback fallback = PngFallback::Cancelled;
    EXPECT_TRUE(DecodePngFromFile(good, &fallback).ok());
    EXPECT_EQ(fallback, PngFallback::None);
    // Junk after IEND, far more than the rows could need: sequentially.
    EXPECT_TRUE(DecodePngFromFile(good + std::string(5 << 20, 'j'), &fallback).ok());
    // Five MiB of junk after a tiny picture changes only the way of reading: the picture itself
    // was still accepted on the line above.
    EXPECT_EQ(fallback, PngFallback::TooLong) << PngFallbackText(fallback);
    FILE* memory = fmemopen(const_cast<char*>(good.data()), good.size(), "rb");
    EXPECT_TRUE(DecodePng(memory, "in", DecodeLimits{}, &fallback).ok());
    std::fclose(memory);
    // The same good bytes without a file behind them must go the sequential way and say so.
    EXPECT_EQ(fallback, PngFallback::NotAFile) << PngFallbackText(fallback);
}

// A file that fits the picture's pixel memory is read into it, and the rows
// then overwrite it: the same pixels as the sequential reading, the rows'
// padding clear; and image data damaged behind a correct chunk checksum
// still gets the sequential reading's message.
TEST(PngRead, AFileReadIntoItsPicturesMemoryGivesTheSequentialReadingsPixels)
{
    struct Case {
        int width;
        PixelKind kind;
        int filter;
    };
    const Case cases[] = {{101, PixelKind::Grey, 3}, {301, PixelKind::RGB, -1}, {301, PixelKind::RGB, 1},
                          {301, PixelKind::RGB, 3},  {301, PixelKind::RGB, 4},  {77, PixelKind::RGBA, 3},
                          {77, PixelKind::RGBA, 4},  {77, PixelKind::RGBA, 1}};
    for (const Case& c : cases) {
        // Smooth, so that the file is smaller than the pixels, with some grain.
        Picture picture(c.width, 40, c.kind);
        // A slow ramp with a grain of 0 to 4 on top: regular enough to compress, but not so flat
        // that the filters would have nothing to do.
        for (int y = 0; y < picture.Height(); ++y)
            for (size_t i = 0; i < picture.RowBytes(); ++i)
                picture.Row(y)[i] = uint8_t(i / 3 + y * 2 + (i * 7 + size_t(y) * 3) % 5);
        const std::string bytes = Encode(picture, [&](const Picture& p, ByteSink& sink) {
            PngEncodeOptions options;
            options.filter = c.filter;
            return EncodePng(p, sink, options);
        });
        const std::string what = std::string(PixelKindName(c.kind)) + ", filter " + std::to_string(c.filter);
        // A condition of the test: only a file smaller than the pixel memory can be read into it.
        // If this fails, the checks below would pass without touching that path.
        ASSERT_LT(bytes.size(), size_t(picture.Bitmap()->BitsLength())) << what;
        PngFallback fallback = PngFallback::Cancelled;
        Result<DecodedPicture> whole = DecodePngFromFile(bytes, &fallback);
        ASSERT_TRUE(whole.ok()) << what;
        EXPECT_EQ(fallback, PngFallback::None) << what << ": " << PngFallbackText(fallback);
        EXPECT_TRUE(SamePixels(picture, *whole->picture)) << what;
        const Picture& read = *whole->picture;
        const size_t stride = size_t(read.Bitmap()->BytesPerRow());
        // The bytes between the end of the pixels and the end of the row held parts of the file
        // for a while, and they must not be left there.
        for (int y = 0; y < read.Height(); ++y)
            for (size_t i = read.RowBytes(); i < stride; ++i)
                ASSERT_EQ(read.Row(y)[i], 0) << what << ": padding of row " << y;

        std::string damaged = bytes;
        const size_t idat = damaged.find("IDAT");
        // The length stands in the four bytes before the type, high byte first.
        const uint32_t length = BigEndian32(reinterpret_cast<const uint8_t*>(damaged.data()) + idat - 4);
        // The data begins four bytes after the start of the type, so this changes the byte in the
        // middle of the compressed stream.
        damaged[idat + 4 + length / 2] ^= 0x5A;
        // Replaces the entire chunk, its data plus 12 bytes, with one whose checksum fits the
        // changed data. The checksum can then no longer catch the damage, and only inflating the
        // stream does.
        damaged.replace(idat - 4, length + 12, Chunk("IDAT", damaged.substr(idat + 4, length)));
        Result<DecodedPicture> refused = DecodePngFromFile(damaged, &fallback);
        Result<DecodedPicture> sequential = Decode(damaged);
        ASSERT_FALSE(refused.ok()) << what;
        ASSERT_FALSE(sequential.ok()) << what;
        EXPECT_EQ(fallback, PngFallback::ImageData) << what << ": " << PngFallbackText(fallback);
        // By the time the damage is found, rows may have overwritten the file in memory. The
        // message must still be the one that a reading from the start gives.
        EXPECT_EQ(refused.failure().message, sequential.failure().message) << what;
    }
}

TEST(PngRead, PalettesOfEveryDepthAndTheirTransparency)
{
    // 2-bit indices with a tRNS entry for index 1.
    const std::string palette = Chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
    // Two alpha values for three colours: index 0 is opaque and index 1 is 0x7f. Index 2 has no
    // entry, and PNG counts such colours as opaque.
    const std::string trns = Chunk("tRNS", std::string("\xff\x7f", 2));
    // Indices 0 1 2 0 2 at two bits each; the padding bits are never read.
    std::string raw;
    // In bits, 0x18 is 00 01 10 00 and 0x80 starts with 10, which spells the five indices, the
    // first in the high bits.
    for (int y = 0; y < 3; ++y)
        raw += std::string(1, '\0') + std::string("\x18\x80", 2);
    // 5 x 3 pixels, 2 bits deep, colour type 3, which is indexed.
    const std::string ihdr = Ihdr(5, 3, 2, 3);
    const std::string bytes = Signature() + ihdr + palette + trns + Chunk("IDAT", Zlib(raw)) + Chunk("IEND", "");
    Result<DecodedPicture> r = Decode(bytes);
    ASSERT_TRUE(r.ok()) << r.failure().message;
    ASSERT_EQ(r->picture->Kind(), PixelKind::RGBA);
    const uint8_t* p = r->picture->Row(2);
    // The palette holds red, green, blue and the picture blue first, so the entry 10 20 30 reads
    // back as 30 20 10.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x30, 0x20, 0x10, 0xff}));
    EXPECT_EQ((std::vector<int>{p[4], p[5], p[6], p[7]}), (std::vector<int>{0x60, 0x50, 0x40, 0x7f}));
    EXPECT_EQ((std::vector<int>{p[8], p[9], p[10], p[11]}), (std::vector<int>{0x90, 0x80, 0x70, 0xff}));
    // Byte 2 of the fifth pixel: the red of index 2, the only index held in the second byte of the
    // row.
    EXPECT_EQ(p[16 + 2], 0x70);
}

// An animated PNG: its default image (the IDAT one), with a note, by both
// readings, whether the default image is the first frame or not.
TEST(PngRead, AnAnimationGivesItsDefaultImageAndSaysSo)
{
    auto be32 = [](uint32_t v) {
        std::string out;
        for (int s = 24; s >= 0; s -= 8)
            out += char(v >> s);
        return out;
    };
    // A frame control chunk: sequence number, the full 8 x 4 size at offset 0, 0, a delay of 1/10
    // second, then zeros for the dispose and blend methods.
    auto fctl = [&](uint32_t sequence) {
        return Chunk("fcTL", be32(sequence) + be32(8) + be32(4) + be32(0) + be32(0) + std::string("\0\1\0\x0a\0\0", 6));
    };
    const std::string idat = Chunk("IDAT", Zlib(Rows(8, 4)));
    // Frame data is a zlib stream with a sequence number before it. One byte of the first row is
    // changed, so that handing back this frame instead of the default image would be noticed.
    const std::string frame = Chunk("fdAT", be32(2) + Zlib(Rows(8, 4, 3).replace(4, 1, "x")));
    const std::string iend = Chunk("IEND", "");
    // A frame control before the image data makes the default image the first frame. In the second
    // file the control comes only after it, so the default image stands outside the animation.
    const std::string asFirstFrame =
        Signature() + Ihdr(8, 4, 8, 2) + Chunk("acTL", be32(2) + be32(0)) + fctl(0) + idat + fctl(1) + frame + iend;
    const std::string apart =
        Signature() + Ihdr(8, 4, 8, 2) + Chunk("acTL", be32(3) + be32(0)) + idat + fctl(0) + frame + iend;
    // The same image data without the animation chunks. Its pixels are the reference for both
    // files.
    const std::string still = Signature() + Ihdr(8, 4, 8, 2) + idat + iend;
    Result<DecodedPicture> reference = Decode(still);
    ASSERT_TRUE(reference.ok()) << reference.failure().message;
    for (const auto& [bytes, frames] : {std::pair{asFirstFrame, 2}, std::pair{apart, 3}}) {
        Result<DecodedPicture> sequential = Decode(bytes);
        ASSERT_TRUE(sequential.ok()) << frames << ": " << sequential.failure().message;
        EXPECT_TRUE(SamePixels(*reference->picture, *sequential->picture));
        ASSERT_EQ(sequential->notes.size(), 1u);
        // The number is the one the acTL chunk states, 2 in one file and 3 in the other.
        EXPECT_EQ(sequential->notes[0],
                  "the animation has " + std::to_string(frames) + " frames; only the default image is read");
        PngWholeReading whole =
            DecodePngWhole(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "in", DecodeLimits{});
        ASSERT_TRUE(whole.decoded) << PngFallbackText(whole.fallback);
        // Both readings must word the note alike, so the choice between them stays invisible here
        // too.
        EXPECT_EQ(whole.decoded->notes, sequential->notes);
        EXPECT_TRUE(SamePixels(*reference->picture, *whole.decoded->picture));
    }
}

}  // namespace
