#include "FastDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Input bytes per block: one set of codes each, and the most a stored block
// holds.
constexpr size_t kBlockBytes = 65535;
constexpr int kLitLenSymbols = 286;
constexpr int kEndOfBlock = 256;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 258;

// The deflate length symbols: for each run length 3..258, its symbol and
// the extra bits that follow it.
struct LengthCode {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t extraValue;
};

const std::array<LengthCode, kMaxRun + 1>& LengthCodes()
{
    static const std::array<LengthCode, kMaxRun + 1> table = [] {
        static const uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        std::array<LengthCode, kMaxRun + 1> t{};
        for (int code = 0; code < 29; ++code) {
            const int span = code == 28 ? 1 : 1 << kExtra[code];
            for (int k = 0; k < span && kBase[code] + k <= kMaxRun; ++k)
                t[kBase[code] + k] = {uint16_t(257 + code), kExtra[code], uint16_t(k)};
        }
        return t;
    }();
    return table;
}

// Code lengths for the symbols with the given counts, none longer than
// maxBits. At least two symbols get a code (the codes must be complete for
// every inflater), so a lone symbol is given a partner.
void CodeLengths(const uint32_t* counts, int n, int maxBits, uint8_t* lengths)
{
    std::fill(lengths, lengths + n, uint8_t(0));
    std::vector<std::pair<uint32_t, int>> used;  // (count, symbol)
    for (int s = 0; s < n; ++s)
        if (counts[s] > 0)
            used.emplace_back(counts[s], s);
    if (used.size() < 2) {
        const int first = used.empty() ? 0 : used[0].second;
        lengths[first] = 1;
        lengths[first == 0 ? 1 : 0] = 1;
        return;
    }

    // Huffman's construction, ties broken by node number so that the result
    // depends on the counts only.
    const size_t leaves = used.size();
    std::vector<int> parent(2 * leaves - 1, -1);
    using Node = std::pair<uint64_t, size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    for (size_t i = 0; i < leaves; ++i)
        queue.emplace(used[i].first, i);
    size_t next = leaves;
    while (queue.size() > 1) {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        parent[a.second] = parent[b.second] = int(next);
        queue.emplace(a.first + b.first, next++);
    }
    // Depth of every leaf; parents are numbered after their children.
    std::vector<int> depth(next, 0);
    for (size_t i = next - 1; i-- > 0;)
        depth[i] = depth[size_t(parent[i])] + 1;

    // How many codes of each length; those past maxBits are folded back
    // (each step takes one code off the longest length and splits a shorter
    // code in two, which keeps the set complete).
    std::vector<int> perLength(size_t(std::max(maxBits, *std::max_element(depth.begin(), depth.begin() + leaves))) + 1, 0);
    for (size_t i = 0; i < leaves; ++i)
        perLength[size_t(depth[i])]++;
    uint64_t kraft = 0;
    for (size_t len = perLength.size() - 1; len > size_t(maxBits); --len) {
        perLength[size_t(maxBits)] += perLength[len];
        perLength[len] = 0;
    }
    for (int len = 1; len <= maxBits; ++len)
        kraft += uint64_t(perLength[size_t(len)]) << (maxBits - len);
    while (kraft > (uint64_t(1) << maxBits)) {
        perLength[size_t(maxBits)]--;
        for (int len = maxBits - 1; len >= 1; --len)
            if (perLength[size_t(len)] > 0) {
                perLength[size_t(len)]--;
                perLength[size_t(len) + 1] += 2;
                break;
            }
        kraft--;
    }

    // The shortest codes to the most frequent symbols.
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    size_t at = 0;
    for (int len = 1; len <= maxBits; ++len)
        for (int k = 0; k < perLength[size_t(len)]; ++k)
            lengths[used[at++].second] = uint8_t(len);
}

// Canonical codes for the lengths, bit-reversed for a least-significant-
// bit-first writer.
void CanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes)
{
    int perLength[16] = {};
    for (int s = 0; s < n; ++s)
        perLength[lengths[s]]++;
    perLength[0] = 0;
    int nextCode[16] = {};
    int code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + perLength[len - 1]) << 1;
        nextCode[len] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (len == 0) {
            codes[s] = 0;
            continue;
        }
        uint32_t c = uint32_t(nextCode[len]++), reversed = 0;
        for (int b = 0; b < len; ++b, c >>= 1)
            reversed = (reversed << 1) | (c & 1);
        codes[s] = uint16_t(reversed);
    }
}

