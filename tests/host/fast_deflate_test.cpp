// The fast deflate encoder: what it writes is read back exactly by zlib and
// by libdeflate, alone and as pieces laid end to end, for data that takes
// each of its paths (runs, long and at block ends, codes that must be cut to
// 15 bits, blocks better stored), and it stays small where it should.

#include "FastDeflate.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Inflates a raw deflate stream with zlib; the stream must end exactly at
// the end of the bytes.
Bytes ZlibInflate(const Bytes& packed, size_t expected)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(expected + 16);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

Bytes LibdeflateInflate(const Bytes& packed, size_t expected)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(expected);
    size_t used = 0, produced = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(d, packed.data(), packed.size(), out.data(), out.size(), &used, &produced);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(rc, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(used, packed.size());
    out.resize(produced);
    return out;
}

struct Case {
    const char* name;
    std::function<Bytes()> make;
};

Bytes Noise(size_t n, int spread, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& v : b)
        v = uint8_t(128 + int(random() % unsigned(2 * spread + 1)) - spread);
    return b;
}

std::vector<Case> Cases()
{
    return {
        {"one byte", [] { return Bytes{42}; }},
        {"two equal bytes", [] { return Bytes{7, 7}; }},
        {"a run of exactly 258 after a byte", [] { return Bytes(259, 9); }},
        {"runs of every length to 600", [] {
             Bytes b;
             for (int len = 1; len <= 600; ++len)
                 b.insert(b.end(), size_t(len), uint8_t(len));
             return b;
         }},
        {"a run across the block boundary", [] {
             Bytes b = Noise(65530, 40, 1);
             b.insert(b.end(), 300, 0);
             Bytes tail = Noise(1000, 40, 2);
             b.insert(b.end(), tail.begin(), tail.end());
             return b;
         }},
        {"uniform bytes (stored blocks win)", [] {
             std::mt19937 random(3);
             Bytes b(200000);
             for (auto& v : b)
                 v = uint8_t(random());
             return b;
         }},
        {"grain around a mid grey", [] { return Noise(300000, 12, 4); }},
        // Counts that grow like Fibonacci numbers give Huffman codes far
        // longer than 15 bits; they must be cut without breaking the code.
        {"counts that want codes past 15 bits", [] {
             Bytes b;
             uint64_t a = 1, c = 1;
             for (int symbol = 0; symbol < 26; ++symbol) {
                 // Alternate with a different byte so that no runs form.
                 for (uint64_t k = 0; k < a; ++k) {
                     b.push_back(uint8_t(symbol));
                     b.push_back(uint8_t(200 + symbol % 2));
                 }
                 const uint64_t next = a + c;
                 c = a;
                 a = next;
             }
             return b;
         }},
        {"one byte value only, many blocks", [] { return Bytes(1 << 20, 0); }},
    };
}

TEST(FastDeflate, ZlibAndLibdeflateReadBackEveryCaseWholeAndInPieces)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Bytes data = c.make();
        Bytes whole;
        FastDeflate(data.data(), data.size(), true, whole);
        EXPECT_EQ(ZlibInflate(whole, data.size()), data);
        EXPECT_EQ(LibdeflateInflate(whole, data.size()), data);

        // Cut in three uneven pieces, each compressed alone; runs never
        // reach back into an earlier piece.
        Bytes joined;
        const size_t cuts[] = {0, data.size() / 3, data.size() / 3 + data.size() / 5, data.size()};
        for (int i = 0; i < 3; ++i) {
            Bytes piece;
            FastDeflate(data.data() + cuts[i], cuts[i + 1] - cuts[i], i == 2, piece);
            joined.insert(joined.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(ZlibInflate(joined, data.size()), data);
        EXPECT_EQ(LibdeflateInflate(joined, data.size()), data);
    }
}

TEST(FastDeflate, EmptyLastPieceEndsTheStream)
{
    const Bytes data = Noise(5000, 20, 5);
    Bytes joined;
    FastDeflate(data.data(), data.size(), false, joined);
    FastDeflate(nullptr, 0, true, joined);
    EXPECT_EQ(ZlibInflate(joined, data.size()), data);
}

TEST(FastDeflate, FlatDataFoldsAndGrainIsNoLargerThanZlibsFastLevel)
{
    const Bytes flat(1 << 20, 17);
    Bytes packed;
    FastDeflate(flat.data(), flat.size(), true, packed);
    EXPECT_LT(packed.size(), flat.size() / 100);

    const Bytes grain = Noise(1 << 20, 10, 6);
    packed.clear();
    FastDeflate(grain.data(), grain.size(), true, packed);
    uLongf zlibSize = compressBound(uLong(grain.size()));
    Bytes zlibOut(zlibSize);
    ASSERT_EQ(compress2(zlibOut.data(), &zlibSize, grain.data(), uLong(grain.size()), 1), Z_OK);
    EXPECT_LE(packed.size(), size_t(zlibSize) + size_t(zlibSize) / 100);

    // Uniform bytes cannot shrink: stored blocks, a few bytes per 64 KiB.
    const Bytes uniform = Cases()[5].make();
    packed.clear();
    FastDeflate(uniform.data(), uniform.size(), true, packed);
    EXPECT_LE(packed.size(), uniform.size() + 5 * (uniform.size() / 65535 + 1));
}

}  // namespace
