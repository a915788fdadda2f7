#include "WideColumns.h"

#include "ProcessorFeatures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// A strip is six cache lines of each row wide: narrower strips walk down
// the rows more often, wider ones outgrow a core's own cache with their
// column-major copy (both measured slower); fewer columns when a tall
// bitmap's copy would outgrow that by far.
constexpr size_t kStripRowBytes = 384;
constexpr size_t kMostCopyBytes = size_t(1) << 24;
// Pixels turned over at once: a block of 8 rows by 8 columns.
constexpr int32 kBlock = 8;

// Bytes of one column in the copy: the bitmap's height, and then the
// column's first kBlock pixels once more, so that 8 pixels read from any
// position of the column never wrap.
size_t ColumnBytes(const RunGeometry& g)
{
    return LineBytes(g.height + kBlock, g.bytes_per_pixel);
}

int32 Wrapped(int32 at, int32 height)
{
    return at < 0 ? at + height : at >= height ? at - height : at;
}

#if defined(__x86_64__)
const bool gAvx2 = HasAvx2();

#define NUBREL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// 8 pixels of B bytes, one to a 32-bit lane (a 3-byte pixel's fourth byte
// is zero), and back: exactly 8 * B bytes read or written.
template <int32 B>
NUBREL_AVX2_INLINE __m256i Load8(const unsigned char* at);
template <int32 B>
NUBREL_AVX2_INLINE void Store8(unsigned char* at, __m256i pixels);

template <>
NUBREL_AVX2_INLINE __m256i Load8<4>(const unsigned char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

template <>
NUBREL_AVX2_INLINE void Store8<4>(unsigned char* at, __m256i pixels)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pixels);
}

template <>
NUBREL_AVX2_INLINE __m256i Load8<3>(const unsigned char* at)
{
    // Bytes 0..15 in the low half (pixels 0..3 in its first 12), bytes
    // 8..23 in the high half (pixels 4..7 in its last 12).
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(both, spread);
}

template <>
NUBREL_AVX2_INLINE void Store8<3>(unsigned char* at, __m256i pixels)
{
    // Each half's 4 pixels into its first 12 bytes, then the halves joined.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(packed, 1));
}

// Lane j of r[i] into lane i of r[j], every step in registers.
NUBREL_AVX2_INLINE void Transpose8(__m256i r[8])
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// What a strip is worked with: the copy, and the rows of it read so far.
struct Strip {
    const DirectPixels& pixels;
    const RunGeometry& g;
    int32 first;           // the strip's first column
    int32 columns;         // its width
    unsigned char* copy;   // column c's pixel of position p at pitch * c + B * p
    size_t pitch;          // ColumnBytes
};

// Every row of the strip's columns into the copy. (Asking for the rows
// ahead measured no faster: the processor follows the stride by itself.)
template <int32 B>
__attribute__((target("avx2"))) void ReadRows(const Strip& s)
{
    const int32 y0 = OriginY(s.g);
    const int32 to = s.g.height;
    const int32 whole = s.columns / kBlock * kBlock;
    int32 q = 0;
    for (; q + kBlock <= to; q += kBlock) {
        const unsigned char* in = s.pixels.At(s.first, y0 + q, B);
        for (int32 c = 0; c < whole; c += kBlock) {
            __m256i r[kBlock];
#pragma GCC unroll 8
            for (int32 i = 0; i < kBlock; ++i)
                r[i] = Load8<B>(in + ptrdiff_t(i) * s.pixels.stride + LineBytes(c, B));
            Transpose8(r);
#pragma GCC unroll 8
            for (int32 j = 0; j < kBlock; ++j)
                Store8<B>(s.copy + s.pitch * size_t(c + j) + LineBytes(q, B), r[j]);
        }
        for (int32 c = whole; c < s.columns; ++c)
            for (int32 i = 0; i < kBlock; ++i)
                std::memcpy(s.copy + s.pitch * size_t(c) + LineBytes(q + i, B),
                            in + ptrdiff_t(i) * s.pixels.stride + LineBytes(c, B), B);
    }
    for (; q < to; ++q)
        for (int32 c = 0; c < s.columns; ++c)
            std::memcpy(s.copy + s.pitch * size_t(c) + LineBytes(q, B), s.pixels.At(s.first + c, y0 + q, B), B);
}

// The column's first kBlock positions again after its last, once the
// positions 0..kBlock - 1 (or all of a shorter column) are read.
template <int32 B>
void FillEnds(const Strip& s)
{
    const int32 height = s.g.height;
    for (int32 c = 0; c < s.columns; ++c) {
        unsigned char* column = s.copy + s.pitch * size_t(c);
        for (int32 k = 0; k < kBlock; ++k)
            std::memcpy(column + LineBytes(height + k, B), column + LineBytes(k % height, B), B);
    }
}

