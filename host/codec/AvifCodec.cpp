// AVIF's record: AV1 pictures in the HEIF container, read and written by
// HeifCodec.cpp's code.

#include "HeifCodec.h"

namespace {

Result<DecodedPicture> Decode(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    return DecodeHeif(file, name, limits, "AVIF");
}

Result<void> Encode(const Picture& picture, ByteSink& sink, const WriteOptions& options, std::vector<std::string>*)
{
    return EncodeHeifFromOptions(picture, sink, options, HeifCoding::Av1);
}

constexpr CodecOption kOptions[] = {{WriteOption::Quality, 1, 100}, {WriteOption::Lossless, 0, 1}};

}  // namespace

constinit const Codec kAvifCodec = {
    PictureFormat::Avif, "AVIF", "avif", "avif", LooksLikeAvif, Decode, Encode, kOptions,
};