// Least-significant-bit-first writer into a vector sized beforehand.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : fOut(out) {}

    void Reserve(size_t bytes)
    {
        const size_t at = size_t(fAt - Begin());
        fOut.resize(at + bytes + 8);
        fAt = Begin() + at;
    }

    void Put(uint32_t value, int bits)
    {
        fAcc |= uint64_t(value) << fBits;
        fBits += bits;
        if (fBits >= 32) {
            const uint32_t word = uint32_t(fAcc);
            std::memcpy(fAt, &word, 4);  // little-endian machines
            fAt += 4;
            fAcc >>= 32;
            fBits -= 32;
        }
    }

    // Pads with zero bits to the next byte boundary.
    void Align()
    {
        while (fBits > 0) {
            *fAt++ = uint8_t(fAcc);
            fAcc >>= 8;
            fBits = fBits > 8 ? fBits - 8 : 0;
        }
        fAcc = 0;
    }

    void Bytes(const uint8_t* p, size_t n)
    {
        if (n > 0)
            std::memcpy(fAt, p, n);
        fAt += n;
    }

    void Finish()
    {
        Align();
        fOut.resize(size_t(fAt - Begin()));
    }

private:
    uint8_t* Begin() { return fOut.data(); }

    std::vector<uint8_t>& fOut;
    uint8_t* fAt = fOut.data() + fOut.size();
    uint64_t fAcc = 0;
    int fBits = 0;
};

// Run length of the byte before data[i] from i on, up to limit bytes.
size_t RunFrom(const uint8_t* data, size_t i, size_t limit)
{
    const uint8_t value = data[i - 1];
    uint64_t pattern = 0x0101010101010101ull * value;
    size_t len = 0;
    while (len + 8 <= limit) {
        uint64_t word;
        std::memcpy(&word, data + i + len, 8);
        const uint64_t diff = word ^ pattern;
        if (diff)
            return len + size_t(__builtin_ctzll(diff) / 8);
        len += 8;
    }
    while (len < limit && data[i + len] == value)
        ++len;
    return len;
}

void StoredBlock(BitWriter& bits, const uint8_t* data, size_t size, bool final)
{
    bits.Reserve(size + 8);
    bits.Put(final ? 1 : 0, 1);
    bits.Put(0, 2);
    bits.Align();
    const uint8_t header[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(~size), uint8_t(~size >> 8)};
    bits.Bytes(header, 4);
    bits.Bytes(data, size);
}

// The first position from `from` on (from >= 1) whose byte equals the one
// before it, or end.
size_t NextRepeat(const uint8_t* data, size_t from, size_t end)
{
    size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= end; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(here, before));
        if (mask)
            return i + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    for (; i < end; ++i)
        if (data[i] == data[i - 1])
            return i;
    return end;
}

// Adds the bytes [from, to) to the counts, over four tables so that equal
// neighbouring bytes do not wait on one counter.
void CountBytes(const uint8_t* data, size_t from, size_t to, uint32_t (&counts)[4][256])
{
    size_t i = from;
    for (; i + 4 <= to; i += 4) {
        counts[0][data[i]]++;
        counts[1][data[i + 1]]++;
        counts[2][data[i + 2]]++;
        counts[3][data[i + 3]]++;
    }
    for (; i < to; ++i)
        counts[0][data[i]]++;
}

struct Run {
    uint32_t at;      // where the run starts, in the block's data
    uint16_t length;  // 3..258
};

// Every run is at distance 1 (distance code 0); code 1 completes the set.
constexpr uint8_t kDistanceLengths[2] = {1, 1};
constexpr int kCodeLengthSymbols = 19;
// The order in which a block's header gives the code-length code's lengths.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Finds the runs of [begin, end) (the first of each length three or more
// after a byte equal to it) and counts every literal/length symbol that
// codes the block, its end included. litLenCounts starts at zero.
inline void CountSymbols(const uint8_t* data, size_t begin, size_t end, std::vector<Run>& runs,
                         uint32_t (&litLenCounts)[kLitLenSymbols])
{
    const auto& lengthCodes = LengthCodes();
    uint32_t byteCounts[4][256] = {};
    runs.clear();
    size_t literalsFrom = begin;
    for (size_t i = std::max<size_t>(begin, 1); i < end;) {
        const size_t j = NextRepeat(data, i, end);
        if (j >= end)
            break;
        const size_t run = RunFrom(data, j, std::min<size_t>(kMaxRun, end - j));
        if (run < size_t(kMinRun)) {
            i = j + 1;
            continue;
        }
        CountBytes(data, literalsFrom, j, byteCounts);
        runs.push_back({uint32_t(j), uint16_t(run)});
        litLenCounts[lengthCodes[run].symbol]++;
        i = literalsFrom = j + run;
    }
    CountBytes(data, literalsFrom, end, byteCounts);
    for (int b = 0; b < 256; ++b)
        litLenCounts[b] = byteCounts[0][b] + byteCounts[1][b] + byteCounts[2][b] + byteCounts[3][b];
    litLenCounts[kEndOfBlock] = 1;
}

