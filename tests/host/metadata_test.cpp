// The file around the picture: metadata made in the test with exiv2 (or as
// raw PNG chunks) goes through every output format and is read back; the
// orientation turns the picture upright in all eight ways; --strip and
// --auto-orient through the command; damaged metadata never fails a run;
// 16-bit channels are rounded to 8 bits.

#include "Metadata.h"
#include "Orientation.h"
#include "PictureFiles.h"
#include "PngBytes.h"
#include "support/EffectModel.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// Writes one picture in the given format, whatever the path's extension, which is why tests below
// can reuse names such as "plain" or "f". It returns void because ASSERT_TRUE needs that. A failed
// write leaves just this function: the failure is recorded, but the calling test carries on.
void Save(const Picture& picture, PictureFormat format, const std::string& path,
          const PictureMetadata* metadata = nullptr, std::vector<std::string>* lost = nullptr)
{
    WriteOptions options;
    options.format = format;
    ASSERT_TRUE(WritePicture(picture, path, options, nullptr, metadata, lost).ok()) << path;
}

// A small JPEG as a phone writes it: orientation 6, camera, date, GPS, a
// thumbnail, XMP creator, IPTC keywords, a comment, and a colour profile
// of 300 bytes, whose header gives its size unless wrongProfileHeader.
std::vector<uint8_t> Profile(bool wrongHeader = false)
{
    std::vector<uint8_t> icc(300, 0x5A);
    if (!wrongHeader) {
        // The first four bytes of an ICC profile hold its size, high byte first: 0, 0, 1, 44 is 1
        // * 256 + 44 = 300, the length of the buffer. With wrongHeader they stay 0x5A5A5A5A, far
        // more than 300.
        icc[0] = icc[1] = 0;
        icc[2] = 1;
        icc[3] = 44;
    }
    return icc;
}

void MakePhoto(const std::string& path, bool wrongProfileHeader = false)
{
    // The picture is 12 x 8, while the size tags set below claim 4000 x 3000. The gap lets the
    // tests see whether a writer corrects the tags or just copies them.
    auto picture = MakePicture(12, 8, PixelKind::RGB, 3);
    Save(*picture, PictureFormat::Jpeg, path);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    const std::vector<uint8_t> profile = Profile(wrongProfileHeader);
    Exiv2::DataBuf icc(profile.data(), long(profile.size()));
    // The false switches off exiv2's own comparison of the header's size with the buffer's. With
    // the check on, the profile made for wrongProfileHeader would throw here and the photo could
    // not be made.
    image->setIccProfile(icc, false);
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "PhoneCo";
    exif["Exif.Image.Model"] = "Phone 9";
    // The C++ type picks the EXIF type: uint16_t gives a SHORT, as the orientation tag wants, and
    // the uint32_t values below give LONGs.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(3000);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // Three rationals for degrees, minutes and seconds: 48 degrees, 51 minutes, 0 seconds.
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 0/1";
    // exiv2 takes the thumbnail from a file, so a 4 x 3 JPEG is written beside the photo first.
    // The thumbnail has to be in exif before setExifData, which copies the tags as they are at
    // that moment.
    Save(*MakePicture(4, 3, PixelKind::RGB, 9), PictureFormat::Jpeg, path + ".thumb.jpg");
    Exiv2::ExifThumb(exif).setJpegThumbnail(path + ".thumb.jpg");
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Ann Example";
    image->setXmpData(xmp);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "holiday";
    image->setIptcData(iptc);
    image->setComment("a phone comment");
    // The setters above change the image object in memory; the file gets the blocks here.
    image->writeMetadata();
}

struct ReadBack {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::string comment;
};

// Reads a file with exiv2 directly, so what the project's writer produced is judged by a second
// reader. The accessors return references into image, which is gone on return, so the blocks are
// copied into the result.
ReadBack ReadWithExiv2(const std::string& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    return {image->exifData(), image->xmpData(), image->iptcData(), image->comment()};
}

// A missing tag gives an empty string, so a comparison fails with a readable message instead of
// dereferencing end().
std::string Text(const Exiv2::ExifData& exif, const char* key)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? "" : it->toString();
}

