// The format records of Codec.h: every record is whole and agrees with the
// others, and reads back what it writes (a new format's record is held to
// the same with no edit here), and the one list of foreign formats keeps
// every message's words.

#include "ByteSink.h"
#include "PictureFiles.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

TEST(CodecTable, EachRecordIsInPlaceAndOwnsItsWords)
{
    std::set<std::string> names, words;
    for (size_t i = 0; i < Codecs().size(); ++i) {
        const Codec& codec = Codecs()[i];
        EXPECT_EQ(codec.format, PictureFormat(i)) << codec.name << ": out of Codecs.def's order";
        EXPECT_EQ(&CodecFor(codec.format), &codec) << codec.name;
        ASSERT_TRUE(codec.looksLike && codec.decode) << codec.name;
        // A format read only is no output format by any word.
        EXPECT_EQ(FormatFromWord(codec.option).has_value(), Writes(codec)) << codec.option;
        EXPECT_TRUE(names.insert(codec.name).second) << codec.name << ": named twice";
        EXPECT_TRUE(words.insert(codec.option).second) << codec.option << ": taken twice";
        if (Writes(codec)) {
            EXPECT_EQ(FormatFromWord(codec.option), codec.format) << codec.option;
        }
        ASSERT_FALSE(ExtensionsOf(codec).empty()) << codec.name;
        for (const std::string& extension : ExtensionsOf(codec)) {
            EXPECT_EQ(CodecForExtension(extension), &codec) << extension;
            EXPECT_EQ(FormatFromName("a/b." + extension),
                      Writes(codec) ? std::optional<PictureFormat>(codec.format) : std::nullopt)
                << extension;
            EXPECT_EQ(ForeignFormatForExtension(extension), nullptr) << extension << ": also a foreign format's";
            if (extension != codec.option) {
                EXPECT_TRUE(words.insert(extension).second) << extension << ": taken twice";
            }
        }
        // The command's defaults lie in the ranges the formats declare.
        const WriteOptions defaults;
        for (const CodecOption& option : codec.options) {
            EXPECT_LE(option.min, option.max) << codec.name;
            if (option.option == WriteOption::Quality) {
                EXPECT_TRUE(defaults.quality >= option.min && defaults.quality <= option.max) << codec.name;
            } else if (option.option == WriteOption::PngLevel) {
                EXPECT_TRUE(defaults.pngLevel >= option.min && defaults.pngLevel <= option.max) << codec.name;
            } else if (option.option == WriteOption::Compression) {
                EXPECT_LT(size_t(defaults.tiffCompression), option.choices.size()) << codec.name;
            } else if (option.option == WriteOption::Effort) {
                EXPECT_TRUE(option.byDefault >= option.min && option.byDefault <= option.max) << codec.name;
            }
        }
    }
    EXPECT_EQ(FormatsForText(WriteOption::Quality), "JPEG, WebP, HEIF, AVIF or JPEG XL");
    EXPECT_EQ(FormatsForText(WriteOption::Lossless), "WebP, HEIF, AVIF or JPEG XL");
    EXPECT_EQ(FormatsForText(WriteOption::Compression), "TIFF");
    EXPECT_EQ(FormatsForText(WriteOption::Effort), "PNG or lossless WebP");
    // PNG's effort is its level, default and all.
    EXPECT_EQ(OptionOf(PictureFormat::Png, WriteOption::Effort)->byDefault, WriteOptions{}.pngLevel);
    EXPECT_TRUE(FormatTakes(PictureFormat::Webp, WriteOption::Effort, true));
    EXPECT_FALSE(FormatTakes(PictureFormat::Webp, WriteOption::Effort, false));
    EXPECT_EQ(TiffCompressionFromName("deflate"), TiffCompression::Deflate);
    EXPECT_EQ(TiffCompressionFromName("zip"), std::nullopt);
}

// What each record writes, its own recogniser and no other knows, and the
// one decode entry reads back.
TEST(CodecTable, EachWritesWhatItsRecogniserAndReaderKnow)
{
    auto picture = MakePicture(9, 7, PixelKind::RGB, 3);
    ScratchDir dir;
    for (const Codec& codec : Codecs()) {
        if (!Writes(codec))
            continue;
        const std::string path = dir / (std::string("out.") + codec.option);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ByteSink sink(fd, path);
        WriteOptions options;
        options.format = codec.format;
        options.threads = 1;
        std::vector<std::string> notes;
        ASSERT_TRUE(codec.encode(*picture, sink, options, &notes).ok()) << codec.name;
        ASSERT_TRUE(sink.Finish().ok()) << codec.name;
        ::close(fd);
        const std::string bytes = ReadFile(path);
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
        for (const Codec& other : Codecs())
            EXPECT_EQ(other.looksLike(head, bytes.size()), &other == &codec) << codec.name << " by " << other.name;
        EXPECT_EQ(ForeignFormatName(head, bytes.size()), std::nullopt) << codec.name;
        Result<DecodedPicture> read = ReadPicture(path, DecodeLimits{});
        ASSERT_TRUE(read.ok()) << codec.name << ": " << read.failure().message;
        EXPECT_EQ(read->picture->Width(), 9) << codec.name;
        EXPECT_EQ(read->picture->Height(), 7) << codec.name;
    }
}

// A format may go by one name for its bytes and another for its name's
// ending; both stay as they were.
TEST(ForeignFormats, NamedByTheirBytesAndByTheirNames)
{
    const struct {
        std::string bytes;
        const char* name;
    } byBytes[] = {
        {std::string("BM\x10\0\0\0\0\0\0\0\x36\0\0\0", 14), "BMP"},
        {"8BPS\x00\x01", "Photoshop"},
        {"%PDF-1.7", "PDF"},
    };
    for (const auto& c : byBytes)
        EXPECT_EQ(ForeignFormatName(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  std::string(c.name))
            << c.name;
    // BMP's reserved bytes must be zero; short is nothing.
    EXPECT_EQ(ForeignFormatName(reinterpret_cast<const unsigned char*>("BM\x10\0\0\0\1\0\0\0\x36\0\0\0"), 14),
              std::nullopt);
    EXPECT_EQ(ForeignFormatName(reinterpret_cast<const unsigned char*>("8BP"), 3), std::nullopt);

    const std::pair<const char*, const char*> byName[] = {
        {"bmp", "BMP"}, {"ico", "ICO"}, {"ppm", "PPM"}, {"pgm", "PGM"},
        {"tga", "TGA"}, {"psd", "PSD"}, {"svg", "SVG"},
    };
    for (const auto& [extension, name] : byName) {
        const ForeignFormat* foreign = ForeignFormatForExtension(extension);
        ASSERT_NE(foreign, nullptr) << extension;
        EXPECT_STREQ(foreign->name, name) << extension;
    }
    EXPECT_EQ(ForeignFormatForExtension("pdf"), nullptr);  // known by its bytes only
    EXPECT_EQ(ForeignFormatForExtension(""), nullptr);
}

}  // namespace
