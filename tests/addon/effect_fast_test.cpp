// The fast ways against the plain one: draws from the model of rand() against
// rand() itself, the module's own accessor worked on in place (and on
// threads) against an accessor that sees every per-line call. Same pixels,
// same accessor calls, same progress, same rand() afterwards; also when the
// run is cancelled at any report, and when the model must not be used.

#include "BBitmapAccessor.h"
#include "GIMPGlue.h"
#include "LineShifts.h"
#include "RandStream.h"
#include "nubrel.h"
#include "support/RecordingAccessor.h"
#include "support/RecordingInvoker.h"
#include "support/TempPrefsStore.h"

#include <app/MessageQueue.h>
#include <interface/Bitmap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    int32 width;
    int32 height;
    color_space space;
    int32 depth, noise, maxShift, repeats;
    std::optional<BRect> selection;
    unsigned seed;
};

struct Outcome {
    status_t status = B_ERROR;
    std::vector<uint8> pixels;
    CallLog calls;
    std::vector<float> percentages;
    std::vector<std::string> labels;
    std::vector<int> next;  // rand() after the run
};

int32 BytesOf(color_space space)
{
    return space == B_GRAY8 ? 1 : space == B_RGB24 ? 3 : 4;
}

uint8 Start(const Case& c, int32 x, int32 y, int32 byte)
{
    return uint8((x * 29 + y * 71 + byte * 13 + int32(c.seed)) * 2654435761u >> 24);
}

BMessage Extension(const Case& c, RecordingInvoker* progress, BMessageQueue* queue, int32 threads)
{
    BMessage message;
    message.AddInt32("nubrel/depth", c.depth);
    message.AddInt32("nubrel/noise", c.noise);
    message.AddInt32("nubrel/max_shift", c.maxShift);
    message.AddInt32("nubrel/repeats", c.repeats);
    if (c.selection)
        message.AddRect("selection_rect", *c.selection);
    message.AddPointer("progress_invoker", progress);
    message.AddPointer("cancel_queue", queue);
    if (threads > 0)
        message.AddInt32("nubrel/threads", threads);
    return message;
}

// Runs the module on `accessor`; the `cancelAt`-th progress value (from 1;
// 0 never) posts a cancel request, which the next report finds.
void RunOn(const Case& c, BitmapAccessor* accessor, int32 threads, int32 cancelAt, Outcome* out)
{
    BMessageQueue queue;
    RecordingInvoker progress;
    progress.OnInvoke = [&](const BMessage&) {
        if (cancelAt > 0 && int32(progress.percentages.size()) == cancelAt)
            queue.AddMessage(new BMessage(kCancelRequest));
    };
    BMessage message = Extension(c, &progress, &queue, threads);
    testing::internal::CaptureStdout();
    std::srand(c.seed);
    out->status = Manipulate(accessor, &message, false);
    for (int i = 0; i < 8; ++i)
        out->next.push_back(std::rand());
    testing::internal::GetCapturedStdout();
    out->percentages = progress.percentages;
    out->labels = progress.labels;
}

// Through an accessor that logs every call.
Outcome Recorded(const Case& c, DrawPath path, int32 cancelAt = 0)
{
    RecordingAccessor accessor(c.width, c.height, c.space);
    const int32 b = BytesOf(c.space);
    for (int32 y = 0; y < c.height; ++y)
        for (int32 x = 0; x < c.width; ++x)
            for (int32 i = 0; i < b; ++i)
                accessor.Pixel(x, y)[i] = Start(c, x, y, i);
    SetDrawPath(path);
    Outcome out;
    RunOn(c, &accessor, 0, cancelAt, &out);
    SetDrawPath(DrawPath::Automatic);
    out.pixels = accessor.Pixels();
    out.calls = accessor.Calls();
    return out;
}