// The types of a PNG file's chunks, in order, and each one's data.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& file)
{
    std::vector<std::pair<std::string, std::string>> chunks;
    // Starts after the 8-byte signature, which is not checked. A chunk is 4 bytes of length, 4 of
    // type, the data and 4 of CRC, hence the step of 12 + length: an IHDR with 13 data bytes at
    // offset 8 puts the next chunk at 33. The CRC is skipped, not verified.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = BigEndian32(reinterpret_cast<const uint8_t*>(file.data() + at));
        chunks.emplace_back(file.substr(at + 4, 4), file.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

// True if at least one chunk of the type contains data anywhere inside it; empty data asks just
// for the type. A part is enough, so a zTXt chunk can be found by its keyword although its text is
// compressed.
bool HasChunk(const std::string& file, const std::string& type, const std::string& data = "")
{
    for (const auto& [t, d] : Chunks(file))
        if (t == type && (data.empty() || d.find(data) != std::string::npos))
            return true;
    return false;
}

std::string Zlib(const std::string& raw)
{
    // compressBound is the worst case. compress2 then stores the real length in size, and the
    // resize cuts off the unused zeros, which would otherwise end up in the IDAT or zTXt data.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// A PNG of raw rows (filter bytes included) with extra chunks before IDAT.
std::string Png(uint32_t w, uint32_t h, int depth, int colourType, const std::string& rows,
                const std::string& extra = "")
{
    // 13 bytes: width, height, depth, colour type, then three zeros for compression, filter and no
    // interlacing. The caller's rows must fit these values; a 4 x 3 RGB picture at 8 bits needs 3
    // * (1 + 12) = 39 bytes. extra must consist of complete chunks.
    std::string ihdr = Be32(w) + Be32(h) + char(depth) + char(colourType) + std::string(3, '\0');
    return std::string(reinterpret_cast<const char*>(kPngSignature), 8) + MakeChunk("IHDR", ihdr) + extra +
           MakeChunk("IDAT", Zlib(rows)) + MakeChunk("IEND", "");
}

// Which blocks a format holds.
struct FormatCase {
    PictureFormat format;
    const char* ext;
    // Whether ReadPicture gives the block back as IPTC or as a comment. False does not mean the
    // content is lost: for TIFF and WebP the test looks for it in other tags.
    bool iptc, comment;
};

class MetadataThrough : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MetadataThrough, EveryBlockItHoldsArrivesAndTheRestIsNamed)
{
    const FormatCase& c = GetParam();
    ScratchDir dir;
    MakePhoto(dir / "photo.jpg");
    Result<DecodedPicture> in = ReadPicture(dir / "photo.jpg", DecodeLimits{});
    ASSERT_TRUE(in.ok());
    // Checks the source first: if the photo itself were read incompletely, the failures below
    // would wrongly point at the writer.
    EXPECT_EQ(in->metadata.orientation, 6);
    EXPECT_TRUE(in->notes.empty());
    std::vector<std::string> lost;
    const std::string out = dir / (std::string("out.") + c.ext);
    Save(*in->picture, c.format, out, &in->metadata, &lost);

    ReadBack back = ReadWithExiv2(out);
    EXPECT_EQ(Text(back.exif, "Exif.Image.Make"), "PhoneCo");
    EXPECT_EQ(Text(back.exif, "Exif.Image.Model"), "Phone 9");
    // The pixels are written as stored, not turned, so the tag has to stay 6; with 1 a viewer
    // would show the picture on its side.
    EXPECT_EQ(Text(back.exif, "Exif.Image.Orientation"), "6");
    EXPECT_EQ(Text(back.exif, "Exif.Photo.DateTimeOriginal"), "2024:05:06 07:08:09");
    EXPECT_EQ(Text(back.exif, "Exif.GPSInfo.GPSLatitude"), "48/1 51/1 0/1");
    // The thumbnail showed the old picture; the size tags follow the new.
    EXPECT_EQ(Exiv2::ExifThumbC(back.exif).copy().size_, 0);
    EXPECT_EQ(Text(back.exif, "Exif.Photo.PixelXDimension"), "12");
    EXPECT_EQ(Text(back.exif, "Exif.Photo.PixelYDimension"), "8");
    auto creator = back.xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator"));
    // ASSERT rather than EXPECT, because the next line dereferences the iterator.
    ASSERT_NE(creator, back.xmp.end());
    EXPECT_EQ(creator->toString(), "Ann Example");

    // Read again through nubrel: what it wrote it reads.
    Result<DecodedPicture> again = ReadPicture(out, DecodeLimits{});
    ASSERT_TRUE(again.ok());
    // The colour profile travels with the picture, not in PictureMetadata, and has to match in all
    // 300 bytes.
    EXPECT_EQ(again->picture->icc.data, Profile());
    EXPECT_EQ(again->metadata.orientation, 6);
    EXPECT_EQ(!again->metadata.iptc.empty(), c.iptc);
    EXPECT_EQ(again->metadata.hasComment, c.comment);
    if (c.comment) {
        EXPECT_EQ(again->metadata.comment, "a phone comment");
    }
    if (c.iptc) {
        auto keywords = back.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
        ASSERT_NE(keywords, back.iptc.end());
        EXPECT_EQ(keywords->toString(), "holiday");
    }
    // Where the container has no place of its own, the blocks go where
    // converters put them: TIFF's comment in its description, WebP's in
    // EXIF's user comment and its IPTC keywords in XMP.
    if (c.format == PictureFormat::Tiff)
        EXPECT_EQ(Text(back.exif, "Exif.Image.ImageDescription"), "a phone comment");
    if (c.format == PictureFormat::Webp) {
        // EXIF stores a user comment with a character code in front of the text, and exiv2 prints
        // that code as "charset=Ascii ".
        EXPECT_EQ(Text(back.exif, "Exif.Photo.UserComment"), "charset=Ascii a phone comment");
        auto subject = back.xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
        ASSERT_NE(subject, back.xmp.end());
        EXPECT_EQ(subject->toString(), "holiday");
    }
    // gtest evaluates the streamed part just when the check fails, and then lost has an entry, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(lost.empty()) << lost.front();
}

// ext serves as file extension and as test name suffix, so it must be unique and made of letters,
// digits or underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Formats, MetadataThrough,
                         ::testing::Values(FormatCase{PictureFormat::Jpeg, "jpg", true, true},
                                           FormatCase{PictureFormat::Png, "png", true, true},
                                           FormatCase{PictureFormat::Tiff, "tif", true, false},
                                           FormatCase{PictureFormat::Webp, "webp", false, false}),
                         [](const auto& param) { return std::string(param.param.ext); });

TEST(Metadata, PngColourTextAndResolutionChunksGoToPngAndResolutionToTheOthers)
{
    ScratchDir dir;
    std::string rows;
    // A row is filter byte 0 (none) and 12 bytes for four RGB pixels, with the value 0, 40 or 80
    // by row.
    for (int y = 0; y < 3; ++y)
        rows += std::string(1, '\0') + std::string(12, char(40 * y));
    // PNG stores gamma times 100000, so this is gamma 1.0. The pHYs chunk gives 11811 pixels per
    // metre (unit 1) both ways, and 11811 * 0.0254 = 299.9994, which is 300 per inch.
    const std::string gama = Be32(100000), phys = Be32(11811) + Be32(11811) + '\1';
    // The lengths are given explicitly because the strings contain zero bytes, where a plain
    // literal would end. "Title", a zero and "A test" make 5 + 1 + 6 = 12; change a text and its
    // length has to change too. The chunks cover the plain, compressed and UTF-8 kinds of text.
    const std::string extra = MakeChunk("gAMA", gama) + MakeChunk("cHRM", std::string(32, '\1')) +
                              MakeChunk("pHYs", phys) + MakeChunk("tEXt", std::string("Title\0A test", 12)) +
                              MakeChunk("zTXt", std::string("Author\0\0", 8) + Zlib("Ann \xc9")) +
                              MakeChunk("iTXt", std::string("Description\0\0\0en\0\0", 18) + "caf\xc3\xa9") +
                              MakeChunk("tEXt", std::string("Source\0a scanner", 16));
    WriteFile(dir / "in.png", Png(4, 3, 8, 2, rows, extra));
    Result<DecodedPicture> in = ReadPicture(dir / "in.png", DecodeLimits{});
    ASSERT_TRUE(in.ok());

    std::vector<std::string> lost;
    Save(*in->picture, PictureFormat::Png, dir / "out.png", &in->metadata, &lost);
    const std::string png = ReadFile(dir / "out.png");
    EXPECT_TRUE(HasChunk(png, "gAMA", gama));
    EXPECT_TRUE(HasChunk(png, "cHRM", std::string(32, '\1')));
    EXPECT_TRUE(HasChunk(png, "pHYs", phys));
    EXPECT_TRUE(HasChunk(png, "tEXt", std::string("Title\0A test", 12)));
    EXPECT_TRUE(HasChunk(png, "zTXt", "Author"));
    EXPECT_TRUE(HasChunk(png, "iTXt", "Description"));
    EXPECT_TRUE(HasChunk(png, "tEXt", "Source"));
    // Everything before the image data, where readers look for it.
    const auto chunks = Chunks(png);
    const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.first == "IDAT"; });
    // From the first IDAT on, just IDAT and IEND may follow. Several IDATs are accepted, as an
    // encoder may split the image data.
    EXPECT_TRUE(std::none_of(idat, chunks.end(), [](const auto& c) { return c.first != "IDAT" && c.first != "IEND"; }));
    EXPECT_TRUE(lost.empty());

    lost.clear();
    Save(*in->picture, PictureFormat::Jpeg, dir / "out.jpg", &in->metadata, &lost);
    const std::string jpeg = ReadFile(dir / "out.jpg");
    ASSERT_GE(jpeg.size(), 18u);
    // In a JFIF file the start marker (2), APP0 marker (2), length (2), "JFIF" with its zero (5)
    // and version (2) fill the first 13 bytes. Then come the unit, 1 for inch, and two densities
    // of 0x012C = 300. These five bytes end at 18, the size asserted above.
    EXPECT_EQ(jpeg.substr(13, 5), std::string("\1\1\x2c\1\x2c", 5)) << "JFIF: 300 per inch";
    // The whole list is compared, so wording and order count. Title, Author and Description are
    // not named because they move to XMP, nor is pHYs, which became the JFIF density.
    EXPECT_EQ(lost, (std::vector<std::string>{"JPEG output cannot hold PNG's colour chunks (gAMA, cHRM); left out",
                                              "JPEG output cannot hold PNG's text chunks (Source); left out"}));
    // The text XMP has properties for goes there, in UTF-8.
    const ReadBack back = ReadWithExiv2(dir / "out.jpg");
    auto property = [&](const char* key) {
        auto it = back.xmp.findKey(Exiv2::XmpKey(key));
        return it == back.xmp.end() ? std::string() : it->toString();
    };
    // Title and description are language alternatives in XMP, so exiv2 prints a language in front;
    // the creator is a plain list and has none.
    EXPECT_EQ(property("Xmp.dc.title"), "lang=\"x-default\" A test");
    // zTXt text is Latin-1, so the single byte 0xC9 must become the UTF-8 pair C3 89. The iTXt
    // text was UTF-8 already and must not be converted a second time.
    EXPECT_EQ(property("Xmp.dc.creator"), "Ann \xc3\x89");
    EXPECT_EQ(property("Xmp.dc.description"), "lang=\"x-default\" caf\xc3\xa9");

    Save(*in->picture, PictureFormat::Tiff, dir / "out.tif");  // no metadata: as before
    Save(*in->picture, PictureFormat::Tiff, dir / "meta.tif", &in->metadata);
    TIFF* tif = TIFFOpen((dir / "meta.tif").c_str(), "r");
    ASSERT_TRUE(tif);
    float x = 0;
    uint16_t unit = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit));
    TIFFClose(tif);
    // Not an exact comparison, since 11811 per metre comes to 299.9994 per inch.
    EXPECT_NEAR(x, 300, 0.01);
    EXPECT_EQ(unit, RESUNIT_INCH);
}

