/*
 * Fills one buffer front to back with the wrapper headers, outermost first, then copies the leaf
 * in behind them.
 */
#include "testing/MessageBytes.h"

#include <cstring>

std::vector<uint8> nested_message_bytes(size_t wraps, const std::vector<uint8>& leaf)
{
    const size_t header = 4 + 4 + 4 + 1 + 4 + 4 + 4;  // what, fields, name, type, count, value length
    std::vector<uint8> out(wraps * header + leaf.size());
    auto put32 = [&](size_t at, uint32 v) { std::memcpy(out.data() + at, &v, 4); };
    for (size_t i = 0; i < wraps; ++i) {
        const size_t at = i * header;
        put32(at, B_FOURCC('n', 'e', 's', 't'));
        put32(at + 4, 1);
        put32(at + 8, 1);
        out[at + 12] = 'm';
        put32(at + 13, B_MESSAGE_TYPE);
        put32(at + 17, 1);
        // A wrapper's value is everything after its header: two wraps around a 10-byte leaf give
        // 35, then 10.
        put32(at + 21, uint32(out.size() - at - header));
    }
    std::memcpy(out.data() + wraps * header, leaf.data(), leaf.size());
    return out;
}
