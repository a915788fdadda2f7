#include "Metadata.h"

#include "PngBytes.h"

// exiv2 0.27 hands its images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include <zlib.h>

namespace {

// exiv2's XMP toolkit must be set up once before any thread parses XMP,
// and its messages go to standard error unless silenced; what it has to
// say reaches the user as our notes instead.
void PrepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
    });
}

std::string Why(const std::exception& e)
{
    std::string text = e.what();
    return text.empty() ? std::string("unreadable") : text;
}

uint16_t BigEndian16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

bool Starts(const uint8_t* bytes, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

bool IsPng(const uint8_t* b, size_t n)
{
    return Starts(b, n, reinterpret_cast<const char*>(kPngSignature), 8);
}

bool IsJpeg(const uint8_t* b, size_t n)
{
    return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// One PNG chunk in place.
struct ChunkAt {
    std::string type;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    size_t start = 0;  // of its length field
};

// The chunks of a PNG file up to IEND or the first that does not fit.
std::vector<ChunkAt> PngChunks(const uint8_t* bytes, size_t size)
{
    std::vector<ChunkAt> chunks;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = BigEndian32(bytes + at);
        if (length > size - at - 12)
            break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(bytes + at + 4), 4), bytes + at + 8, length, at});
        if (chunks.back().type == "IEND")
            break;
        at += 12 + size_t(length);
    }
    return chunks;
}

std::string TextKey(const ChunkAt& chunk)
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
void ReadPngChunks(const uint8_t* bytes, size_t size, PictureMetadata& m, std::vector<uint8_t>* exifChunk)
{
    for (const ChunkAt& chunk : PngChunks(bytes, size)) {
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
    for (const ChunkAt& chunk : PngChunks(bytes, size))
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
            if (IsJpeg(bytes, size)) {
                renamed = WithoutProfile(bytes, size);
            } else if (IsPng(bytes, size)) {
                renamed = WithoutExifChunk(bytes, size);
                notes->push_back("its eXIf chunk cannot be read (" + Why(e) + "); left out");
            } else {
                throw;
            }
            image = Exiv2::ImageFactory::open(renamed.data(), long(renamed.size()));
            image->readMetadata();
        }
    } catch (const std::exception& e) {
        notes->push_back("its metadata (EXIF, XMP, IPTC) cannot be read (" + Why(e) + "); left out");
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
        notes->push_back("its EXIF block cannot be read (" + Why(e) + "); left out");
    }
    m.xmp = image->xmpPacket();
    try {
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
            m.iptc.assign(iptc.pData_, iptc.pData_ + iptc.size_);
        }
    } catch (const std::exception& e) {
        notes->push_back("its IPTC block cannot be read (" + Why(e) + "); left out");
    }
    if (IsJpeg(bytes, size) && !image->comment().empty()) {
        m.comment = image->comment();
        m.hasComment = true;
    }
    return renamed.empty() || !IsPng(bytes, size);
}

// The same, for any block exiv2 hands over damaged in a way that throws
// only when its values are looked at: what was read before is kept.
bool ReadThroughExiv2(const uint8_t* bytes, size_t size, PictureMetadata& m, std::vector<std::string>* notes)
{
    try {
        return ReadThroughExiv2Unguarded(bytes, size, m, notes);
    } catch (const std::exception& e) {
        notes->push_back("part of its metadata cannot be read (" + Why(e) + "); left out");
        return false;
    }
}

}  // namespace