TEST(Metadata, APictureWithoutMetadataIsWrittenByteForByteAsBefore)
{
    ScratchDir dir;
    auto picture = MakePicture(9, 7, PixelKind::RGBA, 4);
    // Metadata with nothing in it must act like the null pointer: no empty blocks and no default
    // tags in the file.
    const PictureMetadata none;
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Tiff, PictureFormat::Webp}) {
        Save(*picture, format, dir / "plain");
        Save(*picture, format, dir / "with", &none);
        EXPECT_EQ(ReadFile(dir / "plain"), ReadFile(dir / "with")) << CodecFor(format).name;
    }
    // Metadata TIFF cannot hold is named as left out, and the file is the
    // one written without it.
    PictureMetadata pngOnly;
    // 0x0000B18F is 45455, a gamma of 1/2.2.
    pngOnly.pngColour.push_back({"gAMA", {0, 0, 0xb1, 0x8f}});
    std::vector<std::string> lost;
    Save(*picture, PictureFormat::Tiff, dir / "plain");
    Save(*picture, PictureFormat::Tiff, dir / "with", &pngOnly, &lost);
    EXPECT_EQ(ReadFile(dir / "plain"), ReadFile(dir / "with"));
    EXPECT_EQ(lost, (std::vector<std::string>{"TIFF output cannot hold PNG's colour chunks (gAMA); left out"}));
}

