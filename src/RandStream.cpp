#include "RandStream.h"

#include "ProcessorFeatures.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NUBREL_X86 1
#endif

namespace {

constexpr int kDegree = 31;
constexpr int kSeparation = 3;
constexpr int kModelType = 3;  // the type of glibc's default state
constexpr int kTypeCount = 5;  // the state word is 5 * rear + type
constexpr int kCheckDraws = 128;

DrawPath gPath = DrawPath::Automatic;

// Lent to setstate() for the moment the live buffer is read or written: a
// type-0 state, which the generator's code accepts as it is.
int32_t gScratch[2] = {0, 1};

// x[i] = x[i - 31] + x[i - 3] for i in from..to-1.
void GenerateScalar(uint32_t* w, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        w[i] = w[i - kDegree] + w[i - kSeparation];
}

#if defined(NUBREL_X86)
// Unrolled so that a whole vector depends only on words made before it:
// x[i] = x[i-6] + x[i-31] + x[i-34] serves four lanes. The two newest
// vectors stay in registers: a load that straddled their stores would wait
// for them. `from` and `to` are multiples of 4, w 16-byte aligned, and 36
// words of history lie before `from`.
void GenerateSse2(uint32_t* w, size_t from, size_t to)
{
    const auto load = [w](size_t i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)); };
    __m128i v2 = load(from - 8);
    __m128i v1 = load(from - 4);
    for (size_t i = from; i < to; i += 4) {
        const __m128i v7 = load(i - 28);
        const __m128i v8 = load(i - 32);
        const __m128i v9 = load(i - 36);
        const __m128i t6 = _mm_or_si128(_mm_srli_si128(v2, 8), _mm_slli_si128(v1, 8));
        const __m128i t31 = _mm_or_si128(_mm_srli_si128(v8, 4), _mm_slli_si128(v7, 12));
        const __m128i t34 = _mm_or_si128(_mm_srli_si128(v9, 8), _mm_slli_si128(v8, 8));
        const __m128i x = _mm_add_epi32(_mm_add_epi32(t6, t31), t34);
        _mm_store_si128(reinterpret_cast<__m128i*>(w + i), x);
        v2 = v1;
        v1 = x;
    }
}

// Eight lanes: x[i] = x[i-9] + x[i-31] + x[i-34] + x[i-37]. The same rules,
// multiples of 8, 32-byte alignment and 40 words of history.
__attribute__((target("avx2"))) void GenerateAvx2(uint32_t* w, size_t from, size_t to)
{
    const __m256i* at = reinterpret_cast<const __m256i*>(w);
    __m256i v2 = _mm256_load_si256(at + (from - 16) / 8);
    __m256i v1 = _mm256_load_si256(at + (from - 8) / 8);
    for (size_t i = from; i < to; i += 8) {
        const __m256i v3 = _mm256_load_si256(at + (i - 24) / 8);
        const __m256i v4 = _mm256_load_si256(at + (i - 32) / 8);
        const __m256i v5 = _mm256_load_si256(at + (i - 40) / 8);
        // Words s.. of the pair (a, b): alignr within the halves of
        // (a, b) taken half a vector on.
        const __m256i p21 = _mm256_permute2x128_si256(v2, v1, 0x21);
        const __m256i p43 = _mm256_permute2x128_si256(v4, v3, 0x21);
        const __m256i p54 = _mm256_permute2x128_si256(v5, v4, 0x21);
        const __m256i t9 = _mm256_alignr_epi8(v1, p21, 12);
        const __m256i t31 = _mm256_alignr_epi8(p43, v4, 4);
        const __m256i t34 = _mm256_alignr_epi8(v4, p54, 8);
        const __m256i t37 = _mm256_alignr_epi8(p54, v5, 12);
        const __m256i x = _mm256_add_epi32(_mm256_add_epi32(t9, t31), _mm256_add_epi32(t34, t37));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w + i), x);
        v2 = v1;
        v1 = x;
    }
}