PictureMetadata ReadMetadata(const uint8_t* bytes, size_t size, std::vector<std::string>* notes)
{
    PrepareExiv2();
    PictureMetadata m;
    std::vector<uint8_t> exifChunk;
    if (IsPng(bytes, size))
        ReadPngChunks(bytes, size, m, &exifChunk);
    else if (IsJpeg(bytes, size))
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
            notes->push_back("its eXIf chunk cannot be read (" + Why(e) + "); left out");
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

// ---------------------------------------------------------------- writing

namespace {

// What an output receives, each block as its container wants it, and what
// it could not hold.
class Embedding {
public:
    Embedding(const PictureMetadata& m, PictureFormat format, int32_t width, int32_t height,
              std::vector<std::string>* lost)
        : fM(m), fFormatName(CodecFor(format).name), fWidth(width), fHeight(height), fLost(lost)
    {
    }

    void Lose(const std::string& what)
    {
        if (fLost)
            fLost->push_back(std::string(fFormatName) + " output cannot hold " + what + "; left out");
    }
    void Failed(const std::string& what, const std::exception& e)
    {
        if (fLost)
            fLost->push_back(what + " cannot be written (" + Why(e) + "); left out");
    }

    // The EXIF block for the output: no thumbnail, the output's size and
    // orientation, and the resolution when withResolution (never in a block
    // of its own: --strip leaves no EXIF behind).
    Exiv2::ExifData Exif(bool withResolution)
    {
        Exiv2::ExifData exif;
        if (!fM.exif.empty()) {
            try {
                Exiv2::ExifParser::decode(exif, fM.exif.data(), uint32_t(fM.exif.size()));
            } catch (const std::exception& e) {
                Failed("the EXIF block", e);
                exif.clear();
            }
            Exiv2::ExifThumb(exif).erase();
        }
        if (fM.orientation != 1 || exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")) != exif.end())
            exif["Exif.Image.Orientation"] = uint16_t(fM.orientation);
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
            exif["Exif.Photo.PixelXDimension"] = uint32_t(fWidth);
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
            exif["Exif.Photo.PixelYDimension"] = uint32_t(fHeight);
        if (withResolution && fM.HasResolution() && !exif.empty()) {
            exif["Exif.Image.XResolution"] = Rational(fM.xResolution);
            exif["Exif.Image.YResolution"] = Rational(fM.yResolution);
            exif["Exif.Image.ResolutionUnit"] =
                uint16_t(fM.resolutionUnit == PictureMetadata::ResolutionUnit::Centimetre ? 3 : 2);
        }
        return exif;
    }

    std::vector<uint8_t> ExifBlob(bool withResolution)
    {
        Exiv2::ExifData exif = Exif(withResolution);
        if (exif.empty())
            return {};
        Exiv2::Blob blob;
        try {
            Exiv2::ExifParser::encode(blob, ExifOrder(), exif);
        } catch (const std::exception& e) {
            Failed("the EXIF block", e);
            return {};
        }
        return blob;
    }

    // The XMP packet, its orientation and size following the output's; with
    // withPngText, PNG text under the keywords XMP has a property for (Title,
    // Author, ...) goes in where the packet does not say otherwise.
    std::string Xmp(bool withPngText = false)
    {
        const bool texts = withPngText && std::any_of(fM.pngText.begin(), fM.pngText.end(), [](const auto& c) {
                               return XmpKeyOf(c) != nullptr;
                           });
        if (fM.xmp.empty() && !texts)
            return {};
        Exiv2::XmpData xmp;
        try {
            if (!fM.xmp.empty() && Exiv2::XmpParser::decode(xmp, fM.xmp) != 0)
                return fM.xmp;
            bool changed = texts && AddPngText(xmp);
            changed = Follow(xmp, "Xmp.tiff.Orientation", fM.orientation) || changed;
            changed = Follow(xmp, "Xmp.exif.PixelXDimension", fWidth) || changed;
            changed = Follow(xmp, "Xmp.exif.PixelYDimension", fHeight) || changed;
            changed = Follow(xmp, "Xmp.tiff.ImageWidth", fWidth) || changed;
            changed = Follow(xmp, "Xmp.tiff.ImageLength", fHeight) || changed;
            std::string packet;
            if (!changed || Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::omitPacketWrapper) != 0)
                return fM.xmp;
            return packet;
        } catch (const std::exception&) {
            return fM.xmp;
        }
    }

    Exiv2::IptcData Iptc()
    {
        Exiv2::IptcData iptc;
        if (!fM.iptc.empty() && Exiv2::IptcParser::decode(iptc, fM.iptc.data(), uint32_t(fM.iptc.size())) != 0) {
            Lose("a damaged IPTC block");
            iptc.clear();
        }
        return iptc;
    }

    // Names what only PNG holds, for the other formats.
    void LosePngOnly()
    {
        if (!fM.pngColour.empty())
            Lose("PNG's colour chunks (" + ChunkNames(fM.pngColour) + ")");
        if (const std::string keys = TextKeys(); !keys.empty())
            Lose("PNG's text chunks (" + keys + ")");
    }

    const PictureMetadata& M() const { return fM; }
    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }

private:
    Exiv2::ByteOrder ExifOrder() const
    {
        return fM.exif.size() >= 2 && fM.exif[0] == 'M' ? Exiv2::bigEndian : Exiv2::littleEndian;
    }

    static Exiv2::URational Rational(double value)
    {
        if (std::fabs(value - std::round(value)) < 1e-6)
            return {uint32_t(std::lround(value)), 1};
        return {uint32_t(std::lround(value * 1000)), 1000};
    }

    static bool Follow(Exiv2::XmpData& xmp, const char* key, long value)
    {
        auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it == xmp.end() || it->count() == 0 || it->toLong() == value)
            return false;
        it->setValue(std::to_string(value));
        return true;
    }

    static std::string ChunkNames(const std::vector<PictureMetadata::PngChunk>& chunks)
    {
        std::string names;
        for (const PictureMetadata::PngChunk& c : chunks)
            if (names.find(c.type) == std::string::npos)
                names += (names.empty() ? "" : ", ") + c.type;
        return names;
    }

    // The keywords of the text chunks XMP takes none of.
    std::string TextKeys() const
    {
        std::string keys;
        for (const PictureMetadata::PngChunk& c : fM.pngText)
            if (!XmpKeyOf(c))
                keys += (keys.empty() ? "" : ", ") + KeywordOf(c);
        return keys;
    }

    static std::string KeywordOf(const PictureMetadata::PngChunk& c)
    {
        return std::string(c.data.begin(), std::find(c.data.begin(), c.data.end(), uint8_t(0)));
    }

    // The XMP property for a text chunk's keyword, when its text can be read.
    static const char* XmpKeyOf(const PictureMetadata::PngChunk& c)
    {
        static const std::pair<const char*, const char*> kKeys[] = {{"Title", "Xmp.dc.title"},
                                                                    {"Author", "Xmp.dc.creator"},
                                                                    {"Description", "Xmp.dc.description"},
                                                                    {"Copyright", "Xmp.dc.rights"},
                                                                    {"Software", "Xmp.xmp.CreatorTool"}};
        const std::string keyword = KeywordOf(c);
        for (const auto& [word, key] : kKeys)
            if (keyword == word)
                return TextOf(c) ? key : nullptr;
        return nullptr;
    }

    // A text chunk's text in UTF-8: tEXt and zTXt hold Latin-1, iTXt UTF-8;
    // zTXt and a flagged iTXt are deflated. Nothing when it cannot be read.
    static std::optional<std::string> TextOf(const PictureMetadata::PngChunk& c)
    {
        const std::string data(c.data.begin(), c.data.end());
        size_t at = data.find('\0');
        if (at == std::string::npos)
            return std::nullopt;
        ++at;
        bool packed = c.type == "zTXt", latin1 = c.type != "iTXt";
        if (c.type == "zTXt") {
            ++at;  // the method byte
        } else if (c.type == "iTXt") {
            if (at + 2 > data.size())
                return std::nullopt;
            packed = data[at] != 0;
            at += 2;
            for (int skip = 0; skip < 2; ++skip) {  // language tag, translated keyword
                at = data.find('\0', at);
                if (at == std::string::npos)
                    return std::nullopt;
                ++at;
            }
        }
        if (at > data.size())
            return std::nullopt;
        std::string text = data.substr(at);
        if (packed) {
            std::string unpacked(std::min<size_t>(text.size() * 16 + 1024, 1u << 20), '\0');
            uLongf size = uLongf(unpacked.size());
            if (uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &size,
                           reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())) != Z_OK)
                return std::nullopt;
            text = unpacked.substr(0, size);
        }
        if (!latin1)
            return text;
        std::string utf8;
        for (unsigned char ch : text) {
            if (ch < 0x80) {
                utf8 += char(ch);
            } else {
                utf8 += char(0xC0 | ch >> 6);
                utf8 += char(0x80 | (ch & 0x3F));
            }
        }
        return utf8;
    }

    bool AddPngText(Exiv2::XmpData& xmp) const
    {
        bool added = false;
        for (const PictureMetadata::PngChunk& c : fM.pngText) {
            const char* key = XmpKeyOf(c);
            if (!key || xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
                continue;
            xmp[key] = *TextOf(c);
            added = true;
        }
        return added;
    }

    const PictureMetadata& fM;
    const char* fFormatName;
    int32_t fWidth, fHeight;
    std::vector<std::string>* fLost;
};

