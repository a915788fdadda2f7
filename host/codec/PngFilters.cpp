#include "PngFilters.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

inline uint8_t Paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

#if defined(__SSE2__)
// Paeth predictor of 8 bytes at once, in 16-bit lanes: the same choice as
// Paeth() above, a before b before c on ties.
inline __m128i Paeth8(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i pa = abs16(_mm_sub_epi16(b, c));                       // |p - a|
    const __m128i pb = abs16(_mm_sub_epi16(a, c));                       // |p - b|
    const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));  // |p - c|
    const __m128i takeA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                           _mm_set1_epi16(-1));
    const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i bc = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
    return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bc));
}
#endif

}  // namespace

// Filters cur (prev: the row above, zeros for the first) with filter type t.
// The first bpp bytes (no left neighbour) come apart from the rest, so that
// the loops over the rest carry no test and run on vectors.
void ApplyFilter(int t, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
    const size_t lead = std::min(n, size_t(bpp));
    switch (t) {
    case 0:
        std::memcpy(out, cur, n);
        break;
    case 1:
        std::memcpy(out, cur, lead);
        for (size_t i = lead; i < n; ++i)
            out[i] = uint8_t(cur[i] - cur[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < lead; ++i)
            out[i] = uint8_t(cur[i] - prev[i] / 2);
        for (size_t i = lead; i < n; ++i)
            out[i] = uint8_t(cur[i] - ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
        break;
    default: {
        for (size_t i = 0; i < lead; ++i)
            out[i] = uint8_t(cur[i] - prev[i]);  // Paeth(0, b, 0) is b
        size_t i = lead;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= n; i += 8) {
            auto load8 = [&](const uint8_t* q) {
                return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
            };
            const __m128i predicted = Paeth8(load8(cur + i - bpp), load8(prev + i), load8(prev + i - bpp));
            const __m128i x = load8(cur + i);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                             _mm_packus_epi16(_mm_and_si128(_mm_sub_epi16(x, predicted), _mm_set1_epi16(0xFF)),
                                              zero));
        }
#endif
        for (; i < n; ++i)
            out[i] = uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
    }
}

// The filters one byte at a time as the format defines them; the reference
// the tests hold ApplyFilter to.
void ApplyFilterPlain(int t, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= size_t(bpp) ? cur[i - bpp] : 0;
        const int c = i >= size_t(bpp) ? prev[i - bpp] : 0;
        const int b = prev[i];
        const int predicted = t == 0 ? 0 : t == 1 ? a : t == 2 ? b : t == 3 ? (a + b) / 2 : Paeth(a, b, c);
        out[i] = uint8_t(cur[i] - predicted);
    }
}

namespace {

#if defined(__SSE2__)
// One pixel of 3 or 4 bytes into the low bytes of a vector, and back; bpp
// a constant. Three bytes are put together in a register, never through
// memory: a narrow store read back wide would stall on every pixel.
// With wide, a pixel of three bytes is read as four (the fourth lane is
// not used): only where a fourth byte lies within the row.
template <size_t bpp, bool wide = false>
inline __m128i LoadBytes(const uint8_t* q)
{
    uint32_t v;
    if constexpr (bpp == 4 || wide) {
        std::memcpy(&v, q, 4);
    } else {
        uint16_t low;
        std::memcpy(&low, q, 2);
        v = uint32_t(low) | uint32_t(q[2]) << 16;
    }
    return _mm_cvtsi32_si128(int(v));
}

template <size_t bpp>
inline void StoreBytes(uint8_t* q, __m128i bytes)
{
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(bytes));
    if constexpr (bpp == 4) {
        std::memcpy(q, &v, 4);
    } else {
        const uint16_t low = uint16_t(v);
        std::memcpy(q, &low, 2);
        q[2] = uint8_t(v >> 16);
    }
}

// The same in 16-bit lanes.
template <size_t bpp>
inline __m128i LoadPixel(const uint8_t* q)
{
    return _mm_unpacklo_epi8(LoadBytes<bpp>(q), _mm_setzero_si128());
}

