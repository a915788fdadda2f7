#include "TexturePass.h"

#include "DirectPixels.h"
#include "ProcessorFeatures.h"
#include "RunDraws.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Relief offsets: entry [i][j] is a[i] + a[j] with a = (1, 0, -1, 0). Pass k
// uses row k; the column is the pixel's bitmap column mod 4.
constexpr int32 kReliefPattern[4][4] = {
    {2, 1, 0, 1},
    {1, 0, -1, 0},
    {0, -1, -2, -1},
    {1, 0, -1, 0},
};

// The grain of a pixel is noise * (s * kNoiseScale - kNoiseOffset), s the sum
// of four 15-bit draws; kNoiseScale is kNoiseOffset / 65534 (the mean of s),
// so the factor has mean 0 and a standard deviation very close to 1.
constexpr double kNoiseScale = 5.28596089837e-05;
constexpr double kNoiseOffset = 3.46410161514;

// Texture pass: the offset of a pixel (relief plus grain) is added to each
// colour byte and the sum clamped to 0..255. An offset beyond +-256 clamps
// every byte the same way as +-256 does, so offsets are kept in that range
// and the byte loops work in 16 bits whatever the settings.
constexpr int32 kTextureChunk = 256;

int16 ClampOffset(int64 offset)
{
    return int16(offset < -256 ? -256 : offset > 256 ? 256 : offset);
}

unsigned char ClampByte(int32 value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

using TextureRowFunction = void (*)(const unsigned char* in, unsigned char* out,
                                    const int16* offsets, int32 count, int32 bytes, int32 colours);

// count pixels of `bytes` bytes, `colours` of them colour bytes, any further
// byte copied through.
void TextureRowAnyLayout(const unsigned char* in, unsigned char* out, const int16* offsets,
                         int32 count, int32 bytes, int32 colours)
{
    for (int32 i = 0; i < count; ++i) {
        const int32 offset = offsets[i];
        for (int32 ch = 0; ch < colours; ++ch)
            out[ch] = ClampByte(offset + in[ch]);
        for (int32 ch = colours; ch < bytes; ++ch)
            out[ch] = in[ch];
        in += bytes;
        out += bytes;
    }
}

// The same for the layouts of the allowed formats, known at compile time.
template <int32 PixelSize, int32 Colours>
void TextureRow(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                int32, int32)
{
    for (int32 i = 0; i < count; ++i) {
        const int32 offset = offsets[i];
        for (int32 ch = 0; ch < Colours; ++ch)
            out[ch] = ClampByte(offset + in[ch]);
        for (int32 ch = Colours; ch < PixelSize; ++ch)
            out[ch] = in[ch];
        in += PixelSize;
        out += PixelSize;
    }
}

#if defined(__SSE2__)
// Grey and 32-bit pixels with SSE2: bytes widened to 16 bits, offset added,
// then narrowed with unsigned saturation, which is the clamp to 0..255 (a sum
// lies in -256..511). The extra byte of a 32-bit pixel gets offset 0 and so
// passes unchanged. Pixels left over go through the plain loop.
void TextureRowGrey(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                    int32 bytes, int32 colours)
{
    const __m128i zero = _mm_setzero_si128();
    int32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)), zero);
        const __m128i sum = _mm_add_epi16(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + i)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(sum, zero));
    }
    TextureRow<1, 1>(in + i, out + i, offsets + i, count - i, bytes, colours);
}

void TextureRow32(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                  int32 bytes, int32 colours)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    int32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        // o0 o0 o1 o1 o2 o2 o3 o3, then each offset over its pixel's lanes.
        __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(offsets + i));
        pairs = _mm_unpacklo_epi16(pairs, pairs);
        const __m128i first = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), colourLanes);
        const __m128i second = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), colourLanes);
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), first);
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(pixels, zero), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(low, high));
    }
    TextureRow<4, 3>(in + 4 * i, out + 4 * i, offsets + i, count - i, bytes, colours);
}

