/*
 * Converts big-endian numbers, frames chunks and computes from a header how long the inflated
 * image data must be.
 */
#include "PngBytes.h"

#include <zlib.h>

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string MakeChunk(const char* type, const std::string& data)
{
    // The CRC covers type and data but not the length.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return Be32(uint32_t(data.size())) + std::string(type, 4) + data + Be32(uint32_t(crc));
}

uint64_t ExpectedImageBytes(const uint8_t ihdr[13])
{
    const uint64_t w = BigEndian32(ihdr), h = BigEndian32(ihdr + 4);
    const int depth = ihdr[8], colourType = ihdr[9];
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const uint64_t bits = uint64_t(channels) * uint64_t(depth);
    // Bits round up to whole bytes per row: 10 pixels of 1 bit take 2, plus the filter byte. An
    // empty pass has no filter bytes either.
    auto rows = [&](uint64_t pw, uint64_t ph) { return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bits + 7) / 8); };
    if (ihdr[12] == 0)
        return rows(w, h);
    // Each pass as x start, y start, x step, y step.
    static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& p : kPass) {
        // The comparison keeps the unsigned subtraction from wrapping: width 4 gives pass two no
        // columns, width 5 gives one.
        const uint64_t pw = w > uint64_t(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0;
        const uint64_t ph = h > uint64_t(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0;
        total += rows(pw, ph);
    }
    return total;
}
