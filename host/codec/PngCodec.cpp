// PNG's record: the reader and writer of PngDecode*.cpp and PngEncode.cpp,
// behind the interface every format has.

#include "PngCodec.h"

#include "PngBytes.h"

#include <cstring>

bool LooksLikePng(const unsigned char* bytes, size_t size)
{
    return size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0;
}

namespace {

Result<DecodedPicture> Decode(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    return DecodePng(file, name, limits);
}

Result<void> EncodeFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                               std::vector<std::string>*)
{
    PngEncodeOptions png;
    png.level = options.effort.value_or(options.pngLevel);
    png.threads = options.threads;
    png.cancel = options.cancel;
    return EncodePng(picture, sink, png);
}

// Its effort is its level, on the same scale, with the same default.
constexpr CodecOption kOptions[] = {{WriteOption::PngLevel, 0, 9},
                                    {WriteOption::Effort, 0, 9, {}, WriteOptions{}.pngLevel}};

}  // namespace

constinit const Codec kPngCodec = {
    PictureFormat::Png, "PNG", "png", "png", LooksLikePng, Decode, EncodeFromOptions, kOptions,
};