// The strip moved: its columns read into the copy whole, then row p's
// pixel c written from the copy's pixel at[c] of column c, at[c] = p + d[c]
// cyclically. (Reading the copy only a little ahead of the rows written,
// while they are still near, measured slower.)
template <int32 B>
__attribute__((target("avx2"))) void MoveStrip(const Strip& s, const int32* d, int32* at)
{
    const RunGeometry& g = s.g;
    const int32 y0 = OriginY(g);
    const int32 height = g.height;
    const int32 whole = s.columns / kBlock * kBlock;
    const int32 top = g.top - y0;
    const int32 bottom = g.bottom - y0;
    for (int32 c = 0; c < s.columns; ++c)
        at[c] = Wrapped(top + d[c], height);
    ReadRows<B>(s);
    FillEnds<B>(s);

    int32 p = top;
    for (; p + kBlock <= bottom + 1; p += kBlock) {
        unsigned char* out = s.pixels.At(s.first, y0 + p, B);
        for (int32 c = 0; c < whole; c += kBlock) {
            __m256i r[kBlock];
#pragma GCC unroll 8
            for (int32 j = 0; j < kBlock; ++j)
                r[j] = Load8<B>(s.copy + s.pitch * size_t(c + j) + LineBytes(at[c + j], B));
            Transpose8(r);
#pragma GCC unroll 8
            for (int32 i = 0; i < kBlock; ++i)
                Store8<B>(out + ptrdiff_t(i) * s.pixels.stride + LineBytes(c, B), r[i]);
        }
        for (int32 c = whole; c < s.columns; ++c)
            for (int32 i = 0; i < kBlock; ++i)
                std::memcpy(out + ptrdiff_t(i) * s.pixels.stride + LineBytes(c, B),
                            s.copy + s.pitch * size_t(c) + LineBytes(at[c] + i, B), B);
        const __m256i step = _mm256_set1_epi32(kBlock);
        const __m256i last = _mm256_set1_epi32(height - 1);
        const __m256i back = _mm256_set1_epi32(height);
        int32 c = 0;
        for (; c + 8 <= s.columns; c += 8) {
            auto* lane = reinterpret_cast<__m256i*>(at + c);
            const __m256i next = _mm256_add_epi32(_mm256_loadu_si256(lane), step);
            _mm256_storeu_si256(lane, _mm256_sub_epi32(next, _mm256_and_si256(_mm256_cmpgt_epi32(next, last), back)));
        }
        for (; c < s.columns; ++c)
            at[c] = Wrapped(at[c] + kBlock, height);
    }
    for (; p <= bottom; ++p) {
        for (int32 c = 0; c < s.columns; ++c) {
            std::memcpy(s.pixels.At(s.first + c, y0 + p, B), s.copy + s.pitch * size_t(c) + LineBytes(at[c], B), B);
            at[c] = Wrapped(at[c] + 1, height);
        }
    }
}

template <int32 B>
void ShiftStripAs(const DirectPixels& pixels, const RunGeometry& g, int32 first, int32 columns, const int32* d,
                  unsigned char* own)
{
    auto* at = reinterpret_cast<int32*>(own);
    unsigned char* copy = own + sizeof(int32) * size_t(TransposedStripColumns(g));
    MoveStrip<B>(Strip{pixels, g, first, columns, copy, ColumnBytes(g)}, d, at);
}
#endif

} // namespace

bool TransposedColumnsFit(int32 bytesPerPixel)
{
#if defined(__x86_64__)
    return gAvx2 && (bytesPerPixel == 3 || bytesPerPixel == 4);
#else
    (void)bytesPerPixel;
    return false;
#endif
}

int32 TransposedStripColumns(const RunGeometry& g)
{
    const size_t most = std::min(kStripRowBytes / size_t(std::max(1, g.bytes_per_pixel)),
                                 kMostCopyBytes / ColumnBytes(g));
    return int32(std::max<size_t>(kBlock, most / kBlock * kBlock));
}

size_t TransposedStripBytes(const RunGeometry& g)
{
    const auto columns = size_t(TransposedStripColumns(g));
    return sizeof(int32) * columns + ColumnBytes(g) * columns;
}

void ShiftTransposedStrip(const DirectPixels& pixels, const RunGeometry& g, int32 first, int32 columns,
                          const int32* d, unsigned char* own)
{
#if defined(__x86_64__)
    if (g.bytes_per_pixel == 3)
        ShiftStripAs<3>(pixels, g, first, columns, d, own);
    else if (g.bytes_per_pixel == 4)
        ShiftStripAs<4>(pixels, g, first, columns, d, own);
#else
    (void)pixels, (void)g, (void)first, (void)columns, (void)d, (void)own;
#endif
}