const bool gHasAvx2 = HasAvx2();
#endif

// Fills w[from..to) (multiples of 8, at least 40 words of history before).
void Generate(uint32_t* w, size_t from, size_t to)
{
#if defined(NUBREL_X86)
    if (gHasAvx2)
        return GenerateAvx2(w, from, to);
    return GenerateSse2(w, from, to);
#else
    GenerateScalar(w, from, to);
#endif
}

// The live state: the buffer setstate() hands out when something else is
// lent in its place, read while it is out of use.
#if defined(__GLIBC__) && RAND_MAX == 2147483647
#define NUBREL_RAND_MODEL 1

bool ReadLive(RandState* state)
{
    char* live = setstate(reinterpret_cast<char*>(gScratch));
    if (!live)
        return false;
    const int32_t* words = reinterpret_cast<const int32_t*>(live);
    const int32_t info = words[0];
    const int32_t type = info % kTypeCount;
    const int32_t rear = info / kTypeCount;
    const bool model = type == kModelType && rear >= 0 && rear < kDegree;
    if (model) {
        // The front word, which the next draw overwrites, is the oldest.
        const int32_t front = (rear + kSeparation) % kDegree;
        for (int i = 0; i < kDegree; ++i)
            state->words[i] = uint32_t(words[1 + (front + i) % kDegree]);
        state->rear = uint32_t(rear);
    }
    setstate(live);
    return model;
}

void WriteLive(const RandState& state)
{
    char* live = setstate(reinterpret_cast<char*>(gScratch));
    if (!live)
        return;
    int32_t* words = reinterpret_cast<int32_t*>(live);
    const int32_t rear = int32_t(state.rear % kDegree);
    const int32_t front = (rear + kSeparation) % kDegree;
    for (int i = 0; i < kDegree; ++i)
        words[1 + (front + i) % kDegree] = int32_t(state.words[i]);
    words[0] = kTypeCount * rear + kModelType;
    setstate(live);
}

// Runs the model against rand() on the live state, then puts the state back.
// An interposed rand() with a state of its own loses these draws, which is
// why this runs once, at load, before any host seeds.
bool CheckModel()
{
    RandState start;
    if (!ReadLive(&start))
        return false;
    RandStream model(start);
    bool same = true;
    for (int i = 0; i < kCheckDraws; ++i) {
        if (int(model.NextWord() >> 1) != std::rand())
            same = false;
    }
    WriteLive(start);
    return same;
}
#else
bool CheckModel()
{
    return false;
}
#endif

const bool gVerified = CheckModel();

// Polynomials mod z^31 - z^28 - 1, coefficients mod 2^32: z stands for one
// step of the generator, so z^k gives the words k steps on as a combination
// of the present ones.
struct Poly {
    uint32_t c[kDegree];
};

Poly Multiply(const Poly& a, const Poly& b)
{
    uint32_t product[2 * kDegree - 1] = {};
    for (int i = 0; i < kDegree; ++i) {
        if (a.c[i] == 0)
            continue;
        for (int j = 0; j < kDegree; ++j)
            product[i + j] += a.c[i] * b.c[j];
    }
    // z^d = z^(d-3) + z^(d-31) for d >= 31.
    for (int d = 2 * kDegree - 2; d >= kDegree; --d) {
        product[d - kSeparation] += product[d];
        product[d - kDegree] += product[d];
    }
    Poly result;
    std::memcpy(result.c, product, sizeof result.c);
    return result;
}

Poly TimesZ(const Poly& a)
{
    Poly result;
    const uint32_t top = a.c[kDegree - 1];
    result.c[0] = 0;
    for (int i = 1; i < kDegree; ++i)
        result.c[i] = a.c[i - 1];
    // z^31 = z^28 + 1
    result.c[kDegree - kSeparation] += top;
    result.c[0] += top;
    return result;
}

} // namespace