TEST(Metadata, DamagedBlocksAreLeftOutWithANoteAndThePictureIsRead)
{
    ScratchDir dir;
    auto picture = MakePicture(6, 5, PixelKind::RGB, 2);
    Save(*picture, PictureFormat::Jpeg, dir / "good.jpg");
    const std::string good = ReadFile(dir / "good.jpg");
    // An EXIF segment whose first directory lies far past its end.
    const std::string app1 = std::string("Exif\0\0II*\0", 10) + std::string("\xf0\xff\xff\x7f", 4) + "junk";
    // A JPEG segment's length counts its own two bytes but not the marker: app1 is 10 + 4 + 4 = 18
    // bytes, so the field says 20, high byte first.
    const std::string segment = std::string("\xff\xe1", 2) + char((app1.size() + 2) >> 8) + char(app1.size() + 2) + app1;
    // The segment goes in right after the two bytes of the start marker, which must stay first in
    // the file.
    WriteFile(dir / "bad.jpg", good.substr(0, 2) + segment + good.substr(2));
    // An EXIF block whose resolution entries hold no values.
    const std::string entry = std::string("\x1a\x01\x05\0", 4) + std::string(8, '\0');
    // After the "Exif" mark and the TIFF header come the directory's offset, 8, and its entry
    // count, 2. The second entry is tag 0x011B (YResolution), and the last four zeros say that no
    // further directory follows.
    const std::string empty = std::string("Exif\0\0II*\0\x08\0\0\0\x02\0", 16) + entry +
                              std::string("\x1b\x01\x05\0", 4) + std::string(8, '\0') + std::string(4, '\0');
    const std::string emptySegment =
        std::string("\xff\xe1", 2) + char((empty.size() + 2) >> 8) + char(empty.size() + 2) + empty;
    WriteFile(dir / "empty-values.jpg", good.substr(0, 2) + emptySegment + good.substr(2));
    // An eXIf chunk that is no EXIF at all.
    std::string rows;
    for (int y = 0; y < 2; ++y)
        rows += std::string(1, '\0') + std::string(6, 'x');
    WriteFile(dir / "bad.png", Png(2, 2, 8, 2, rows, MakeChunk("eXIf", "not a TIFF header")));

    // A profile exiv2 refuses costs none of the rest.
    MakePhoto(dir / "odd-profile.jpg", true);
    Result<DecodedPicture> odd = ReadPicture(dir / "odd-profile.jpg", DecodeLimits{});
    ASSERT_TRUE(odd.ok());
    // The profile must come back byte for byte although its header contradicts its length, and the
    // remaining blocks must be there too. The write below checks the same in the other direction.
    EXPECT_EQ(odd->picture->icc.data, Profile(true));
    EXPECT_EQ(odd->metadata.orientation, 6);
    EXPECT_FALSE(odd->metadata.xmp.empty());
    EXPECT_TRUE(odd->metadata.hasComment);
    EXPECT_TRUE(odd->notes.empty());
    Save(*odd->picture, PictureFormat::Jpeg, dir / "odd-out.jpg", &odd->metadata);
    Result<DecodedPicture> oddOut = ReadPicture(dir / "odd-out.jpg", DecodeLimits{});
    ASSERT_TRUE(oddOut.ok());
    EXPECT_EQ(oddOut->picture->icc.data, Profile(true));
    EXPECT_EQ(oddOut->metadata.orientation, 6);

    for (const char* name : {"bad.jpg", "bad.png", "empty-values.jpg"}) {
        Result<DecodedPicture> read = ReadPicture(dir / name, DecodeLimits{});
        ASSERT_TRUE(read.ok()) << name;
        if (std::string(name) != "empty-values.jpg") {
            EXPECT_TRUE(read->metadata.exif.empty()) << name;
        } else {
            EXPECT_TRUE(read->notes.empty()) << read->notes[0];  // entries without values are no fault
        }
        std::vector<std::string> lost;
        Save(*read->picture, PictureFormat::Jpeg, dir / "out.jpg", &read->metadata, &lost);
        EXPECT_TRUE(ReadPicture(dir / "out.jpg", DecodeLimits{}).ok());
    }
    // The loop above has already asserted that this file reads, so the result can be used without
    // another check.
    Result<DecodedPicture> png = ReadPicture(dir / "bad.png", DecodeLimits{});
    ASSERT_EQ(png->notes.size(), 1u) << png->notes[0] << " | " << png->notes[1];
    EXPECT_NE(png->notes[0].find("eXIf chunk cannot be read"), std::string::npos) << png->notes[0];

    // The checks so far need no add-on; just the run through the command does. A failure recorded
    // earlier still counts after the skip.
    if (!AddOnBuilt())
        GTEST_SKIP() << "the add-on is not built";
    RunResult run = RunNubrel({"apply", "--seed", "1", dir / "bad.png", dir / "cli.png"}, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("bad.png: its eXIf chunk cannot be read"), std::string::npos) << run.err;
}