// 24-bit pixels: each offset spread over its pixel's three bytes, then the
// bytes eight at a time as for grey. count is at most kTextureChunk.
void TextureRow24(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                  int32, int32)
{
    int16 spread[3 * kTextureChunk];
    for (int32 i = 0; i < count; ++i)
        spread[3 * i] = spread[3 * i + 1] = spread[3 * i + 2] = offsets[i];
    const int32 n = 3 * count;
    const __m128i zero = _mm_setzero_si128();
    int32 j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i bytes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j)), zero);
        const __m128i sum = _mm_add_epi16(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(spread + j)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(sum, zero));
    }
    for (; j < n; ++j)
        out[j] = ClampByte(int32(spread[j]) + in[j]);
}
#endif

#if defined(__x86_64__)
// 24-bit pixels eight at a time: the eight offsets spread over the 24 bytes
// with byte shuffles (lane j of the three vectors takes offset j / 3), then
// added and narrowed as above.
__attribute__((target("avx2"))) void TextureRow24Shuffled(const unsigned char* in, unsigned char* out,
                                                           const int16* offsets, int32 count, int32 bytes,
                                                           int32 colours)
{
    const __m128i zero = _mm_setzero_si128();
    // Bytes of offset lanes 0 0 0 1 1 1 2 2 | 2 3 3 3 4 4 4 5 | 5 5 6 6 6 7 7 7.
    const __m128i spread0 = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
    const __m128i spread1 = _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11);
    const __m128i spread2 = _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
    int32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + i));
        const unsigned char* p = in + 3 * i;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_shuffle_epi8(o, spread0));
        const __m128i s1 = _mm_add_epi16(_mm_unpackhi_epi8(first, zero), _mm_shuffle_epi8(o, spread1));
        const __m128i s2 = _mm_add_epi16(_mm_unpacklo_epi8(last, zero), _mm_shuffle_epi8(o, spread2));
        unsigned char* q = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(s0, s1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm_packus_epi16(s2, zero));
    }
    TextureRow<3, 3>(in + 3 * i, out + 3 * i, offsets + i, count - i, bytes, colours);
}

const bool gShuffles = HasAvx2();
#endif

TextureRowFunction TextureRowFor(const RunGeometry& geometry)
{
#if defined(__x86_64__)
    if (gShuffles && geometry.bytes_per_pixel == 3 && geometry.channels == 3)
        return TextureRow24Shuffled;
#endif
#if defined(__SSE2__)
    if (geometry.bytes_per_pixel == 3 && geometry.channels == 3)
        return TextureRow24;
    if (geometry.bytes_per_pixel == 1 && geometry.channels == 1)
        return TextureRowGrey;
    if (geometry.bytes_per_pixel == 4 && geometry.channels == 3)
        return TextureRow32;
#endif
    const int32 b = geometry.bytes_per_pixel;
    const int32 colours = geometry.channels;
    if (b == 1 && colours == 1)
        return TextureRow<1, 1>;
    if (b == 2 && colours == 1)
        return TextureRow<2, 1>;
    if (b == 3 && colours == 3)
        return TextureRow<3, 3>;
    if (b == 4 && colours == 3)
        return TextureRow<4, 3>;
    return TextureRowAnyLayout;
}

// What a pass needs to turn draws into bytes.
struct Texture {
    int64 relief[4];  // depth times row k of the pattern, in 64 bits: the
                      // settings come from the host unchecked
    double grain;
    TextureRowFunction row;
    int32 bytes;
    int32 colours;
    bool vector;         // NoiseOffsetsAvx2 may be used (the values fit 32 bits)
    int32 rotated[4][4]; // relief[(s + j) & 3] for a chunk starting at column s
};

#if defined(__x86_64__)
const bool gAvx2 = HasAvx2();