std::string Chunk(const std::string& type, const std::vector<uint8_t>& data)
{
    return MakeChunk(type.c_str(), std::string(data.begin(), data.end()));
}

// ImageMagick's and exiv2's way of keeping a block in PNG text: a line
// naming it, its length, and its bytes in hexadecimal.
std::string RawProfile(const char* name, const uint8_t* data, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    std::string text = std::string("\n") + name + "\n" + std::to_string(size) + "\n";
    for (size_t i = 0; i < size; ++i) {
        text += hex[data[i] >> 4];
        text += hex[data[i] & 15];
        if (i % 36 == 35)
            text += '\n';
    }
    return text + "\n";
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80 && c != 0; });
}

void EmbedPng(std::vector<uint8_t>& file, Embedding& e)
{
    const PictureMetadata& m = e.M();
    const std::vector<ChunkAt> chunks = PngChunks(file.data(), file.size());
    auto idat = std::find_if(chunks.begin(), chunks.end(), [](const ChunkAt& c) { return c.type == "IDAT"; });
    if (idat == chunks.end())
        return;
    auto has = [&](const std::string& type) {
        return std::any_of(chunks.begin(), chunks.end(), [&](const ChunkAt& c) { return c.type == type; });
    };
    std::string added;
    for (const PictureMetadata::PngChunk& c : m.pngColour)
        if (!has(c.type) && !(c.type == "sRGB" && has("iCCP")))
            added += Chunk(c.type, c.data);
    if (m.HasResolution() && !has("pHYs")) {
        const double perMetre = m.resolutionUnit == PictureMetadata::ResolutionUnit::Inch ? 100 / 2.54 : 100;
        added += MakeChunk("pHYs", Be32(uint32_t(std::lround(m.xResolution * perMetre))) +
                                       Be32(uint32_t(std::lround(m.yResolution * perMetre))) + std::string(1, '\1'));
    }
    const std::vector<uint8_t> exif = e.ExifBlob(false);
    if (!exif.empty())
        added += Chunk("eXIf", exif);
    const std::string xmp = e.Xmp();
    if (!xmp.empty())
        added += MakeChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);
    if (!m.iptc.empty()) {
        try {
            const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, e.Iptc());
            added += MakeChunk("tEXt", std::string("Raw profile type iptc\0", 22) +
                                           RawProfile("iptc", irb.pData_, size_t(irb.size_)));
        } catch (const std::exception& ex) {
            e.Failed("the IPTC block", ex);
        }
    }
    if (m.hasComment)
        added += IsAscii(m.comment) ? MakeChunk("tEXt", std::string("Comment\0", 8) + m.comment)
                                    : MakeChunk("iTXt", std::string("Comment\0\0\0\0\0", 12) + m.comment);
    for (const PictureMetadata::PngChunk& c : m.pngText)
        added += Chunk(c.type, c.data);
    file.insert(file.begin() + ptrdiff_t(idat->start), added.begin(), added.end());
}

