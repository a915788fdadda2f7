/*
 * Gives each pixel the sum of four 15-bit random draws, from a private copy of the rand() state
 * or, when that can't be taken, from rand() itself. PixelSums and Skip count the draws used in
 * fTaken. The destructor puts back the starting state advanced by that count, so rand() carries on
 * as if it had made those draws itself.
 */
#include "RunDraws.h"

#include "ProcessorFeatures.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

RunDraws::RunDraws()
{
    if (TakeRandState(&fStart))
        fStream.emplace(fStart);
}

RunDraws::~RunDraws()
{
    if (fStream)
        PutRandState(AdvanceRandState(fStart, fTaken));
}

namespace {

#if defined(__x86_64__)
// Eight pixels at a time: the low 15 bits of each draw's value (the word
// shifted right by one), then two rounds of pairwise sums, which leave the
// pixels in the order 0 2 4 6 1 3 5 7.
__attribute__((target("avx2"))) inline __m256i DrawBits(const uint32_t* w, __m256i mask)
{
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), 1), mask);
}

__attribute__((target("avx2"))) int32 SumPixelDrawsAvx2(const uint32_t* words, int32* sums, int32 count)
{
    const __m256i mask = _mm256_set1_epi32(0x7fff);
    // The horizontal adds stay within 128-bit halves, so pixel 1 sits in lane 4; these indices
    // fetch it back to lane 1.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32_t* w = words + 4 * i;
        const __m256i h1 = _mm256_hadd_epi32(DrawBits(w, mask), DrawBits(w + 8, mask));
        const __m256i h2 = _mm256_hadd_epi32(DrawBits(w + 16, mask), DrawBits(w + 24, mask));
        const __m256i h3 = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(h1, h2), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), h3);
    }
    // The number of pixels done, a multiple of 8: for 21 it is 16, and the caller's plain loop
    // sums the other 5.
    return i;
}

const bool gAvx2 = HasAvx2();
#endif

} // namespace

void SumPixelDraws(const uint32_t* words, int32* sums, int32 count)
{
    int32 done = 0;
#if defined(__x86_64__)
    if (gAvx2)
        done = SumPixelDrawsAvx2(words, sums, count);
#endif
    for (int32 i = done; i < count; ++i) {
        const uint32_t* w = words + 4 * i;
        sums[i] = int32(((w[0] >> 1) & 0x7fff) + ((w[1] >> 1) & 0x7fff) + ((w[2] >> 1) & 0x7fff) +
                        ((w[3] >> 1) & 0x7fff));
    }
}

void RunDraws::PixelSums(int32* sums, int32 count)
{
    if (!fStream) {
        for (int32 i = 0; i < count; ++i) {
            int32 s = std::rand() & 0x7fff;
            s += std::rand() & 0x7fff;
            s += std::rand() & 0x7fff;
            s += std::rand() & 0x7fff;
            sums[i] = s;
        }
        fTaken += 4 * uint64(count);
        return;
    }
    // Room for 256 pixels a round: 600 go as 256, 256 and 88.
    uint32_t words[4 * 256];
    while (count > 0) {
        const int32 n = count < 256 ? count : 256;
        fStream->NextWords(words, 4 * size_t(n));
        SumPixelDraws(words, sums, n);
        sums += n;
        count -= n;
        fTaken += 4 * uint64(n);
    }
}

// Needs fStream to be set, as Skip does. The stream is read but not moved, so parallel parts can
// each find their start before Skip passes them all.
RandState RunDraws::StateAhead(uint64 ahead) const
{
    return AdvanceRandState(fStream->State(), ahead);
}

void RunDraws::Skip(uint64 steps)
{
    fStream->Skip(steps);
    fTaken += steps;
}