// The offsets of four pixels at a time, the same double arithmetic as the
// plain loop (the target enables no fused multiply-add, so every product and
// difference is rounded as there), truncated toward zero and clamped.
__attribute__((target("avx2"))) int32 NoiseOffsetsAvx2(const int32* sums, int16* offsets, int32 count,
                                                         const int32* relief, double grain)
{
    const __m256d scale = _mm256_set1_pd(kNoiseScale);
    const __m256d shift = _mm256_set1_pd(kNoiseOffset);
    const __m256d factor = _mm256_set1_pd(grain);
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(relief));
    const __m128i low = _mm_set1_epi32(-256);
    const __m128i high = _mm_set1_epi32(256);
    int32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d s = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)));
        const __m256d n = _mm256_mul_pd(factor, _mm256_sub_pd(_mm256_mul_pd(s, scale), shift));
        __m128i v = _mm_add_epi32(_mm256_cvttpd_epi32(n), pattern);
        v = _mm_min_epi32(_mm_max_epi32(v, low), high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(offsets + i), _mm_packs_epi32(v, v));
    }
    return i;
}
#else
int32 NoiseOffsetsAvx2(const int32*, int16*, int32, const int32*, double)
{
    return 0;
}
#endif

Texture MakeTexture(const RunContext& run, const RunGeometry& geometry, int32 k)
{
    Texture t;
    for (int32 j = 0; j < 4; ++j)
        t.relief[j] = int64(run.settings.depth) * kReliefPattern[k][j];
    t.grain = double(run.settings.noise);
    t.row = TextureRowFor(geometry);
    t.bytes = geometry.bytes_per_pixel;
    t.colours = geometry.channels;
    // In 32 bits the grain stays below 2^30 and relief plus grain below 2^31.
    constexpr int64 kLimit = int64(1) << 28;
    t.vector = false;
#if defined(__x86_64__)
    t.vector = gAvx2 && std::abs(int64(run.settings.depth)) <= kLimit &&
               std::abs(int64(run.settings.noise)) <= kLimit;
#endif
    for (int32 start = 0; start < 4; ++start)
        for (int32 j = 0; j < 4; ++j)
            t.rotated[start][j] = int32(t.relief[(start + j) & 3]);
    return t;
}

// Pixels first..last of one row, `in` and `out` pointing at pixel `first`
// (they may be the same). A chunk of pixels at a time: first all their
// draws, then their grain, then their bytes, so that neither the floating
// point nor the byte loop waits behind the draws. sums(int32*, n) makes the
// draws of the next n pixels.
template <typename Sums>
void TextureSpan(const unsigned char* in, unsigned char* out, int32 first, int32 last,
                 const Texture& t, Sums&& sums)
{
    int32 sum[kTextureChunk];
    int16 offsets[kTextureChunk];
    for (int32 x = first; x <= last; x += kTextureChunk) {
        const int32 count = std::min(kTextureChunk, last - x + 1);
        sums(sum, count);
        int32 i = t.vector ? NoiseOffsetsAvx2(sum, offsets, count, t.rotated[x & 3], t.grain) : 0;
        for (; i < count; ++i) {
            const int64 n = int64(t.grain * (double(sum[i]) * kNoiseScale - kNoiseOffset));
            // x & 3 is x mod 4, also below 0.
            offsets[i] = ClampOffset(t.relief[(x + i) & 3] + n);
        }
        const size_t at = LineBytes(x - first, t.bytes);
        t.row(in + at, out + at, offsets, count, t.bytes, t.colours);
    }
}