// JFIF's density, set in place: the encoder always writes the segment.
void SetJfifDensity(std::vector<uint8_t>& file, const PictureMetadata& m)
{
    if (!m.HasResolution() || file.size() < 20 || file[2] != 0xFF || file[3] != 0xE0 ||
        std::memcmp(file.data() + 6, "JFIF\0", 5) != 0)
        return;
    const long x = std::lround(m.xResolution), y = std::lround(m.yResolution);
    if (x < 1 || y < 1 || x > 65535 || y > 65535)
        return;
    file[13] = m.resolutionUnit == PictureMetadata::ResolutionUnit::Centimetre ? 2 : 1;
    file[14] = uint8_t(x >> 8);
    file[15] = uint8_t(x);
    file[16] = uint8_t(y >> 8);
    file[17] = uint8_t(y);
}

// JPEG (jpeg: its picture) and TIFF, through exiv2 over the file in
// memory. A JPEG's file is not read first: exiv2 refuses a profile whose
// header does not give its size, and all that our encoder wrote besides
// the image (JFIF, the profile) is known; the profile is handed over as it
// is.
void EmbedThroughExiv2(std::vector<uint8_t>& file, Embedding& e, const Picture* jpeg)
{
    const PictureMetadata& m = e.M();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!jpeg)
            image->readMetadata();
        else if (jpeg->hasIcc && !jpeg->icc.data.empty()) {
            Exiv2::DataBuf icc(jpeg->icc.data.data(), long(jpeg->icc.data.size()));
            image->setIccProfile(icc, false);
        }
        image->setExifData(e.Exif(true));
        image->setIptcData(e.Iptc());
        const std::string xmp = e.Xmp(true);
        if (!xmp.empty()) {
            image->writeXmpFromPacket(true);
            image->setXmpPacket(xmp);
        }
        if (jpeg && m.hasComment)
            image->setComment(m.comment);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        io.close();
        if (written.size_ > 0)
            file.assign(written.pData_, written.pData_ + written.size_);
    } catch (const std::exception& ex) {
        e.Failed("the metadata (EXIF, XMP, IPTC)", ex);
    }
    if (!jpeg && m.hasComment)
        e.Lose("the comment");
    e.LosePngOnly();
}

