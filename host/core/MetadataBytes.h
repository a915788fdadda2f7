#pragma once
// What the metadata code (Metadata.h) shares between reading and writing:
// exiv2's one-time set-up, the text of what it throws, and the few byte
// layouts read around it (a file's signature, PNG chunks in place).
// Free functions without state; any thread (PrepareExiv2 is guarded).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// Sets exiv2 up once (its XMP toolkit, and its messages silenced: what it
// has to say reaches the user as notes). Call before any use of exiv2.
void PrepareExiv2();

// What an exception says, for a note; never empty.
std::string ExceptionText(const std::exception& e);

uint16_t BigEndian16(const uint8_t* p);
bool IsPngFile(const uint8_t* bytes, size_t size);
bool IsJpegFile(const uint8_t* bytes, size_t size);

// One PNG chunk in place in a file's bytes.
struct PngChunkAt {
    std::string type;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    size_t start = 0;  // of its length field
};

// The chunks of a PNG file up to IEND or the first that does not fit.
std::vector<PngChunkAt> PngChunksOf(const uint8_t* bytes, size_t size);