// Bytes changed at random in the first kilobytes (where the metadata
// lives) of a file of each format that holds every block it can: reading
// and writing the metadata never throws and always leaves a file that reads.
TEST(Metadata, DamageAnywhereInTheBlocksNeverEndsTheRun)
{
    ScratchDir dir;
    MakePhoto(dir / "photo.jpg");
    Result<DecodedPicture> photo = ReadPicture(dir / "photo.jpg", DecodeLimits{});
    ASSERT_TRUE(photo.ok());
    std::vector<std::string> files;
    for (PictureFormat format : {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Tiff, PictureFormat::Webp}) {
        Save(*photo->picture, format, dir / "f", &photo->metadata);
        files.push_back(ReadFile(dir / "f"));
    }
    auto plain = MakePicture(5, 4, PixelKind::RGB, 1);
    uint32_t state = 12345;
    // A linear congruential generator with a fixed start, so the damage is the same in every run
    // and a reported round can be repeated. The unsigned arithmetic wraps by definition. The low 8
    // bits are dropped because they repeat after short periods.
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (const std::string& file : files) {
        for (int round = 0; round < 60; ++round) {
            std::string damaged = file;
            // One to six bytes change per round.
            for (int n = 1 + int(next() % 6); n > 0; --n)
                damaged[next() % std::min<size_t>(damaged.size(), 2500)] = char(next());
            std::vector<std::string> notes, lost;
            // Calls ReadMetadata on the bytes directly, because the damage may also hit the pixel
            // data and make the picture unreadable. What it returns is written with an intact
            // small picture, so a bad output file points to the metadata. That makes 4 * 60 * 4 =
            // 960 files.
            const PictureMetadata m =
                ReadMetadata(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), &notes);
            for (PictureFormat format :
                 {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Tiff, PictureFormat::Webp}) {
                Save(*plain, format, dir / "out", &m, &lost);
                Result<DecodedPicture> back = ReadPicture(dir / "out", DecodeLimits{});
                ASSERT_TRUE(back.ok()) << CodecFor(format).name << " " << round << ": " << back.failure().message;
            }
        }
    }
}