void EmbedWebp(std::vector<uint8_t>& file, Embedding& e)
{
    const PictureMetadata& m = e.M();
    const std::vector<uint8_t> exif = e.ExifBlob(true);
    const std::string xmp = e.Xmp(true);
    if (!m.iptc.empty())
        e.Lose("the IPTC block");
    if (m.hasComment)
        e.Lose("the comment");
    e.LosePngOnly();
    if (exif.empty() && m.HasResolution())
        e.Lose("the resolution without an EXIF block");
    if (exif.empty() && xmp.empty())
        return;
    WebPData in{file.data(), file.size()};
    WebPMux* mux = WebPMuxCreate(&in, 1);
    if (!mux) {
        e.Lose("metadata in this WebP file");
        return;
    }
    WebPData exifData{exif.data(), exif.size()};
    WebPData xmpData{reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()};
    WebPData assembled{nullptr, 0};
    const bool ok = (exif.empty() || WebPMuxSetChunk(mux, "EXIF", &exifData, 1) == WEBP_MUX_OK) &&
                    (xmp.empty() || WebPMuxSetChunk(mux, "XMP ", &xmpData, 1) == WEBP_MUX_OK) &&
                    WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (ok)
        file.assign(assembled.bytes, assembled.bytes + assembled.size);
    else
        e.Lose("metadata in this WebP file");
    WebPDataClear(&assembled);
}

}  // namespace

namespace {
void EmbedAs(std::vector<uint8_t>& file, PictureFormat format, const PictureMetadata& metadata, const Picture& picture,
             Embedding& e);
}  // namespace

void EmbedMetadata(std::vector<uint8_t>& file, PictureFormat format, const PictureMetadata& metadata,
                   const Picture& picture, std::vector<std::string>* lost)
{
    if (metadata.Empty())
        return;
    PrepareExiv2();
    Embedding e(metadata, format, picture.Width(), picture.Height(), lost);
    // Each writer changes file only once all went well.
    try {
        EmbedAs(file, format, metadata, picture, e);
    } catch (const std::exception& ex) {
        e.Failed("the metadata", ex);
    }
}

namespace {

void EmbedAs(std::vector<uint8_t>& file, PictureFormat format, const PictureMetadata& metadata, const Picture& picture,
             Embedding& e)
{
    switch (format) {
    case PictureFormat::Png: EmbedPng(file, e); return;
    case PictureFormat::Jpeg:
        SetJfifDensity(file, metadata);
        EmbedThroughExiv2(file, e, &picture);
        return;
    case PictureFormat::Tiff: EmbedThroughExiv2(file, e, nullptr); return;
    case PictureFormat::Webp: EmbedWebp(file, e); return;
    default: e.Lose("metadata (EXIF, XMP, IPTC, comments)"); return;
    }
}

}  // namespace

#pragma GCC diagnostic pop
