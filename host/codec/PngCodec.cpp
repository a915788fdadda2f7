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
    png.level = options.pngLevel;
    png.threads = options.threads;
    png.cancel = options.cancel;
    return EncodePng(picture, sink, png);
}

constexpr CodecOption kOptions[] = {{WriteOption::PngLevel, 0, 9}};

}  // namespace

constinit const Codec kPngCodec = {
    PictureFormat::Png, "PNG", "png", "png", LooksLikePng, Decode, EncodeFromOptions, kOptions,
};