// The rows of pass k straight in the bitmap's memory. With helper threads
// the rows are shared out in runs, each run with its own stream started at
// its rows' place in the sequence, so the bytes are those of one thread.
void TextureDirect(const RunContext& run, const RunGeometry& g, int32 k, const DirectPixels& pixels,
                   RunDraws& draws)
{
    const Texture t = MakeTexture(run, g, k);
    const int32 rows = g.bottom >= g.top + k ? (g.bottom - g.top - k) / 4 + 1 : 0;
    if (rows == 0 || g.right < g.left)
        return;
    const uint64 perRow = 4 * uint64(g.right - g.left + 1);
    const auto rowAt = [&](int32 index) { return pixels.At(g.left, g.top + k + 4 * index, g.bytes_per_pixel); };

    if (!run.pool || !draws.Fast() || rows < 2) {
        for (int32 r = 0; r < rows; ++r) {
            unsigned char* p = rowAt(r);
            TextureSpan(p, p, g.left, g.right, t, [&](int32* sums, int32 n) { draws.PixelSums(sums, n); });
        }
    } else {
        const int32 parts = std::min(rows, run.pool->Size() * 4);
        run.pool->Run(parts, [&](int32 part) {
            const int32 from = int32(int64(rows) * part / parts);
            const int32 to = int32(int64(rows) * (part + 1) / parts);
            RandStream stream(draws.StateAhead(perRow * uint64(from)));
            uint32_t words[4 * kTextureChunk];
            for (int32 r = from; r < to; ++r) {
                unsigned char* p = rowAt(r);
                TextureSpan(p, p, g.left, g.right, t, [&](int32* sums, int32 n) {
                    stream.NextWords(words, 4 * size_t(n));
                    SumPixelDraws(words, sums, n);
                });
            }
        });
        draws.Skip(perRow * uint64(rows));
    }
    const float y = float(g.top + k + 4 * (rows - 1));
    TouchAccessor(run.source, BRect(g.selection.left, y, g.selection.right, y));
}

} // namespace

status_t ApplyTexturePass(const RunContext& run, const RunGeometry& geometry, int32 k,
                          unsigned char* source, unsigned char* result)
{
    if (k < 0 || k > 3)
        return B_ERROR;
    std::optional<RunDraws> ownDraws;
    if (!run.draws)
        ownDraws.emplace();
    RunDraws& draws = run.draws ? *run.draws : *ownDraws;
    BitmapAccessor* accessor = run.source;

    DirectPixels pixels;
    if (FindDirectPixels(accessor, geometry, &pixels)) {
        TextureDirect(run, geometry, k, pixels, draws);
        return B_OK;
    }

    const int32 b = geometry.bytes_per_pixel;
    const int32 x0 = OriginX(geometry);
    const size_t rowBytes = LineBytes(geometry.width, b);
    const size_t spanBytes = LineBytes(geometry.right - geometry.left + 1, b);
    const size_t at = LineBytes(geometry.left - x0, b);
    const Texture t = MakeTexture(run, geometry, k);
    for (int32 y = geometry.top + k; y <= geometry.bottom; y += 4) {
        int32 stride = 0;
        const void* row = accessor->AccessBits(
            BRect(geometry.bounds.left, float(y), geometry.bounds.right, float(y)), &stride);
        if (!row) {
            accessor->BitsNotChanged();
            return B_ERROR;
        }
        std::memcpy(source, row, rowBytes);
        accessor->BitsNotChanged();
        TextureSpan(source + at, result + at, geometry.left, geometry.right, t,
                    [&](int32* sums, int32 n) { draws.PixelSums(sums, n); });
        void* target = accessor->AccessBits(
            BRect(geometry.selection.left, float(y), geometry.selection.right, float(y)), &stride);
        if (!target)
            return B_ERROR;
        std::memcpy(target, result + at, spanBytes);
    }
    return B_OK;
}

status_t ApplyTexturePass(BitmapAccessor* accessor, const RunGeometry& geometry, int32 k,
                          int32 depth, int32 noise, unsigned char* source, unsigned char* result)
{
    RunContext run;
    run.source = accessor;
    run.settings.depth = depth;
    run.settings.noise = noise;
    return ApplyTexturePass(run, geometry, k, source, result);
}
