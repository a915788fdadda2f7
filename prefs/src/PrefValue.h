#pragma once
// One stored value as a set keeps it in memory.

#include <support/SupportDefs.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The bytes of a value plus kPadding zero bytes that `size` does not count:
// readers get terminated strings, and a reader that trusts a fixed width
// never runs off the allocation of a shorter value. Plain data, copied and
// moved freely; owned by the map that holds it.
struct PrefValue {
    static constexpr size_t kPadding = 8;

    type_code type = 0;
    int32 size = 0;
    std::vector<uint8> bytes;  // size + kPadding bytes

    PrefValue() = default;
    PrefValue(type_code valueType, const void* data, int32 dataSize)
        : type(valueType), size(dataSize), bytes(size_t(dataSize) + kPadding, 0)
    {
        if (dataSize > 0)
            std::memcpy(bytes.data(), data, size_t(dataSize));
    }

    const void* Data() const { return bytes.data(); }
};

// Keys in byte-wise order, the order in which a set numbers them; looked up
// by C string without making a std::string.
using PrefValueMap = std::map<std::string, PrefValue, std::less<>>;