bool RandModelVerified()
{
    return gVerified;
}

void SetDrawPath(DrawPath path)
{
    gPath = path;
}

DrawPath CurrentDrawPath()
{
    return gPath;
}

bool TakeRandState(RandState* state)
{
#if defined(NUBREL_RAND_MODEL)
    if (!gVerified || gPath != DrawPath::Automatic)
        return false;
    return ReadLive(state);
#else
    (void)state;
    return false;
#endif
}

void PutRandState(const RandState& state)
{
#if defined(NUBREL_RAND_MODEL)
    WriteLive(state);
#else
    (void)state;
#endif
}

RandState AdvanceRandState(const RandState& state, uint64_t steps)
{
    RandState result;
    result.rear = uint32_t((uint64_t(state.rear) + steps) % kDegree);
    if (steps < 4096) {
        // Short ways are quicker walked.
        uint32_t w[kDegree + 4096];
        std::memcpy(w, state.words, sizeof state.words);
        GenerateScalar(w, kDegree, kDegree + steps);
        std::memcpy(result.words, w + steps, sizeof result.words);
        return result;
    }
    Poly power{};
    power.c[0] = 1;
    for (int bit = 63; bit >= 0; --bit) {
        power = Multiply(power, power);
        if ((steps >> bit) & 1)
            power = TimesZ(power);
    }
    // Word i of the new position: the combination applied i words on.
    uint32_t w[2 * kDegree];
    std::memcpy(w, state.words, sizeof state.words);
    GenerateScalar(w, kDegree, 2 * kDegree);
    for (int i = 0; i < kDegree; ++i) {
        uint32_t sum = 0;
        for (int j = 0; j < kDegree; ++j)
            sum += power.c[j] * w[i + j];
        result.words[i] = sum;
    }
    return result;
}

RandStream::RandStream(const RandState& state)
{
    Start(state);
}

void RandStream::Start(const RandState& state)
{
    fRear = state.rear;
    fStartWord = 0;
    fBlocks = 0;
    std::memcpy(fWords + kHistory - kDegree, state.words, sizeof state.words);
    // The block generator wants 40 words of true history before an index
    // that is a multiple of 8; the first 16 new words come one by one.
    GenerateScalar(fWords, kHistory, kHistory + 16);
    Generate(fWords, kHistory + 16, kEnd);
    fCursor = kHistory;
}

void RandStream::Refill()
{
    std::memcpy(fWords, fWords + kBlock, kHistory * sizeof(uint32_t));
    Generate(fWords, kHistory, kEnd);
    fCursor = kHistory;
    ++fBlocks;
}

void RandStream::NextWords(uint32_t* out, size_t count)
{
    while (count > 0) {
        if (fCursor == kEnd)
            Refill();
        const size_t n = count < kEnd - fCursor ? count : kEnd - fCursor;
        std::memcpy(out, fWords + fCursor, n * sizeof(uint32_t));
        out += n;
        fCursor += n;
        count -= n;
    }
}

void RandStream::Skip(uint64_t steps)
{
    if (steps <= kEnd - fCursor) {
        fCursor += size_t(steps);
        return;
    }
    if (steps < 4 * kBlock) {
        while (steps > 0) {
            if (fCursor == kEnd)
                Refill();
            const uint64_t n = steps < kEnd - fCursor ? steps : kEnd - fCursor;
            fCursor += size_t(n);
            steps -= n;
        }
        return;
    }
    Start(AdvanceRandState(State(), steps));
}

RandState RandStream::State() const
{
    RandState state;
    std::memcpy(state.words, fWords + fCursor - kDegree, sizeof state.words);
    const uint64_t handed = fStartWord + fBlocks * kBlock + (fCursor - kHistory);
    state.rear = uint32_t((uint64_t(fRear) + handed) % kDegree);
    return state;
}