// One entry of the code-length sequence: a length, or a repeat (16: the
// previous length, 17 and 18: zeros) with the extra bits that count it.
struct CodeLengthItem {
    uint8_t symbol, extra, extraBits;
};

// The code lengths as a sequence of items, with runs of zeros (17, 18) and
// repeats of the previous length (16) folded.
void FoldCodeLengths(const std::vector<uint8_t>& lengths, std::vector<CodeLengthItem>& items)
{
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t len = lengths[i];
        size_t same = 1;
        while (i + same < lengths.size() && lengths[i + same] == len)
            ++same;
        size_t left = same;
        if (len == 0) {
            while (left >= 11) {
                const size_t n = std::min<size_t>(left, 138);
                items.push_back({18, uint8_t(n - 11), 7});
                left -= n;
            }
            if (left >= 3) {
                items.push_back({17, uint8_t(left - 3), 3});
                left = 0;
            }
        } else {
            items.push_back({len, 0, 0});
            --left;
            while (left >= 3) {
                const size_t n = std::min<size_t>(left, 6);
                items.push_back({16, uint8_t(n - 3), 2});
                left -= n;
            }
        }
        for (; left > 0; --left)
            items.push_back({len, 0, 0});
        i += same;
    }
}

// The codes of a block with dynamic Huffman codes: the literal/length code
// fitted to the block's counts, and the code-length code with the sequence
// of items that sends the lengths of both alphabets in the header.
struct BlockCodes {
    uint8_t litLenLengths[kLitLenSymbols];
    uint16_t litLenCodes[kLitLenSymbols];
    int litLenUsed;  // literal/length lengths the header sends (257 at least)
    std::vector<CodeLengthItem> items;
    uint8_t clLengths[kCodeLengthSymbols];
    uint16_t clCodes[kCodeLengthSymbols];
    int clUsed;  // code-length lengths the header sends (4 at least)
};

void FitCodes(const uint32_t (&litLenCounts)[kLitLenSymbols], BlockCodes& codes)
{
    CodeLengths(litLenCounts, kLitLenSymbols, 15, codes.litLenLengths);
    CanonicalCodes(codes.litLenLengths, kLitLenSymbols, codes.litLenCodes);
    codes.litLenUsed = kLitLenSymbols;
    while (codes.litLenUsed > 257 && codes.litLenLengths[codes.litLenUsed - 1] == 0)
        --codes.litLenUsed;

    // Both alphabets' lengths as one sequence: a repeat may run across.
    std::vector<uint8_t> all(codes.litLenLengths, codes.litLenLengths + codes.litLenUsed);
    all.insert(all.end(), kDistanceLengths, kDistanceLengths + 2);
    FoldCodeLengths(all, codes.items);
    uint32_t clCounts[kCodeLengthSymbols] = {};
    for (const CodeLengthItem& item : codes.items)
        clCounts[item.symbol]++;
    CodeLengths(clCounts, kCodeLengthSymbols, 7, codes.clLengths);
    CanonicalCodes(codes.clLengths, kCodeLengthSymbols, codes.clCodes);
    codes.clUsed = kCodeLengthSymbols;
    while (codes.clUsed > 4 && codes.clLengths[kCodeLengthOrder[codes.clUsed - 1]] == 0)
        --codes.clUsed;
}

// The exact size of the block coded with codes, header included, to compare
// with a stored one.
uint64_t CodedBits(const BlockCodes& codes, const uint32_t (&litLenCounts)[kLitLenSymbols],
                   const std::vector<Run>& runs)
{
    const auto& lengthCodes = LengthCodes();
    uint64_t codedBits = 3 + 5 + 5 + 4 + 3 * uint64_t(codes.clUsed);
    for (const CodeLengthItem& item : codes.items)
        codedBits += codes.clLengths[item.symbol] + item.extraBits;
    for (int s = 0; s < kLitLenSymbols; ++s)
        codedBits += uint64_t(litLenCounts[s]) * codes.litLenLengths[s];
    for (const Run& run : runs)
        codedBits += lengthCodes[run.length].extraBits + kDistanceLengths[0];
    return codedBits;
}