template <size_t bpp>
inline void StorePixel(uint8_t* q, __m128i lanes)
{
    StoreBytes<bpp>(q, _mm_packus_epi16(lanes, _mm_setzero_si128()));
}

// Avg and Paeth make each pixel from the one before it: one pixel (3 or 4
// bytes) per step, in 16-bit lanes, carrying the left pixel along. Both
// start after the first pixel and return where they stopped.
// Runs step(i, load) over the pixels from the second on, the loads of
// three-byte pixels wide while a fourth byte follows; returns where it
// stopped.
template <size_t bpp, typename Step>
inline size_t ForEachPixel(size_t n, Step step)
{
    size_t i = bpp;
    for (; i + 4 <= n; i += bpp)
        step(i, [](const uint8_t* q) { return LoadBytes<bpp, true>(q); });
    for (; i + bpp <= n; i += bpp)
        step(i, [](const uint8_t* q) { return LoadBytes<bpp>(q); });
    return i;
}

// Avg carries the complement of the left pixel: with ~a and ~b, the
// rounded-up average of the complements is the complement of the rounded-
// down average of a and b, so the next complement is that average less the
// filtered byte, two steps per pixel.
template <size_t bpp>
size_t RemoveAverageByPixel(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i notLeft = _mm_xor_si128(LoadBytes<bpp>(row), ones);
    return ForEachPixel<bpp>(n, [&](size_t i, auto load) {
        const __m128i notUp = _mm_xor_si128(load(prev + i), ones);
        notLeft = _mm_sub_epi8(_mm_avg_epu8(notLeft, notUp), load(row + i));
        StoreBytes<bpp>(row + i, _mm_xor_si128(notLeft, ones));
    });
}

// Sub in a register: reading back the byte just stored would put a store
// and a load on every step.
template <size_t bpp>
size_t RemoveSubByPixel(uint8_t* row, size_t n)
{
    __m128i left = LoadBytes<bpp>(row);
    return ForEachPixel<bpp>(n, [&](size_t i, auto load) {
        left = _mm_add_epi8(left, load(row + i));
        StoreBytes<bpp>(row + i, left);
    });
}

template <size_t bpp>
size_t RemovePaethByPixel(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i left = LoadPixel<bpp>(row);
    __m128i upLeft = LoadPixel<bpp>(prev);
    const __m128i zero = _mm_setzero_si128();
    return ForEachPixel<bpp>(n, [&](size_t i, auto load) {
        const __m128i up = _mm_unpacklo_epi8(load(prev + i), zero);
        left = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(load(row + i), zero), Paeth8(left, up, upLeft)), low);
        StorePixel<bpp>(row + i, left);
        upLeft = up;
    });
}
// Paeth with SSE4.1 (absolute values and blends in one step each), and the
// choice rewritten around d = a - c and e = b - c: pa = |e|, pb = |d|,
// pc = |d + e|; the predictor is c + d (a), c + e (b) or c, so the pixel is
// (filtered + c) + d, + e or + 0, and only d and what follows from it wait
// for the pixel to the left. The same choice as Paeth8, ties alike.
struct PaethState {
    __m128i left, upLeft;
};

__attribute__((target("sse4.1"))) inline __m128i PaethStep(PaethState& state, __m128i filtered, __m128i up)
{
    const __m128i e = _mm_sub_epi16(up, state.upLeft);
    const __m128i pa = _mm_abs_epi16(e);
    const __m128i base = _mm_add_epi16(filtered, state.upLeft);
    const __m128i d = _mm_sub_epi16(state.left, state.upLeft);
    const __m128i pb = _mm_abs_epi16(d), pc = _mm_abs_epi16(_mm_add_epi16(d, e));
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i be = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), e);  // b: e, c: 0
    state.left = _mm_and_si128(_mm_add_epi16(base, _mm_blendv_epi8(d, be, notA)), _mm_set1_epi16(0xFF));
    state.upLeft = up;
    return state.left;
}

