#include "Metadata.h"

#include "MetadataBytes.h"
#include "PngBytes.h"

// exiv2 0.27 hands its images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstring>
#include <set>

namespace {

std::string TextKey(const PngChunkAt& chunk)
{
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(chunk.data, 0, chunk.length));
    return end ? std::string(reinterpret_cast<const char*>(chunk.data), size_t(end - chunk.data)) : std::string();
}

// The keys of text chunks that carry EXIF, XMP or IPTC, which exiv2 reads.
bool CarriesBlock(const std::string& key)
{
    return key == "XML:com.adobe.xmp" || key.rfind("Raw profile type ", 0) == 0;
}

// The PNG chunks exiv2 leaves alone: colour, resolution, eXIf, plain text.
void ReadPngChunksOf(const uint8_t* bytes, size_t size, PictureMetadata& m, std::vector<uint8_t>* exifChunk)
{
    for (const PngChunkAt& chunk : PngChunksOf(bytes, size)) {
        if (chunk.type == "gAMA" || chunk.type == "cHRM" || chunk.type == "sRGB" || chunk.type == "cICP") {
            m.pngColour.push_back({chunk.type, {chunk.data, chunk.data + chunk.length}});
        } else if (chunk.type == "pHYs" && chunk.length == 9) {
            // Unit 1 is the metre; 0 gives only the aspect, kept as none.
            // A whole number of dots per inch, as most files mean it, is kept
            // as such (11811 per metre is 300 per inch).
            if (chunk.data[8] == 1) {
                const double x = BigEndian32(chunk.data) * 0.0254, y = BigEndian32(chunk.data + 4) * 0.0254;
                const bool inch = std::fabs(x - std::round(x)) < 0.01 && std::fabs(y - std::round(y)) < 0.01;
                m.xResolution = inch ? std::round(x) : x / 2.54;
                m.yResolution = inch ? std::round(y) : y / 2.54;
                m.resolutionUnit =
                    inch ? PictureMetadata::ResolutionUnit::Inch : PictureMetadata::ResolutionUnit::Centimetre;
            }
        } else if (chunk.type == "eXIf") {
            exifChunk->assign(chunk.data, chunk.data + chunk.length);
        } else if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt") {
            const std::string key = TextKey(chunk);
            if (key == "Comment" && chunk.type == "tEXt" && !m.hasComment) {
                m.comment.assign(reinterpret_cast<const char*>(chunk.data) + key.size() + 1, chunk.length - key.size() - 1);
                m.hasComment = true;
            } else if (!key.empty() && !CarriesBlock(key)) {
                m.pngText.push_back({chunk.type, {chunk.data, chunk.data + chunk.length}});
            }
        }
    }
}

// A JPEG's JFIF density, when it gives a unit.
void ReadJfif(const uint8_t* b, size_t n, PictureMetadata& m)
{
    if (n < 20 || b[2] != 0xFF || b[3] != 0xE0 || std::memcmp(b + 6, "JFIF\0", 5) != 0)
        return;
    const int unit = b[13];
    const uint16_t x = BigEndian16(b + 14), y = BigEndian16(b + 16);
    if ((unit == 1 || unit == 2) && x > 0 && y > 0) {
        m.xResolution = x;
        m.yResolution = y;
        m.resolutionUnit = unit == 1 ? PictureMetadata::ResolutionUnit::Inch : PictureMetadata::ResolutionUnit::Centimetre;
    }
}

// The tags of a TIFF's first directory that describe its own pixels and
// layout: not metadata of the picture, and wrong for any other file.
bool IsLayoutTag(uint16_t tag)
{
    static const std::set<uint16_t> tags = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111,
        0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0129, 0x0122, 0x0123, 0x0124, 0x0125, 0x012d, 0x013d,
        0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x014c, 0x0152, 0x0153, 0x0154, 0x0155,
        0x015b, 0x0200, 0x0201, 0x0202, 0x0211, 0x0212, 0x0214, 0x02bc, 0x83bb, 0x8649, 0x8773};
    return tags.count(tag) > 0;
}

double RationalOf(const Exiv2::Exifdatum& d)
{
    if (d.count() == 0)
        return 0;
    const Exiv2::Rational r = d.toRational();
    return r.second == 0 ? 0.0 : double(r.first) / double(r.second);
}

// A JPEG's bytes with its profile's segments renamed, for exiv2, which
// refuses the whole file over a profile it finds wrong (the decoder reads
// the profile itself).
std::vector<uint8_t> WithoutProfile(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> copy(bytes, bytes + size);
    for (size_t at = 2; at + 4 <= size && copy[at] == 0xFF && copy[at + 1] != 0xDA;) {
        const size_t length = BigEndian16(&copy[at + 2]);
        if (copy[at + 1] == 0xE2 && at + 4 + 12 <= size && std::memcmp(&copy[at + 4], "ICC_PROFILE", 11) == 0)
            copy[at + 4] = 'x';
        at += 2 + length;
    }
    return copy;
}

// A PNG's bytes with its eXIf chunks renamed, for exiv2, which refuses the
// whole file over a damaged one.
std::vector<uint8_t> WithoutExifChunk(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> copy(bytes, bytes + size);
    for (const PngChunkAt& chunk : PngChunksOf(bytes, size))
        if (chunk.type == "eXIf")
            copy[chunk.start + 7] = 'x';
    return copy;
}

