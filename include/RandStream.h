#pragma once
// RandStream: the values rand() would give next, made faster than rand()
// makes them, and the means to take the process generator's position and give
// it back, so that rand() goes on exactly where the draws left it.
//
// The model: glibc's rand() with its default state is an additive lagged
// Fibonacci generator, x[n] = x[n-3] + x[n-31] (mod 2^32), rand() being
// x[n] >> 1. Its 31 words and its position are reached through setstate(),
// which hands out the live buffer (the word before the 31 state words holds
// 5 * rear index + type). A check run once when the module loads compares the
// model with rand() itself; where the check fails (another libc, a state of
// another type, an interposed rand()), or where the state is not of the
// model's type at the start of a run, the callers take rand() itself.
//
// Threads: TakeRandState and PutRandState touch the process generator and
// belong to the run's calling thread; a RandStream belongs to one thread at a
// time, and several streams may run at once.

#include <cstddef>
#include <cstdint>

// The generator's position: the last 31 words it made, oldest first, and
// where in its ring buffer the generator keeps them (rear index 0..30), so
// that the buffer given back is the very one rand() itself would leave.
struct RandState {
    uint32_t words[31];
    uint32_t rear;
};

// True when the check at load time found the model to be rand().
bool RandModelVerified();

// Which draws a run uses; tests choose rand() itself to compare with.
enum class DrawPath { Automatic, PlainRand };
void SetDrawPath(DrawPath path);
DrawPath CurrentDrawPath();

// Reads the process generator's position. False, reading nothing, when the
// model was not verified, the plain path was chosen, or the state in use now
// is not of the model's type.
bool TakeRandState(RandState* state);
// Makes `state` the process generator's position: the next rand() gives the
// value that follows it. Only after a successful TakeRandState.
void PutRandState(const RandState& state);

// `state` moved on by `steps` draws, in O(log steps).
RandState AdvanceRandState(const RandState& state, uint64_t steps);

// The draws that follow a position, made a block at a time (SSE2, or AVX2
// where the processor has it).
class RandStream {
public:
    explicit RandStream(const RandState& state);

    // The next raw word; rand() would give it shifted right by one.
    uint32_t NextWord()
    {
        if (fCursor == kEnd)
            Refill();
        return fWords[fCursor++];
    }
    // The next `count` raw words.
    void NextWords(uint32_t* out, size_t count);
    // Moves on by `steps` draws without handing them out.
    void Skip(uint64_t steps);
    // The position after the words handed out so far.
    RandState State() const;

private:
    static constexpr size_t kHistory = 64;  // words kept before the block
    static constexpr size_t kBlock = 1024;  // words made at a time
    static constexpr size_t kEnd = kHistory + kBlock;

    void Start(const RandState& state);
    void Refill();

    size_t fCursor;
    uint32_t fRear;       // rear index of the position the stream started from
    uint64_t fStartWord;  // words handed out before fWords[kHistory] of the first block
    uint64_t fBlocks;     // blocks made since the start
    alignas(64) uint32_t fWords[kEnd];
};
