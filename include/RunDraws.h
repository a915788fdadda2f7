#pragma once
// RunDraws: the random draws of one run, in rand()'s order. When the model of
// rand() holds (RandStream.h) they come from a RandStream over the process
// generator's position, taken when the RunDraws is made; otherwise from
// rand() itself. It counts what it hands out, and when it ends it leaves the
// process generator exactly where rand() alone would have left it, on every
// path (finished, cancelled or failed).
//
// Threads: made, used and ended on the run's calling thread; helpers of the
// run make their own streams from StateAhead.

#include "RandStream.h"

#include <support/SupportDefs.h>

#include <cstdlib>
#include <optional>

class RunDraws {
public:
    RunDraws();
    RunDraws(const RunDraws&) = delete;
    RunDraws& operator=(const RunDraws&) = delete;
    ~RunDraws();

    // True when the draws come from the model, not from rand().
    bool Fast() const { return fStream.has_value(); }

    // One value as rand() gives it.
    int32 Next()
    {
        ++fTaken;
        return fStream ? int32(fStream->NextWord() >> 1) : std::rand();
    }
    // Four draws per pixel for `count` pixels: the sum of their low 15 bits.
    void PixelSums(int32* sums, int32 count);
    // Only when Fast(): the position `ahead` draws on from here, for a helper
    // that makes those draws itself, and moving on past draws made that way.
    RandState StateAhead(uint64 ahead) const;
    void Skip(uint64 steps);
    // Takes back the last `steps` draws handed out, which the run did not use
    // after all (it stopped first). Only when Fast().
    void GiveBack(uint64 steps) { fTaken -= steps; }

private:
    RandState fStart;
    std::optional<RandStream> fStream;
    uint64 fTaken = 0;
};

// The sums of PixelSums from raw words: four words per pixel.
void SumPixelDraws(const uint32_t* words, int32* sums, int32 count);