// What exiv2 reads: EXIF (with a TIFF's descriptive tags), XMP, IPTC, and
// a JPEG's comment. False when it read nothing. May throw.
bool ReadThroughExiv2Unguarded(const uint8_t* bytes, size_t size, PictureMetadata& m, std::vector<std::string>* notes)
{
    Exiv2::Image::AutoPtr image;
    std::vector<uint8_t> renamed;
    try {
        try {
            image = Exiv2::ImageFactory::open(bytes, long(size));
            image->readMetadata();
        } catch (const std::exception& e) {
            // Once more without the block at fault, when it may be one
            // that is read apart (a profile) or can be named alone.
            if (IsJpegFile(bytes, size)) {
                renamed = WithoutProfile(bytes, size);
            } else if (IsPngFile(bytes, size)) {
                renamed = WithoutExifChunk(bytes, size);
                notes->push_back("its eXIf chunk cannot be read (" + ExceptionText(e) + "); left out");
            } else {
                throw;
            }
            image = Exiv2::ImageFactory::open(renamed.data(), long(renamed.size()));
            image->readMetadata();
        }
    } catch (const std::exception& e) {
        notes->push_back("its metadata (EXIF, XMP, IPTC) cannot be read (" + ExceptionText(e) + "); left out");
        return false;
    }
    Exiv2::ExifData exif = image->exifData();
    // A first-directory tag exiv2 does not know may be damage, and would go
    // into a TIFF output's own directory.
    for (auto it = exif.begin(); it != exif.end();)
        it = it->groupName() == "Image" && (IsLayoutTag(it->tag()) || it->tagName().rfind("0x", 0) == 0)
                 ? exif.erase(it)
                 : std::next(it);
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->count() > 0) {
        const long value = orientation->toLong();
        m.orientation = value >= 1 && value <= 8 ? int(value) : 1;
    }
    if (!m.HasResolution()) {
        auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        const long u = unit == exif.end() || unit->count() == 0 ? 2 : unit->toLong();
        if (x != exif.end() && y != exif.end() && (u == 2 || u == 3) && RationalOf(*x) > 0 && RationalOf(*y) > 0) {
            m.xResolution = RationalOf(*x);
            m.yResolution = RationalOf(*y);
            m.resolutionUnit =
                u == 2 ? PictureMetadata::ResolutionUnit::Inch : PictureMetadata::ResolutionUnit::Centimetre;
        }
    }
    try {
        if (!exif.empty()) {
            Exiv2::Blob blob;
            const Exiv2::ByteOrder order =
                image->byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian : image->byteOrder();
            Exiv2::ExifParser::encode(blob, order, exif);
            m.exif.assign(blob.begin(), blob.end());
        }
    } catch (const std::exception& e) {
        notes->push_back("its EXIF block cannot be read (" + ExceptionText(e) + "); left out");
    }
    m.xmp = image->xmpPacket();
    try {
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
            m.iptc.assign(iptc.pData_, iptc.pData_ + iptc.size_);
        }
    } catch (const std::exception& e) {
        notes->push_back("its IPTC block cannot be read (" + ExceptionText(e) + "); left out");
    }
    if (IsJpegFile(bytes, size) && !image->comment().empty()) {
        m.comment = image->comment();
        m.hasComment = true;
    }
    return renamed.empty() || !IsPngFile(bytes, size);
}

// The same, for any block exiv2 hands over damaged in a way that throws
// only when its values are looked at: what was read before is kept.
bool ReadThroughExiv2(const uint8_t* bytes, size_t size, PictureMetadata& m, std::vector<std::string>* notes)
{
    // A container exiv2 does not know (HEIF, AVIF, JPEG XL) has nothing it
    // could read; that is no fault of the file.
    if (Exiv2::ImageFactory::getType(reinterpret_cast<const Exiv2::byte*>(bytes), long(size)) ==
        Exiv2::ImageType::none)
        return false;
    try {
        return ReadThroughExiv2Unguarded(bytes, size, m, notes);
    } catch (const std::exception& e) {
        notes->push_back("part of its metadata cannot be read (" + ExceptionText(e) + "); left out");
        return false;
    }
}

}  // namespace

PictureMetadata ReadMetadata(const uint8_t* bytes, size_t size, std::vector<std::string>* notes)
{
    PrepareExiv2();
    PictureMetadata m;
    std::vector<uint8_t> exifChunk;
    if (IsPngFile(bytes, size))
        ReadPngChunksOf(bytes, size, m, &exifChunk);
    else if (IsJpegFile(bytes, size))
        ReadJfif(bytes, size, m);
    const bool read = ReadThroughExiv2(bytes, size, m, notes);
    if (read && m.exif.empty() && !exifChunk.empty()) {
        // An eXIf chunk exiv2 did not read: checked, then kept as it is.
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, exifChunk.data(), uint32_t(exifChunk.size()));
            auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (orientation != exif.end() && orientation->count() > 0 && orientation->toLong() >= 1 &&
                orientation->toLong() <= 8)
                m.orientation = int(orientation->toLong());
            m.exif = std::move(exifChunk);
        } catch (const std::exception& e) {
            notes->push_back("its eXIf chunk cannot be read (" + ExceptionText(e) + "); left out");
        }
    }
    return m;
}

void StripMetadata(PictureMetadata& metadata)
{
    metadata.exif.clear();
    metadata.xmp.clear();
    metadata.iptc.clear();
    metadata.comment.clear();
    metadata.hasComment = false;
    metadata.orientation = 1;
    metadata.pngText.clear();
}

#pragma GCC diagnostic pop