// Through the module's own accessor, which reports no changes.
Outcome Own(const Case& c, int32 threads, int32 cancelAt = 0, DrawPath path = DrawPath::Automatic)
{
    BBitmap bitmap(BRect(0, 0, float(c.width - 1), float(c.height - 1)), c.space);
    const int32 b = BytesOf(c.space);
    uint8* bits = static_cast<uint8*>(bitmap.Bits());
    for (int32 y = 0; y < c.height; ++y)
        for (int32 x = 0; x < c.width; ++x)
            for (int32 i = 0; i < b; ++i)
                bits[y * bitmap.BytesPerRow() + x * b + i] = Start(c, x, y, i);
    Outcome out;
    {
        BBitmapAccessor accessor(&bitmap, nullptr);
        accessor.SetDispose(false);
        SetDrawPath(path);
        RunOn(c, &accessor, threads, cancelAt, &out);
        SetDrawPath(DrawPath::Automatic);
    }
    for (int32 y = 0; y < c.height; ++y)
        out.pixels.insert(out.pixels.end(), bits + y * bitmap.BytesPerRow(),
                          bits + y * bitmap.BytesPerRow() + c.width * b);
    return out;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const color_space spaces[] = {B_GRAY8, B_RGB24, B_RGB32, B_RGBA32};
    struct Size {
        int32 w, h;
    };
    // From one pixel to widths past the vector and block sizes, odd ones.
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 5}, {37, 23}, {70, 9}, {131, 41}};
    struct Settings {
        int32 depth, noise, maxShift, repeats;
    };
    // Shifts up to the fused way's, past the vector pick, and as wide as the
    // picture or wider (reduced to its shorter side, so every line wraps).
    const Settings settings[] = {{20, 10, 1, 2}, {35, 25, 3, 3}, {0, 40, 0, 1}, {-300, 600, 7, 1},
                                 {20, 10, 5, 2}, {20, 10, 64, 2}, {15, 5, 1000, 1}};
    unsigned seed = 40;
    for (const Size& size : sizes) {
        for (color_space space : spaces) {
            for (const Settings& s : settings) {
                const std::optional<BRect> selections[] = {
                    std::nullopt, BRect(1.5f, 1, float(size.w) - 2.2f, float(size.h) - 1.5f)};
                for (const std::optional<BRect>& selection : selections)
                    cases.push_back({size.w, size.h, space, s.depth, s.noise, s.maxShift, s.repeats,
                                     selection, ++seed});
            }
        }
    }
    return cases;
}

std::string Name(const Case& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " " + color_space_name(c.space) +
           " depth " + std::to_string(c.depth) + " noise " + std::to_string(c.noise) + " shift " +
           std::to_string(c.maxShift) + " repeats " + std::to_string(c.repeats) +
           (c.selection ? " selection " + RectText(*c.selection) : "");
}

class FastDraws : public testing::Test {
protected:
    // Helper threads even on these small pictures.
    void SetUp() override { SetPixelsPerThread(1); }
    void TearDown() override { SetPixelsPerThread(0); }

    TempPrefsStore store;
};

TEST_F(FastDraws, ModelIsVerifiedHere)
{
    // This test links the C library's rand(); the check must have passed, or
    // the comparisons below would compare rand() with itself.
    EXPECT_TRUE(RandModelVerified());
}

TEST_F(FastDraws, FastWaysGiveWhatThePlainWayGives)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(Name(c));
        const Outcome plain = Recorded(c, DrawPath::PlainRand);
        ASSERT_EQ(plain.status, B_OK);
        const Outcome fast = Recorded(c, DrawPath::Automatic);
        EXPECT_EQ(fast.status, B_OK);
        EXPECT_EQ(fast.pixels, plain.pixels);
        EXPECT_EQ(fast.calls, plain.calls);
        EXPECT_EQ(fast.percentages, plain.percentages);
        EXPECT_EQ(fast.next, plain.next);
        // threads -1: rand() itself over the module's own accessor.
        for (int32 threads : {-1, 0, 1, 3}) {
            SCOPED_TRACE(threads);
            const Outcome own =
                threads < 0 ? Own(c, 0, 0, DrawPath::PlainRand) : Own(c, threads);
            EXPECT_EQ(own.status, B_OK);
            EXPECT_EQ(own.pixels, plain.pixels);
            EXPECT_EQ(own.percentages, plain.percentages);
            EXPECT_EQ(own.labels, plain.labels);
            EXPECT_EQ(own.next, plain.next);
        }
        if (testing::Test::HasFailure())
            return;
    }
}