// A 3 x 2 picture of grey values 1..6, and what a viewer shows of it under
// each orientation, row by row.
TEST(Orientation, EachOfTheEightShowsThePictureAsAViewerDoes)
{
    Picture stored(3, 2, PixelKind::Grey);
    for (int i = 0; i < 6; ++i)
        stored.Row(i / 3)[i % 3] = uint8_t(i + 1);
    // 1 2 3
    // 4 5 6
    const struct {
        // Orientations 5 to 8 swap the sides, so the width becomes 2. For 6, a quarter turn
        // clockwise, the first row shown is the left column from the bottom up: 4 1, then 5 2,
        // then 6 3. The last case, 0, is outside the valid range and must leave the picture as
        // stored.
        int orientation;
        int width;
        std::vector<int> shown;
    } cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}},       {3, 3, {6, 5, 4, 3, 2, 1}},
        {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}},       {6, 2, {4, 1, 5, 2, 6, 3}},
        {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},       {0, 3, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Picture> upright = TurnedUpright(stored, c.orientation);
        ASSERT_EQ(upright->Width(), c.width) << c.orientation;
        std::vector<int> shown;
        for (int32 y = 0; y < upright->Height(); ++y)
            for (int32 x = 0; x < upright->Width(); ++x)
                shown.push_back(upright->Row(y)[x]);
        EXPECT_EQ(shown, c.shown) << "orientation " << c.orientation;
    }
}

class AutoOrientThroughCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests of this fixture need
        // no check of their own.
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
};

// A PNG whose stored pixels are MakePicture's, tagged with orientation.
std::unique_ptr<Picture> TaggedPng(const std::string& path, int orientation)
{
    // The stored pixels are returned so that a test can work out the expected result without
    // reading the file again.
    auto stored = MakePicture(9, 6, PixelKind::RGB, 21);
    PictureMetadata metadata;
    metadata.orientation = orientation;
    WriteOptions options;
    EXPECT_TRUE(WritePicture(*stored, path, options, nullptr, &metadata).ok());
    return stored;
}

TEST_F(AutoOrientThroughCommand, TurnsUprightBeforeTheEffectSelectsThereAndWritesOrientationOne)
{
    ScratchDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        auto stored = TaggedPng(dir / "in.png", orientation);
        RunResult run = RunNubrel({"apply", "--seed", "5", "--depth", "30", "--noise", "20", "--max-shift", "2",
                                   "--auto-orient", "--select", "1,1,4,3", dir / "in.png", dir / "out.png"},
                                  PrefsEnv(dir));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The model follows the order the command must keep: turn first, then apply the effect to
        // the selection 1,1,4,3 of the upright picture. That area fits both 9 x 6 and the turned 6
        // x 9.
        std::unique_ptr<Picture> expected = TurnedUpright(*stored, orientation);
        // The same seed as --seed 5, set again for every orientation directly before the model
        // runs, so that its random numbers start where the command's do.
        std::srand(5);
        ApplyModel(*expected, {30, 20, 2, 2}, {1, 1, 4, 3});
        Result<DecodedPicture> out = ReadPicture(dir / "out.png", DecodeLimits{});
        ASSERT_TRUE(out.ok());
        EXPECT_TRUE(SamePixels(*out->picture, *expected)) << "orientation " << orientation;
        // The pixels are upright now; with the old tag kept, a viewer would turn them a second
        // time.
        EXPECT_EQ(out->metadata.orientation, 1) << orientation;
    }
}

