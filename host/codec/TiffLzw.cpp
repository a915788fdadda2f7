#include "TiffLzw.h"

#include <algorithm>

namespace {

constexpr uint32_t kClear = 256, kEndOfInformation = 257, kFirstFree = 258;
// libtiff sends a clear code when the next free code would be this one.
constexpr int kTableFull = 4094;
constexpr int64_t kRatioGap = 10000;
constexpr int kSlotBits = 15;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kKeyMask = (1u << 20) - 1;

inline uint32_t SlotOf(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - kSlotBits);
}

// Codes into bytes, most significant bit first; it counts the bits sent
// since the last clear, as the ratio check wants.
struct CodeWriter {
    uint8_t* out;
    uint64_t pending = 0;
    int pendingBits = 0;
    int width = 9;
    int64_t bitsSent = 0;

    void Put(uint32_t code)
    {
        pending = pending << width | code;
        pendingBits += width;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            *out++ = uint8_t(pending >> pendingBits);
        }
        bitsSent += width;
    }
    void Finish()
    {
        if (pendingBits > 0)
            *out++ = uint8_t(pending << (8 - pendingBits));
    }
};

// The compression ratio as libtiff reckons it: input bytes per output
// bit, in 24.8 fixed point.
int64_t Ratio(int64_t inBytes, int64_t outBits)
{
    if (inBytes > 0x007fffff) {
        const int64_t scaled = outBits >> 8;
        return scaled == 0 ? 0x7fffffff : inBytes / scaled;
    }
    return (inBytes << 8) / outBits;
}

}  // namespace

TiffLzw::TiffLzw() : fSlots(size_t(1) << kSlotBits, 0) {}

void TiffLzw::ClearTable()
{
    std::fill(fSlots.begin(), fSlots.end(), 0u);
}

void TiffLzw::Compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    // At most one code (and one clear code) per input byte, 12 bits each.
    if (fScratch.size() < 3 * size + 16)
        fScratch.resize(3 * size + 16);
    CodeWriter writer{fScratch.data()};
    auto deliver = [&] {
        writer.Finish();
        out.insert(out.end(), fScratch.data(), writer.out);
    };
    if (size == 0) {
        writer.Put(kEndOfInformation);
        deliver();
        return;
    }
    ClearTable();
    writer.Put(kClear);
    int freeCode = kFirstFree, maxCode = 511;
    int64_t inBytes = 1, checkpoint = kRatioGap, ratio = 0;
    auto restart = [&] {
        ClearTable();
        ratio = 0;
        inBytes = 0;
        writer.bitsSent = 0;
        freeCode = kFirstFree;
        writer.Put(kClear);
        writer.width = 9;
        maxCode = 511;
    };
    uint32_t prefix = data[0];
    uint32_t* slots = fSlots.data();
    for (size_t i = 1; i < size; ++i) {
        const uint32_t byte = data[i];
        ++inBytes;
        const uint32_t key = (prefix << 8 | byte) + 1;
        uint32_t at = SlotOf(key);
        bool found = false;
        for (uint32_t slot; (slot = slots[at]) != 0; at = (at + 1) & kSlotMask) {
            if ((slot & kKeyMask) == key) {
                prefix = slot >> 20;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        writer.Put(prefix);
        prefix = byte;
        slots[at] = key | uint32_t(freeCode) << 20;
        ++freeCode;
        if (freeCode == kTableFull) {
            restart();
        } else if (freeCode > maxCode) {
            ++writer.width;
            maxCode = (1 << writer.width) - 1;
        } else if (inBytes >= checkpoint) {
            // The checkpoint is kept across a clear, as libtiff keeps it.
            checkpoint = inBytes + kRatioGap;
            const int64_t now = Ratio(inBytes, writer.bitsSent);
            if (now <= ratio)
                restart();
            else
                ratio = now;
        }
    }
    writer.Put(prefix);
    ++freeCode;
    if (freeCode == kTableFull) {
        writer.Put(kClear);
        writer.width = 9;
    } else if (freeCode > maxCode) {
        ++writer.width;
    }
    writer.Put(kEndOfInformation);
    deliver();
}
