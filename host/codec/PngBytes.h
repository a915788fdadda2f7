#pragma once
// PNG's byte layout as every part of the PNG codec meets it: the signature,
// big-endian numbers, chunks, and how much image data a header promises.
// Free functions without state; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p);
// v as four bytes, most significant first.
std::string Be32(uint32_t v);

// A whole chunk: length, type, data and CRC.
std::string MakeChunk(const char* type, const std::string& data);

// The bytes of the zlib stream that a PNG's header (IHDR's 13 data bytes)
// promises: a filter byte and the packed pixels of every row (of every
// Adam7 pass).
uint64_t ExpectedImageBytes(const uint8_t ihdr[13]);
