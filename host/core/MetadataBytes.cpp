#include "MetadataBytes.h"

#include "PngBytes.h"

// exiv2 0.27 hands its images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cstring>
#include <mutex>

namespace {

bool Starts(const uint8_t* bytes, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

}  // namespace

// exiv2's XMP toolkit must be set up once before any thread parses XMP,
// and its messages go to standard error unless silenced; what it has to
// say reaches the user as our notes instead.
void PrepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
    });
}

std::string ExceptionText(const std::exception& e)
{
    std::string text = e.what();
    return text.empty() ? std::string("unreadable") : text;
}

uint16_t BigEndian16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

bool IsPngFile(const uint8_t* b, size_t n)
{
    return Starts(b, n, reinterpret_cast<const char*>(kPngSignature), 8);
}

bool IsJpegFile(const uint8_t* b, size_t n)
{
    return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::vector<PngChunkAt> PngChunksOf(const uint8_t* bytes, size_t size)
{
    std::vector<PngChunkAt> chunks;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = BigEndian32(bytes + at);
        if (length > size - at - 12)
            break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(bytes + at + 4), 4), bytes + at + 8, length, at});
        if (chunks.back().type == "IEND")
            break;
        at += 12 + size_t(length);
    }
    return chunks;
}

#pragma GCC diagnostic pop