TEST_F(FastDraws, AnyThreadCountGivesTheSameBytes)
{
    const Case cases[] = {
        {257, 190, B_RGB32, 20, 10, 1, 2, std::nullopt, 7},
        {301, 77, B_RGB24, 35, 25, 3, 3, BRect(3, 2, 290, 70), 8},
        {99, 301, B_GRAY8, 20, 10, 2, 2, std::nullopt, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c));
        const Outcome plain = Recorded(c, DrawPath::PlainRand);
        for (int32 threads : {1, 2, 3, 8, 13}) {
            SCOPED_TRACE(threads);
            const Outcome own = Own(c, threads);
            EXPECT_EQ(own.status, B_OK);
            EXPECT_EQ(own.pixels, plain.pixels);
            EXPECT_EQ(own.percentages, plain.percentages);
            EXPECT_EQ(own.next, plain.next);
        }
    }
}

// A cancel at each report in turn: the bitmap keeps exactly the lines written
// before the report that found it, and rand() goes on where the plain way
// stopped drawing.
TEST_F(FastDraws, CancelAtEveryReport)
{
    const Case cases[] = {
        {43, 31, B_RGB32, 20, 10, 1, 2, std::nullopt, 11},
        {52, 23, B_RGB24, 20, 10, 2, 2, BRect(2, 1, 47, 21), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c));
        const size_t reports = Recorded(c, DrawPath::PlainRand).percentages.size();
        ASSERT_GT(reports, 10u);
        for (int32 at = 1; at <= int32(reports); ++at) {
            SCOPED_TRACE(at);
            const Outcome plain = Recorded(c, DrawPath::PlainRand, at);
            const Outcome fast = Recorded(c, DrawPath::Automatic, at);
            EXPECT_EQ(fast.status, plain.status);
            EXPECT_EQ(fast.pixels, plain.pixels);
            EXPECT_EQ(fast.calls, plain.calls);
            EXPECT_EQ(fast.next, plain.next);
            for (int32 threads : {-1, 1, 8}) {
                SCOPED_TRACE(threads);
                const Outcome own =
                    threads < 0 ? Own(c, 0, at, DrawPath::PlainRand) : Own(c, threads, at);
                EXPECT_EQ(own.status, plain.status);
                EXPECT_EQ(own.pixels, plain.pixels);
                EXPECT_EQ(own.percentages, plain.percentages);
                EXPECT_EQ(own.next, plain.next);
            }
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// The in-place shifts go in rounds (draws and reports first, then the
// pixels); rounds of a few lines, with threads and without, across the
// formats, wide shifts and selections, and a cancel at every report.
TEST_F(FastDraws, ShiftsInManyRoundsGiveWhatThePlainWayGives)
{
    struct Restore {
        ~Restore() { SetShiftRoundPixels(0); }
    } restore;
    const Case cases[] = {
        {37, 23, B_GRAY8, 20, 10, 1, 2, std::nullopt, 51},
        {70, 9, B_RGB24, 35, 25, 3, 3, BRect(1.5f, 1, 66.2f, 7.5f), 52},
        {131, 41, B_RGB32, -300, 600, 7, 1, std::nullopt, 53},
        {33, 40, B_RGBA32, 20, 10, 40, 2, BRect(0, 3, 30, 39), 54},
        {200, 30, B_RGB24, 20, 10, 1000, 2, BRect(0, 4, 190, 29), 55},
    };
    for (int64 round : {int64(1), int64(100), int64(1000)}) {
        SCOPED_TRACE(round);
        SetShiftRoundPixels(round);
        for (const Case& c : cases) {
            SCOPED_TRACE(Name(c));
            const Outcome plain = Recorded(c, DrawPath::PlainRand);
            for (int32 threads : {-1, 0, 2, 5}) {
                SCOPED_TRACE(threads);
                const Outcome own = threads < 0 ? Own(c, 0, 0, DrawPath::PlainRand) : Own(c, threads);
                EXPECT_EQ(own.pixels, plain.pixels);
                EXPECT_EQ(own.percentages, plain.percentages);
                EXPECT_EQ(own.next, plain.next);
            }
        }
    }
    SetShiftRoundPixels(200);
    const Case c = cases[1];
    const size_t reports = Recorded(c, DrawPath::PlainRand).percentages.size();
    for (int32 at = 1; at <= int32(reports); ++at) {
        SCOPED_TRACE(at);
        const Outcome plain = Recorded(c, DrawPath::PlainRand, at);
        for (int32 threads : {-1, 3}) {
            const Outcome own = threads < 0 ? Own(c, 0, at, DrawPath::PlainRand) : Own(c, threads, at);
            EXPECT_EQ(own.status, plain.status);
            EXPECT_EQ(own.pixels, plain.pixels);
            EXPECT_EQ(own.percentages, plain.percentages);
            EXPECT_EQ(own.next, plain.next);
        }
        if (testing::Test::HasFailure())
            return;
    }
}

// Shifts past the vector pick (strips of 3- and 4-byte pixels through a
// column-major copy, of other pixels copied around the clock): shifts
// of 5 and more up to wider than the picture (clamped to its side, so every
// row wraps), pictures of one pixel to several strips wide, selections that
// start below the shift (rows above it read but never written) and end above
// the bottom, every format, threads or none.
TEST_F(FastDraws, WideShiftsGiveWhatThePlainWayGives)
{
    const Case cases[] = {
        {1, 1, B_RGB24, 20, 10, 1000, 2, std::nullopt, 61},
        {2, 3, B_GRAY8, 20, 10, 5, 2, std::nullopt, 62},
        {7, 1, B_RGBA32, 20, 10, 17, 1, std::nullopt, 63},
        {23, 11, B_RGB24, 35, 25, 5, 2, std::nullopt, 64},
        {70, 60, B_RGB24, 20, 10, 17, 2, BRect(3, 30, 66, 52), 65},
        {301, 67, B_RGB24, 20, 10, 100, 2, std::nullopt, 66},
        {450, 31, B_GRAY8, -300, 600, 1000, 1, BRect(0, 2, 449, 28), 67},
        {130, 90, B_RGB32, 20, 10, 44, 2, BRect(10.5f, 0, 120, 89), 68},
        {97, 200, B_RGBA32, 20, 10, 150, 2, BRect(1, 120, 95, 199), 69},
        {40, 300, B_RGB24, 20, 10, 1000, 3, BRect(0, 1, 39, 170), 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c));
        const Outcome plain = Recorded(c, DrawPath::PlainRand);
        ASSERT_EQ(plain.status, B_OK);
        const Outcome fast = Recorded(c, DrawPath::Automatic);
        EXPECT_EQ(fast.pixels, plain.pixels);
        EXPECT_EQ(fast.calls, plain.calls);
        EXPECT_EQ(fast.percentages, plain.percentages);
        EXPECT_EQ(fast.next, plain.next);
        for (int32 threads : {-1, 0, 1, 3, 8}) {
            SCOPED_TRACE(threads);
            const Outcome own = threads < 0 ? Own(c, 0, 0, DrawPath::PlainRand) : Own(c, threads);
            EXPECT_EQ(own.status, B_OK);
            EXPECT_EQ(own.pixels, plain.pixels);
            EXPECT_EQ(own.percentages, plain.percentages);
            EXPECT_EQ(own.labels, plain.labels);
            EXPECT_EQ(own.next, plain.next);
        }
        if (testing::Test::HasFailure())
            return;
    }
}

// A cancel at each report of a wide shift, in the row phase and in the
// column phase, in one round and in rounds of a few lines.
TEST_F(FastDraws, WideShiftCancelAtEveryReport)
{
    struct Restore {
        ~Restore() { SetShiftRoundPixels(0); }
    } restore;
    const Case c{61, 47, B_RGB24, 20, 10, 33, 2, BRect(2, 5, 58, 40), 71};
    const size_t reports = Recorded(c, DrawPath::PlainRand).percentages.size();
    ASSERT_GT(reports, 10u);
    for (int64 round : {int64(0), int64(300)}) {
        SCOPED_TRACE(round);
        SetShiftRoundPixels(round);
        for (int32 at = 1; at <= int32(reports); ++at) {
            SCOPED_TRACE(at);
            const Outcome plain = Recorded(c, DrawPath::PlainRand, at);
            for (int32 threads : {1, 4}) {
                SCOPED_TRACE(threads);
                const Outcome own = Own(c, threads, at);
                EXPECT_EQ(own.status, plain.status);
                EXPECT_EQ(own.pixels, plain.pixels);
                EXPECT_EQ(own.percentages, plain.percentages);
                EXPECT_EQ(own.next, plain.next);
            }
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// A failure part way (no address for a row) leaves rand() where the plain
// way leaves it too.
TEST_F(FastDraws, FailurePartWayLeavesRandWhereThePlainWayDoes)
{
    const Case c{19, 13, B_RGB32, 20, 10, 1, 2, std::nullopt, 21};
    for (int32 failAt : {3, 20, 40}) {
        SCOPED_TRACE(failAt);
        std::vector<int> next[2];
        std::vector<uint8> pixels[2];
        for (int path = 0; path < 2; ++path) {
            RecordingAccessor accessor(c.width, c.height, c.space);
            accessor.FailAccessAt(failAt);
            SetDrawPath(path == 0 ? DrawPath::PlainRand : DrawPath::Automatic);
            Outcome out;
            RunOn(c, &accessor, 0, 0, &out);
            SetDrawPath(DrawPath::Automatic);
            EXPECT_EQ(out.status, B_ERROR);
            next[path] = out.next;
            pixels[path] = accessor.Pixels();
        }
        EXPECT_EQ(next[0], next[1]);
        EXPECT_EQ(pixels[0], pixels[1]);
    }
}

// The accessor is left as its per-line calls leave it: a reporting accessor
// made from it afterwards reports the last line written.
TEST_F(FastDraws, OwnAccessorEndsInThePerLineState)
{
    struct Notice {
        BRect rect;
        bool sent;
    };
    const auto lastNotice = [](BBitmapAccessor& accessor) {
        auto* notices = new RecordingInvoker;
        accessor.SetInvokers(nullptr, notices);
        int32 stride = 0;
        accessor.AccessBits(BRect(0, 0, 0, 0), &stride);
        Notice n{BRect(), !notices->sent.empty()};
        if (n.sent)
            notices->sent.back().FindRect("rect", &n.rect);
        return n;
    };
    const Case c{30, 20, B_RGB32, 20, 10, 1, 1, BRect(2, 3, 25, 17), 5};
    for (int32 threads : {0, 4}) {
        BBitmap bitmap(BRect(0, 0, 29, 19), B_RGB32);
        BBitmapAccessor accessor(&bitmap, nullptr);
        accessor.SetDispose(false);
        Outcome out;
        RunOn(c, &accessor, threads, 0, &out);
        const Notice n = lastNotice(accessor);
        EXPECT_TRUE(n.sent);
        EXPECT_EQ(RectText(n.rect), "25 3 25 17");
    }
}

// A state of type 0 (initstate with a small buffer) is not the model's: the
// run draws from rand() itself and stays exact.
TEST_F(FastDraws, TypeZeroStateFallsBackToRand)
{
    static char small[8];
    char* previous = initstate(1, small, sizeof small);
    RandState state;
    EXPECT_FALSE(TakeRandState(&state));
    const Case c{37, 23, B_RGB32, 20, 10, 1, 2, std::nullopt, 31};
    const Outcome plain = Recorded(c, DrawPath::PlainRand);
    const Outcome automatic = Recorded(c, DrawPath::Automatic);
    const Outcome own = Own(c, 8);
    setstate(previous);
    EXPECT_EQ(automatic.pixels, plain.pixels);
    EXPECT_EQ(automatic.next, plain.next);
    EXPECT_EQ(own.pixels, plain.pixels);
    EXPECT_EQ(own.next, plain.next);
    EXPECT_TRUE(TakeRandState(&state));
}

// With a rand() interposed by a preloaded library the check at load fails
// and every run uses that rand(), exactly as the plain way does. Run in a
// child process that has the library preloaded.
TEST_F(FastDraws, InterposedRandFallsBackToIt)
{
    if (std::getenv("NUBREL_INTERPOSED_CHILD")) {
        EXPECT_FALSE(RandModelVerified());
        const Case c{37, 23, B_RGB24, 20, 10, 1, 2, std::nullopt, 41};
        const Outcome plain = Recorded(c, DrawPath::PlainRand);
        const Outcome automatic = Recorded(c, DrawPath::Automatic);
        const Outcome own = Own(c, 8);
        EXPECT_EQ(automatic.pixels, plain.pixels);
        EXPECT_EQ(automatic.next, plain.next);
        EXPECT_EQ(own.pixels, plain.pixels);
        EXPECT_EQ(own.next, plain.next);
        // The interposed generator's own sequence.
        std::srand(5);
        EXPECT_EQ(std::rand(), int((5u * 1664525u + 1013904223u) >> 1));
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("NUBREL_INTERPOSED_CHILD", "1", 1);
        setenv("LD_PRELOAD", NUBREL_RAND_PRELOAD, 1);
        // Under AddressSanitizer the preloaded library comes before its
        // runtime, which it refuses unless told the order is intended.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        execl("/proc/self/exe", "effect_fast_test", "--gtest_filter=FastDraws.InterposedRandFallsBackToIt",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The model itself: long runs, jumps and the state given back.
TEST_F(FastDraws, StreamJumpAndStateFollowRand)
{
    for (uint64 steps : {uint64(0), uint64(1), uint64(30), uint64(31), uint64(5000), uint64(3000000)}) {
        SCOPED_TRACE(steps);
        std::srand(unsigned(steps) + 3);
        RandState start;
        ASSERT_TRUE(TakeRandState(&start));
        RandStream stream(start);
        stream.Skip(steps / 2);
        for (uint64 i = steps / 2; i < steps; ++i)
            stream.NextWord();
        const RandState jumped = AdvanceRandState(start, steps);
        const RandState walked = stream.State();
        EXPECT_EQ(std::vector<uint32_t>(jumped.words, jumped.words + 31),
                  std::vector<uint32_t>(walked.words, walked.words + 31));
        EXPECT_EQ(jumped.rear, walked.rear);
        PutRandState(jumped);
        std::vector<int> given;
        for (int i = 0; i < 200; ++i)
            given.push_back(std::rand());
        std::srand(unsigned(steps) + 3);
        for (uint64 i = 0; i < steps; ++i)
            std::rand();
        std::vector<int> expected;
        for (int i = 0; i < 200; ++i)
            expected.push_back(std::rand());
        EXPECT_EQ(given, expected);
    }
}

} // namespace