TEST_F(AutoOrientThroughCommand, WithoutItTheStoredPixelsAndTheTagAreKept)
{
    ScratchDir dir;
    auto stored = TaggedPng(dir / "in.png", 6);
    RunResult run = RunNubrel({"apply", "--seed", "5", dir / "in.png", dir / "out.jpg"}, PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Result<DecodedPicture> out = ReadPicture(dir / "out.jpg", DecodeLimits{});
    ASSERT_TRUE(out.ok());
    // The output is JPEG, which changes pixel values, so size and tag are checked instead: a
    // turned picture would be 6 wide.
    EXPECT_EQ(out->picture->Width(), 9);
    EXPECT_EQ(out->metadata.orientation, 6);
}

TEST_F(AutoOrientThroughCommand, StripLeavesNoMetadataButTheProfileAndStandardOutputCarriesIt)
{
    ScratchDir dir;
    MakePhoto(dir / "photo.jpg");
    RunResult run = RunNubrel({"apply", "--seed", "1", "--strip", dir / "photo.jpg", dir / "s.jpg"}, PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without its tag the picture, still stored on its side, would be shown that way, so the
    // command has to say so.
    EXPECT_NE(run.err.find("--strip drops its orientation tag (6)"), std::string::npos) << run.err;
    ReadBack back = ReadWithExiv2(dir / "s.jpg");
    EXPECT_TRUE(back.exif.empty());
    EXPECT_TRUE(back.xmp.empty());
    EXPECT_TRUE(back.iptc.empty());
    EXPECT_EQ(back.comment, "");
    Result<DecodedPicture> stripped = ReadPicture(dir / "s.jpg", DecodeLimits{});
    ASSERT_TRUE(stripped.ok());
    EXPECT_EQ(stripped->picture->icc.data, Profile());

    // "-" sends the picture to standard output. HasChunk reads chunks from byte 8 on, so any -v
    // message printed there before the picture would shift them and fail the checks below.
    RunResult piped = RunNubrel({"apply", "--seed", "1", "--format", "png", "-v", dir / "photo.jpg", "-"},
                                PrefsEnv(dir));
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(HasChunk(piped.out, "eXIf", "PhoneCo"));
    EXPECT_TRUE(HasChunk(piped.out, "iTXt", "Ann Example"));
}

TEST(Orientation, TiffPixelsComeAsStoredWithTheirTagForAllEight)
{
    ScratchDir dir;
    auto stored = MakePicture(5, 3, PixelKind::RGB, 8);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool palette : {false, true}) {
            // RGB takes the straight reading, a palette libtiff's RGBA
            // reading: both give the stored pixels.
            const std::string path = dir / "o.tif";
            TIFF* tif = TIFFOpen(path.c_str(), "w");
            ASSERT_TRUE(tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 5u);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3u);
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation));
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            if (!palette) {
                TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
                TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                for (uint32_t y = 0; y < 3; ++y) {
                    uint8_t row[15];
                    // A Picture keeps blue first, TIFF wants red first; PackPixels does the
                    // reordering.
                    PackPixels(PixelKind::RGB, stored->Row(int32(y)), 5, row);
                    TIFFWriteScanline(tif, row, y, 0);
                }
            } else {
                // Palette: entry i is the grey i * 257.
                uint16_t map[256];
                for (int i = 0; i < 256; ++i)
                    map[i] = uint16_t(i * 257);
                TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
                TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
                // The same map for red, green and blue makes each entry a grey. i * 257 spreads 8
                // bits over 16, so 255 becomes 65535 and the high byte is i again.
                TIFFSetField(tif, TIFFTAG_COLORMAP, map, map, map);
                for (uint32_t y = 0; y < 3; ++y) {
                    uint8_t row[5];
                    // The palette index is the first byte of the stored pixel, its blue. All three
                    // channels read back must equal that byte, which is why the comparison below
                    // uses want[0] for a palette.
                    for (int x = 0; x < 5; ++x)
                        row[x] = stored->Row(int32(y))[3 * x];
                    TIFFWriteScanline(tif, row, y, 0);
                }
            }
            // Closing writes the directory, so it has to happen before the file is read.
            TIFFClose(tif);
            Result<DecodedPicture> read = ReadPicture(path, DecodeLimits{});
            ASSERT_TRUE(read.ok()) << read.failure().message;
            EXPECT_EQ(read->metadata.orientation, orientation);
            ASSERT_EQ(read->picture->Width(), 5);
            for (int32 y = 0; y < 3; ++y)
                for (int32 x = 0; x < 5; ++x) {
                    const uint8_t* got = read->picture->Row(y) + 3 * x;
                    const uint8_t* want = stored->Row(y) + 3 * x;
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(got[c], want[palette ? 0 : c]) << orientation << " " << x << "," << y;
                }
            // Runs after the pixel comparison because it turns the picture in place; 5 x 3 becomes
            // 3 x 5 for orientations 5 to 8.
            ASSERT_TRUE(AutoOrient(*read, path).ok());
            EXPECT_EQ(read->picture->Width(), orientation >= 5 ? 3 : 5);
        }
    }
}

