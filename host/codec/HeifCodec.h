#pragma once
// HEIF and AVIF reading and writing with libheif: HEIF holds HEVC pictures
// (phones' .heic), AVIF AV1 pictures, in the same container, so both
// records (kHeifCodec here, kAvifCodec in AvifCodec.cpp) share this code.
//
// Reading: the primary image, as RGB or RGB with alpha (as libheif's own
// tools give it; the container's rotation and cropping applied); more than
// 8 bits per channel are reduced to 8 by rounding, with a note; a file of
// several images gives the primary one with a note. An ICC profile is kept.
// The file is read into memory whole; the size is checked before pixel
// memory is taken. A damaged or cut file is a failure naming the file and
// libheif's reason; libheif decodes strictly.
//
// Writing: 8-bit RGB (grey as RGB) or RGB with alpha at the given quality,
// or lossless (4:4:4, RGB coefficients: the pixels come back exactly), with
// the ICC profile. The file is built in memory and handed to the sink.
//
// Free functions; each call is independent, any thread.

#include "Codec.h"

#include <atomic>
#include <cstdio>
#include <string>

// The coding inside the container.
enum class HeifCoding { Hevc, Av1 };

// format is what messages call the file's kind ("HEIF", "AVIF").
Result<DecodedPicture> DecodeHeif(FILE* file, const std::string& name, const DecodeLimits& limits,
                                  const char* format);

struct HeifEncodeOptions {
    HeifCoding coding = HeifCoding::Hevc;
    int quality = 90;  // 1..100, when not lossless
    bool lossless = false;
    const std::atomic<bool>* cancel = nullptr;
};

// A cancel (Failure::IsCancelled) means cancel was set before or after the encoder ran.
Result<void> EncodeHeif(const Picture& picture, ByteSink& sink, const HeifEncodeOptions& options);

// An ISO media file whose ftyp box names an HEVC brand (heic, heix, mif1, ...).
bool LooksLikeHeif(const unsigned char* bytes, size_t size);
// One whose ftyp box names the AVIF brands (avif, avis).
bool LooksLikeAvif(const unsigned char* bytes, size_t size);

// The record's encode, for the coding given.
Result<void> EncodeHeifFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                                   HeifCoding coding);