template <size_t bpp>
__attribute__((target("sse4.1"))) size_t RemovePaethByPixelSse41(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    PaethState state{LoadPixel<bpp>(row), LoadPixel<bpp>(prev)};
    size_t i = bpp;
    for (; i + 4 <= n; i += bpp) {
        const __m128i up = _mm_unpacklo_epi8(LoadBytes<bpp, true>(prev + i), zero);
        StorePixel<bpp>(row + i, PaethStep(state, _mm_unpacklo_epi8(LoadBytes<bpp, true>(row + i), zero), up));
    }
    for (; i + bpp <= n; i += bpp)
        StorePixel<bpp>(row + i, PaethStep(state, LoadPixel<bpp>(row + i), LoadPixel<bpp>(prev + i)));
    return i;
}

const bool gHasSse41 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
}();
std::atomic<bool> gBaselineOnly{false};
#endif

}  // namespace

bool RemoveFilter(int t, uint8_t* row, const uint8_t* prev, size_t n, int bpp)
{
    const size_t lead = std::min(n, size_t(bpp));
#if defined(__SSE2__)
    const bool byPixel = (bpp == 3 || bpp == 4) && n >= size_t(bpp);
#endif
    switch (t) {
    case 0:
        return true;
    case 1: {
        size_t i = lead;
#if defined(__SSE2__)
        if (byPixel)
            i = bpp == 3 ? RemoveSubByPixel<3>(row, n) : RemoveSubByPixel<4>(row, n);
#endif
        for (; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    }
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3: {
        for (size_t i = 0; i < lead; ++i)
            row[i] = uint8_t(row[i] + prev[i] / 2);
        size_t i = lead;
#if defined(__SSE2__)
        if (byPixel)
            i = bpp == 3 ? RemoveAverageByPixel<3>(row, prev, n) : RemoveAverageByPixel<4>(row, prev, n);
#endif
        for (; i < n; ++i)
            row[i] = uint8_t(row[i] + ((unsigned(row[i - bpp]) + prev[i]) >> 1));
        return true;
    }
    case 4: {
        for (size_t i = 0; i < lead; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        size_t i = lead;
#if defined(__SSE2__)
        if (byPixel)
            i = gHasSse41 && !gBaselineOnly.load(std::memory_order_relaxed)
                    ? (bpp == 3 ? RemovePaethByPixelSse41<3>(row, prev, n) : RemovePaethByPixelSse41<4>(row, prev, n))
                    : (bpp == 3 ? RemovePaethByPixel<3>(row, prev, n) : RemovePaethByPixel<4>(row, prev, n));
#endif
        for (; i < n; ++i)
            row[i] = uint8_t(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    }
    default:
        return false;
    }
}

void UseBaselineVectorsOnly(bool only)
{
#if defined(__SSE2__)
    gBaselineOnly = only;
#else
    (void)only;
#endif
}

bool RemoveFilterPlain(int t, uint8_t* row, const uint8_t* prev, size_t n, int bpp)
{
    if (t < 0 || t > 4)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= size_t(bpp) ? row[i - bpp] : 0;
        const int c = i >= size_t(bpp) ? prev[i - bpp] : 0;
        const int b = prev[i];
        const int predicted = t == 0 ? 0 : t == 1 ? a : t == 2 ? b : t == 3 ? (a + b) / 2 : Paeth(a, b, c);
        row[i] = uint8_t(row[i] + predicted);
    }
    return true;
}

// The sum of the bytes taken as signed magnitudes.
uint64_t SignedCost(const uint8_t* data, size_t n)
{
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // |int8(v)| as an unsigned byte is the smaller of v and -v (128 for -128).
        const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
        total = _mm_add_epi64(total, _mm_sad_epu8(magnitude, zero));
    }
    sum = uint64_t(_mm_cvtsi128_si64(total)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
    for (; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(data[i]))));
    return sum;
}

uint64_t SignedCostPlain(const uint8_t* data, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(data[i]))));
    return sum;
}