TEST(SixteenBits, EveryKindOfPngAndTiffRoundsToTheNearestEightBitValue)
{
    ScratchDir dir;
    // Values that truncating and rounding tell apart.
    const uint16_t values[] = {0, 127, 128, 383, 32767, 32895, 65407, 65535, 200, 65280};
    const int n = 10;
    // Adding 32767, half of 65535, before dividing rounds to the nearest: 200 * 255 + 32767 =
    // 83767, and divided by 65535 that is 1. The largest sum, 16744192, fits in 32 bits.
    auto round8 = [](uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); };
    // PNG stores 16-bit samples high byte first: 383 becomes 01 7F.
    auto be = [](uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    const struct {
        int colourType, channels;
    } kinds[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}};
    for (const auto& k : kinds) {
        std::string rows(1, '\0');
        // Channel c starts c places further on in the list, so neighbouring channels differ and a
        // mix-up shows, while every channel still goes through the ten values.
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < k.channels; ++c)
                rows += be(values[(x + c) % n]);
        WriteFile(dir / "in.png", Png(n, 1, 16, k.colourType, rows));
        Result<DecodedPicture> read = ReadPicture(dir / "in.png", DecodeLimits{});
        ASSERT_TRUE(read.ok()) << k.colourType;
        EXPECT_EQ(read->notes, std::vector<std::string>{"16-bit channels reduced to 8 bits"});
        const Picture& p = *read->picture;
        for (int x = 0; x < n; ++x) {
            const uint8_t* px = p.Row(0) + size_t(x) * size_t(p.BytesPerPixel());
            auto want = [&](int c) { return int(round8(values[(x + c) % n])); };
            if (k.channels <= 2) {
                EXPECT_EQ(int(px[0]), want(0)) << "colour type " << k.colourType << " x " << x;
                if (k.channels == 2) {
                    // Grey with alpha is widened to four bytes, so the file's second sample is
                    // found at byte 3.
                    EXPECT_EQ(int(px[3]), want(1)) << "alpha, x " << x;
                }
            } else {
                // File order is red, green, blue; a Picture holds blue at byte 0 and red at byte
                // 2.
                EXPECT_EQ(int(px[2]), want(0)) << "red, colour type " << k.colourType << " x " << x;
                EXPECT_EQ(int(px[1]), want(1)) << "green, x " << x;
                EXPECT_EQ(int(px[0]), want(2)) << "blue, x " << x;
                if (k.channels == 4) {
                    EXPECT_EQ(int(px[3]), want(3)) << "alpha, x " << x;
                }
            }
        }
    }
    // Grey with a tRNS colour: the transparent grey takes alpha 0.
    std::string rows(1, '\0');
    for (int x = 0; x < n; ++x)
        rows += be(values[x]);
    // 200 and 383 both reduce to 1, but just 383 is the transparent grey. The comparison therefore
    // has to use the 16-bit values before they are rounded, or the pixel with 200 would vanish as
    // well.
    WriteFile(dir / "trns.png", Png(n, 1, 16, 0, rows, MakeChunk("tRNS", be(383))));
    Result<DecodedPicture> trns = ReadPicture(dir / "trns.png", DecodeLimits{});
    ASSERT_TRUE(trns.ok());
    for (int x = 0; x < n; ++x) {
        // The transparent colour brings in an alpha channel, hence four bytes a pixel although the
        // file has one sample.
        const uint8_t* px = trns->picture->Row(0) + 4 * x;
        EXPECT_EQ(int(px[0]), int(round8(values[x]))) << x;
        EXPECT_EQ(int(px[3]), values[x] == 383 ? 0 : 255) << x;
    }
}

}  // namespace

#pragma GCC diagnostic pop