// The block's first bits and the header of its dynamic Huffman codes.
void PutHeader(BitWriter& bits, const BlockCodes& codes, bool final)
{
    bits.Put(final ? 1 : 0, 1);
    bits.Put(2, 2);  // dynamic Huffman codes
    bits.Put(uint32_t(codes.litLenUsed - 257), 5);
    bits.Put(2 - 1, 5);
    bits.Put(uint32_t(codes.clUsed - 4), 4);
    for (int k = 0; k < codes.clUsed; ++k)
        bits.Put(codes.clLengths[kCodeLengthOrder[k]], 3);
    for (const CodeLengthItem& item : codes.items) {
        bits.Put(codes.clCodes[item.symbol], codes.clLengths[item.symbol]);
        if (item.extraBits)
            bits.Put(item.extra, item.extraBits);
    }
}

// The literals data[from, to), two at a time (two codes of at most 15 bits
// each).
inline void PutLiterals(BitWriter& bits, const uint8_t* data, size_t from, size_t to, const BlockCodes& codes)
{
    const uint16_t* litLenCodes = codes.litLenCodes;
    const uint8_t* litLenLengths = codes.litLenLengths;
    size_t i = from;
    for (; i + 2 <= to; i += 2) {
        const uint8_t a = data[i], b = data[i + 1];
        bits.Put(uint32_t(litLenCodes[a]) | uint32_t(litLenCodes[b]) << litLenLengths[a],
                 litLenLengths[a] + litLenLengths[b]);
    }
    if (i < to)
        bits.Put(litLenCodes[data[i]], litLenLengths[data[i]]);
}

// The block's literals and runs, in their order, then its end.
inline void PutSymbols(BitWriter& bits, const uint8_t* data, size_t begin, size_t end, const std::vector<Run>& runs,
                       const BlockCodes& codes)
{
    const auto& lengthCodes = LengthCodes();
    const uint16_t* litLenCodes = codes.litLenCodes;
    const uint8_t* litLenLengths = codes.litLenLengths;
    size_t at = begin;
    for (const Run& run : runs) {
        PutLiterals(bits, data, at, run.at, codes);
        const LengthCode& lc = lengthCodes[run.length];
        // The length code, its extra bits and distance code 0 (one bit, 0).
        bits.Put(uint32_t(litLenCodes[lc.symbol]) | uint32_t(lc.extraValue) << litLenLengths[lc.symbol],
                 litLenLengths[lc.symbol] + lc.extraBits + 1);
        at = run.at + run.length;
    }
    PutLiterals(bits, data, at, end, codes);
    bits.Put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
}

// One block: the runs found first and every other byte a literal, codes
// fitted to them, and whichever of that and a stored block is smaller.
void CompressBlock(BitWriter& bits, const uint8_t* data, size_t begin, size_t end, bool final,
                   std::vector<Run>& runs)
{
    uint32_t litLenCounts[kLitLenSymbols] = {};
    CountSymbols(data, begin, end, runs, litLenCounts);
    BlockCodes codes;
    FitCodes(litLenCounts, codes);
    const uint64_t codedBits = CodedBits(codes, litLenCounts, runs);
    const uint64_t storedBits = (uint64_t(end - begin) + 5) * 8 + 7;
    if (storedBits <= codedBits) {
        StoredBlock(bits, data + begin, end - begin, final);
        return;
    }
    bits.Reserve(size_t(codedBits / 8) + 16);
    PutHeader(bits, codes, final);
    PutSymbols(bits, data, begin, end, runs, codes);
}

}  // namespace

void FastDeflate(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out)
{
    BitWriter bits(out);
    std::vector<Run> runs;
    if (size == 0) {
        if (last)
            StoredBlock(bits, data, 0, true);
        bits.Finish();
        return;
    }
    for (size_t begin = 0; begin < size; begin += kBlockBytes) {
        const size_t end = std::min(size, begin + kBlockBytes);
        CompressBlock(bits, data, begin, end, last && end == size, runs);
    }
    if (!last)
        StoredBlock(bits, data, 0, false);  // the empty block that ends on a byte
    bits.Finish();
}
