#include "RunDraws.h"

#include <cstdlib>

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

void SumPixelDraws(const uint32_t* words, int32* sums, int32 count)
{
    for (int32 i = 0; i < count; ++i) {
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

RandState RunDraws::StateAhead(uint64 ahead) const
{
    return AdvanceRandState(fStream->State(), ahead);
}

void RunDraws::Skip(uint64 steps)
{
    fStream->Skip(steps);
    fTaken += steps;
}
