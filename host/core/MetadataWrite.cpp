#include "Metadata.h"

#include "MetadataBytes.h"
#include "PngBytes.h"

// exiv2 0.27 hands its images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <zlib.h>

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
            fLost->push_back(what + " cannot be written (" + ExceptionText(e) + "); left out");
    }

    // Where a format without comments of its own keeps the comment: TIFF in
    // its description (as other converters do), WebP in EXIF's user comment.
    enum class CommentIn { Nowhere, Description, UserComment };

    // The EXIF block for the output: no thumbnail, the output's size and
    // orientation, the resolution when withResolution (never in a block of
    // its own: --strip leaves no EXIF behind), and the comment where
    // comment says. A comment that finds no place is named as lost.
    Exiv2::ExifData Exif(bool withResolution, CommentIn comment = CommentIn::Nowhere)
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
        if (fM.hasComment && comment != CommentIn::Nowhere) {
            const char* key =
                comment == CommentIn::Description ? "Exif.Image.ImageDescription" : "Exif.Photo.UserComment";
            const bool ascii = std::all_of(fM.comment.begin(), fM.comment.end(),
                                           [](char c) { return (unsigned char)c < 0x80 && c != 0; });
            if (exif.findKey(Exiv2::ExifKey(key)) != exif.end() || (comment == CommentIn::Description && !ascii))
                Lose("the comment");
            else if (comment == CommentIn::Description)
                exif[key] = fM.comment;
            else
                exif[key] = std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + fM.comment;
        }
        return exif;
    }

    std::vector<uint8_t> ExifBlob(bool withResolution, CommentIn comment = CommentIn::Nowhere)
    {
        Exiv2::ExifData exif = Exif(withResolution, comment);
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
    // Author, ...) goes in, and with withIptc the IPTC block's values as XMP
    // has them (keywords as dc:subject), each where the packet does not say
    // otherwise.
    std::string Xmp(bool withPngText = false, bool withIptc = false)
    {
        const bool texts = withPngText && std::any_of(fM.pngText.begin(), fM.pngText.end(), [](const auto& c) {
                               return XmpKeyOf(c) != nullptr;
                           });
        const bool iptc = withIptc && !fM.iptc.empty();
        if (fM.xmp.empty() && !texts && !iptc)
            return {};
        Exiv2::XmpData xmp;
        try {
            if (!fM.xmp.empty() && Exiv2::XmpParser::decode(xmp, fM.xmp) != 0)
                return fM.xmp;
            bool changed = texts && AddPngText(xmp);
            changed = (iptc && AddIptc(xmp)) || changed;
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

    bool AddIptc(Exiv2::XmpData& xmp)
    {
        Exiv2::XmpData converted;
        Exiv2::copyIptcToXmp(Iptc(), converted);
        bool added = false;
        for (const Exiv2::Xmpdatum& d : converted)
            if (xmp.findKey(Exiv2::XmpKey(d.key())) == xmp.end()) {
                xmp.add(d);
                added = true;
            }
        return added;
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
    const std::vector<PngChunkAt> chunks = PngChunksOf(file.data(), file.size());
    auto idat = std::find_if(chunks.begin(), chunks.end(), [](const PngChunkAt& c) { return c.type == "IDAT"; });
    if (idat == chunks.end())
        return;
    auto has = [&](const std::string& type) {
        return std::any_of(chunks.begin(), chunks.end(), [&](const PngChunkAt& c) { return c.type == type; });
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
        const Exiv2::ExifData exif = e.Exif(true, jpeg ? Embedding::CommentIn::Nowhere : Embedding::CommentIn::Description);
        const Exiv2::IptcData iptc = e.Iptc();
        const std::string xmp = e.Xmp(true);
        // A TIFF is written whole by the encoder; with nothing of this kind
        // to add, rewriting it (tens of megabytes) would only move its
        // directory.
        if (!jpeg && exif.empty() && iptc.empty() && xmp.empty()) {
            e.LosePngOnly();
            return;
        }
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!jpeg)
            image->readMetadata();
        else if (jpeg->hasIcc && !jpeg->icc.data.empty()) {
            Exiv2::DataBuf icc(jpeg->icc.data.data(), long(jpeg->icc.data.size()));
            image->setIccProfile(icc, false);
        }
        image->setExifData(exif);
        image->setIptcData(iptc);
        if (!xmp.empty()) {
            image->writeXmpFromPacket(true);
            image->setXmpPacket(xmp);
        }
        if (jpeg && m.hasComment)
            image->setComment(m.comment);
        image->writeMetadata();
        // The result is read where it lies: a picture's file is tens of
        // megabytes, and a copy of it (zeroed first) costs as much as the rest.
        Exiv2::BasicIo& io = image->io();
        io.open();
        const size_t size = io.size();
        const Exiv2::byte* written = size > 0 ? io.mmap(false) : nullptr;
        if (written)
            file.assign(written, written + size);
        io.munmap();
        io.close();
    } catch (const std::exception& ex) {
        e.Failed("the metadata (EXIF, XMP, IPTC)", ex);
    }
    e.LosePngOnly();
}

void EmbedWebp(std::vector<uint8_t>& file, Embedding& e)
{
    const PictureMetadata& m = e.M();
    // WebP holds EXIF and XMP only: IPTC goes as XMP, the comment as EXIF.
    const std::vector<uint8_t> exif = e.ExifBlob(true, Embedding::CommentIn::UserComment);
    const std::string xmp = e.Xmp(true, true);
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
