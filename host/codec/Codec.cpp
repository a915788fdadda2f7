/*
 * Answers questions about picture formats from one table of codec records: which codec an
 * extension or a file's first bytes belong to, which write options a format takes, and how to name
 * all this in messages. Lookups walk the table that Codecs returns, so a format added there is
 * seen by all of them. A second, smaller table names formats that are recognised but not read.
 * DecodeSniffed joins the two, choosing a decoder by content and not by file name.
 */
#include "Codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::span<const Codec> Codecs()
{
    // Copies of the records, made on first use: an array of them cannot be
    // a constant here, where their values are not visible.
    static const Codec codecs[] = {
#define NUBREL_CODEC(format) k##format##Codec,
#include "Codecs.def"
#undef NUBREL_CODEC
    };
    return codecs;
}

const Codec& CodecFor(PictureFormat format)
{
    // The format's number is the index, so the entries of Codecs.def must stand in the same order
    // as the PictureFormat values.
    return Codecs()[size_t(format)];
}

std::vector<std::string> ExtensionsOf(const Codec& codec)
{
    std::vector<std::string> words;
    const std::string_view list = codec.extensions;
    for (size_t at = 0; at < list.size();) {
        // find returns npos after the last word, and min turns that into the list's end. For "jpg
        // jpeg" the words are cut at 0 to 3 and 4 to 8, and at = 9 ends the loop.
        const size_t end = std::min(list.find(' ', at), list.size());
        words.emplace_back(list.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

namespace {

// Compares whole words, so "jp" is not found in "jpg jpeg". An empty list holds nothing.
bool ListHolds(std::string_view list, std::string_view word)
{
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(' ', at), list.size());
        if (list.substr(at, end - at) == word)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

const Codec* CodecForExtension(std::string_view ext)
{
    if (ext.empty())
        return nullptr;
    for (const Codec& codec : Codecs())
        if (ListHolds(codec.extensions, ext))
            return &codec;
    return nullptr;
}

// The first codec that accepts the bytes wins, so the table's order decides if two would.
std::optional<PictureFormat> SniffFormat(const unsigned char* bytes, size_t size)
{
    for (const Codec& codec : Codecs())
        if (codec.looksLike(bytes, size))
            return codec.format;
    return std::nullopt;
}

std::string FormatNames()
{
    std::string names;
    for (const Codec& codec : Codecs())
        names += (names.empty() ? "" : ", ") + std::string(codec.name);
    return names;
}

std::string WrittenFormatNames()
{
    std::string names;
    for (const Codec& codec : Codecs())
        if (Writes(codec))
            names += (names.empty() ? "" : ", ") + std::string(codec.name);
    return names;
}

std::vector<PictureFormat> FormatsFor(WriteOption option)
{
    std::vector<PictureFormat> formats;
    for (const Codec& codec : Codecs())
        if (FormatTakes(codec.format, option))
            formats.push_back(codec.format);
    return formats;
}

bool FormatTakes(PictureFormat format, WriteOption option)
{
    return OptionOf(format, option) != nullptr;
}

// An option marked losslessOnly counts only when the picture is written lossless; the overload
// without the flag accepts it either way.
bool FormatTakes(PictureFormat format, WriteOption option, bool lossless)
{
    const CodecOption* declared = OptionOf(format, option);
    return declared && (lossless || !declared->losslessOnly);
}

const CodecOption* OptionOf(PictureFormat format, WriteOption option)
{
    for (const CodecOption& o : CodecFor(format).options)
        if (o.option == option)
            return &o;
    return nullptr;
}

// Gives text such as "A, B or lossless C". OptionOf cannot return null here, because FormatsFor
// lists only formats that declare the option.
std::string FormatsForText(WriteOption option)
{
    const std::vector<PictureFormat> formats = FormatsFor(option);
    std::string text;
    for (size_t i = 0; i < formats.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") +
                (OptionOf(formats[i], option)->losslessOnly ? "lossless " : "") + CodecFor(formats[i]).name;
    return text;
}

// Spans the ranges of all codecs that declare the option: 1 to 100 and 0 to 9 give 0 to 100. A
// value inside it may therefore still be outside a single format's own range. The other fields
// come from the first codec found.
CodecOption WriteOptionRange(WriteOption option)
{
    std::optional<CodecOption> range;
    for (const Codec& codec : Codecs())
        for (const CodecOption& o : codec.options) {
            if (o.option != option)
                continue;
            if (!range) {
                range = o;
                continue;
            }
            range->min = std::min(range->min, o.min);
            range->max = std::max(range->max, o.max);
        }
    return range.value_or(CodecOption{option});
}

namespace {

bool Starts(const unsigned char* bytes, size_t size, const char* magic, size_t at = 0)
{
    const size_t n = std::strlen(magic);
    // The size is checked before memcmp, so a short file is a mismatch and is not read past its
    // end.
    return size >= at + n && std::memcmp(bytes + at, magic, n) == 0;
}

// BMP's four reserved bytes are zero.
bool LooksLikeBmp(const unsigned char* b, size_t n)
{
    return Starts(b, n, "BM") && n >= 14 && (b[6] | b[7] | b[8] | b[9]) == 0;
}

bool LooksLikePhotoshop(const unsigned char* b, size_t n)
{
    return Starts(b, n, "8BPS");
}

bool LooksLikePdf(const unsigned char* b, size_t n)
{
    return Starts(b, n, "%PDF");
}

// An entry with a null function is found only by its extension, and one with an empty extension
// only by its bytes. Both users of the table have to allow for that.
constexpr ForeignFormat kForeign[] = {
    {"BMP", "bmp", LooksLikeBmp},
    {"Photoshop", "", LooksLikePhotoshop},
    {"PSD", "psd", nullptr},
    {"PDF", "", LooksLikePdf},
    {"ICO", "ico", nullptr},
    {"PPM", "ppm", nullptr},
    {"PGM", "pgm", nullptr},
    {"TGA", "tga", nullptr},
    {"SVG", "svg", nullptr},
};

}  // namespace

std::span<const ForeignFormat> ForeignFormats()
{
    return kForeign;
}

std::optional<std::string> ForeignFormatName(const unsigned char* bytes, size_t size)
{
    // The null check is needed because several entries have no test for their bytes.
    for (const ForeignFormat& foreign : kForeign)
        if (foreign.looksLike && foreign.looksLike(bytes, size))
            return std::string(foreign.name);
    return std::nullopt;
}

const ForeignFormat* ForeignFormatForExtension(std::string_view ext)
{
    if (ext.empty())
        return nullptr;
    for (const ForeignFormat& foreign : kForeign)
        if (ListHolds(foreign.extensions, ext))
            return &foreign;
    return nullptr;
}

Result<DecodedPicture> DecodeSniffed(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    unsigned char head[16] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    // Checked before the count, since a failed read can also return 0 and would otherwise be
    // reported as an empty file.
    if (std::ferror(file))
        return Fail(EX_IOERR, name + ": cannot read: " + std::strerror(errno));
    if (n == 0)
        return Fail(EX_DATAERR, name + ": empty file, not a picture");
    // The decoder has to see the file from its first byte, so the stream must be one that can
    // seek.
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return Fail(EX_IOERR, name + ": cannot rewind: " + std::strerror(errno));
    // Passes the count actually read, so that a file shorter than 16 bytes is not judged by the
    // zeros after its end.
    const std::optional<PictureFormat> format = SniffFormat(head, n);
    if (!format) {
        if (std::optional<std::string> foreign = ForeignFormatName(head, n))
            return Fail(EX_DATAERR, name + ": " + *foreign + " is not supported; nubrel reads " + FormatNames());
        return Fail(EX_DATAERR, name + ": not a picture nubrel reads (" + FormatNames() + ")");
    }
    return CodecFor(*format).decode(file, name, limits);
}
