// The run globals taken from the extension message, the progress calls and
// the cancellation latch, with what they print on standard output.

#include "BBitmapAccessor.h"
#include "GIMPGlue.h"
#include "glue_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using glue_test::Describe;
using glue_test::RecordingInvoker;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs are started through gimp_init_glue with a message, without one, or with entries left out,
// and the globals are then read back. The fixture supplies a recording progress invoker, a cancel
// queue and two accessors, and StartRun gives a test a run that uses them. The progress calls look
// for a cancel request in the queue or send messages that the invoker keeps, so a test compares
// return values, sent messages, queue and captured output. The state belongs to the process:
// colours and the latch outlive a shutdown, so the fixture sets the colours before each test.
constexpr type_code kRGBC = 0x52474243;
constexpr uint32 kProgressWhat = B_FOURCC('P', 'R', 'O', 'G');

// Formats the pointer with %p as well, so the expected text follows the platform's own way of
// printing addresses, null included.
std::string QueueLine(const void* queue)
{
    char line[64];
    std::snprintf(line, sizeof line, "CancelQueue: %p\n", queue);
    return line;
}

// Type and size can be set apart from the colour to make malformed entries. The size must not
// exceed 6, the length of the array that AddData reads from.
void AddColor(BMessage* message, const char* name, rgb_color color, type_code type = kRGBC, ssize_t size = 4)
{
    // The two trailing 9s lie past the colour, so a six-byte entry shows whether just its first
    // four bytes are used.
    const uint8 bytes[6] = {color.red, color.green, color.blue, color.alpha, 9, 9};
    message->AddData(name, type, bytes, size);
}

// Runs first (and CTest gives each test a process of its own).
TEST(RunGlobalsAtLoad, Values)
{
    // These values hold only until a run is started in the process, because a shutdown does not
    // put SelBounds, the colours or WasCancelled back.
    EXPECT_EQ(Describe(SelBounds), "-1,-1,0,0");
    EXPECT_EQ(SrcBitmap, nullptr);
    EXPECT_EQ(DestBitmap, nullptr);
    EXPECT_EQ(ProgressInvoker, nullptr);
    EXPECT_EQ(CancelQueue, nullptr);
    EXPECT_FALSE(WasCancelled);
    EXPECT_EQ(fore, (rgb_color{0, 0, 0, 255}));
    EXPECT_EQ(back, (rgb_color{255, 255, 255, 255}));
}

class RunGlobals : public testing::Test {
protected:
    void SetUp() override
    {
        // The invoker takes ownership of this message. The token is there so that tests can tell a
        // copy of it from a message built from nothing.
        auto* model = new BMessage(kProgressWhat);
        model->AddInt32("token", 5);
        progress = new RecordingInvoker(model);
        // Eight different values, so that a swapped channel or a colour left unset by a run shows
        // up.
        fore = rgb_color{1, 2, 3, 4};
        back = rgb_color{5, 6, 7, 8};
    }
    void TearDown() override
    {
        // The shutdown clears ProgressInvoker first, so that no global still points at the invoker
        // when it is deleted.
        gimp_shutdown_glue();
        delete progress;
    }

    // A message naming the progress invoker and the cancel queue.
    BMessage FullMessage()
    {
        // The message carries bare addresses of fixture members, which therefore have to outlive
        // the run. It has no colour entries, so fore and back keep what SetUp gave them.
        BMessage message(B_FOURCC('E', 'X', 'T', 'N'));
        message.AddRect("selection_rect", BRect(10, 20, 30, 40));
        message.AddPointer("progress_invoker", progress);
        message.AddPointer("cancel_queue", &queue);
        return message;
    }

    // Starts a run with the full message, swallowing its printed line.
    void StartRun()
    {
        BMessage message = FullMessage();
        // Google Test allows one capture of standard output at a time, so StartRun must not be
        // called while a test has its own capture open.
        CaptureStdout();
        gimp_init_glue(&source, nullptr, &message);
        GetCapturedStdout();
    }

    // BRect edges are inclusive, so this is 100 x 50 pixels. Its bounds differ from the selection
    // in FullMessage, which shows where SelBounds came from.
    BBitmapAccessor source{new BBitmap(BRect(0, 0, 99, 49), B_RGB32), nullptr};
    BBitmapAccessor destination{new BBitmap(BRect(0, 0, 9, 9), B_RGB32), nullptr};
    // The queue owns the messages added to it and deletes those still there when the fixture goes.
    BMessageQueue queue;
    RecordingInvoker* progress = nullptr;
};

TEST_F(RunGlobals, MessageFillsTheGlobals)
{
    BMessage message = FullMessage();
    AddColor(&message, "foreground_color", rgb_color{200, 100, 50, 25});
    AddColor(&message, "background_color", rgb_color{9, 8, 7, 6});
    CaptureStdout();
    gimp_init_glue(&source, &destination, &message);
    EXPECT_EQ(GetCapturedStdout(), QueueLine(&queue));
    EXPECT_EQ(Describe(SelBounds), "10,20,30,40");  // whatever the source's bounds
    EXPECT_EQ(ProgressInvoker, progress);
    EXPECT_EQ(CancelQueue, &queue);
    EXPECT_EQ(SrcBitmap, &source);
    EXPECT_EQ(DestBitmap, &destination);
    EXPECT_FALSE(WasCancelled);
    EXPECT_EQ(fore, (rgb_color{200, 100, 50, 25}));
    EXPECT_EQ(back, (rgb_color{9, 8, 7, 6}));
}

TEST_F(RunGlobals, NoMessageResetsTheRunButKeepsTheColours)
{
    StartRun();
    queue.AddMessage(new BMessage(kCancelRequest));
    // Sets the latch, so that the next start has a cancelled run to reset.
    EXPECT_FALSE(gimp_do_progress(1, 2));
    CaptureStdout();
    gimp_init_glue(&source, nullptr, nullptr);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(Describe(SelBounds), "0,0,99,49");
    EXPECT_EQ(ProgressInvoker, nullptr);
    EXPECT_EQ(CancelQueue, nullptr);
    EXPECT_FALSE(WasCancelled);
    EXPECT_EQ(DestBitmap, nullptr);
    EXPECT_EQ(fore, (rgb_color{1, 2, 3, 4}));
    EXPECT_EQ(back, (rgb_color{5, 6, 7, 8}));
}

TEST_F(RunGlobals, MessageWithoutQueueAfterARunWithOne)
{
    StartRun();
    BMessage message;
    message.AddPointer("progress_invoker", progress);
    CaptureStdout();
    gimp_init_glue(&source, nullptr, &message);
    // The line depends on there being a message, not on there being a queue: a missing entry
    // prints as a null pointer and clears the one from the earlier run.
    EXPECT_EQ(GetCapturedStdout(), QueueLine(nullptr));
    EXPECT_EQ(CancelQueue, nullptr);
    EXPECT_EQ(Describe(SelBounds), "0,0,99,49");  // no "selection_rect"
}

TEST_F(RunGlobals, ColourEntries)
{
    struct Case {
        const char* name;
        type_code type;
        ssize_t size;
        bool taken;
    };
    const Case cases[] = {
        {"four bytes", kRGBC, 4, true},
        {"longer: its first four bytes", kRGBC, 6, true},
        {"another type code", B_RAW_TYPE, 4, false},
        {"shorter than a colour: ignored, not read past", kRGBC, 3, false},
    };
    for (const Case& c : cases) {
        // Set again on each pass, since an accepted entry would otherwise leave 40, 50, 60, 70
        // behind for the cases that expect no change.
        fore = rgb_color{1, 2, 3, 4};
        BMessage message;
        AddColor(&message, "foreground_color", rgb_color{40, 50, 60, 70}, c.type, c.size);
        CaptureStdout();
        gimp_init_glue(&source, nullptr, &message);
        GetCapturedStdout();
        EXPECT_EQ(fore, (c.taken ? rgb_color{40, 50, 60, 70} : rgb_color{1, 2, 3, 4})) << c.name;
        EXPECT_EQ(back, (rgb_color{5, 6, 7, 8})) << c.name;
    }
}

TEST_F(RunGlobals, CancelSeenByUpdateStaysInTheQueue)
{
    StartRun();
    queue.AddMessage(new BMessage(B_FOURCC('O', 'T', 'H', 'R')));
    // Has no model message of its own, so the update has to hand Invoke a message; the double
    // would otherwise dereference null.
    RecordingInvoker fractions;
    EXPECT_TRUE(gimp_progress_update(&fractions, 0.1f));  // another what code: no effect
    queue.AddMessage(new BMessage(kCancelRequest));

    CaptureStdout();
    EXPECT_FALSE(gimp_progress_update(&fractions, 0.2f));
    EXPECT_EQ(GetCapturedStdout(), "Plugin cancelled\n");
    EXPECT_TRUE(WasCancelled);
    // The request was found behind another message, and the update looked at it without taking it
    // out.
    EXPECT_EQ(queue.CountMessages(), 2);

    // Latched: neither call looks again, prints or sends.
    CaptureStdout();
    EXPECT_FALSE(gimp_progress_update(&fractions, 0.3f));
    EXPECT_FALSE(gimp_do_progress(1, 2));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(queue.CountMessages(), 2);
    // The one message is from the update at 0.1, before the request was queued.
    EXPECT_EQ(fractions.sent.size(), 1u);
    EXPECT_TRUE(progress->sent.empty());

    // A label still goes out.
    gimp_progress_init("Applying repetitions");
    ASSERT_EQ(progress->sent.size(), 1u);
    EXPECT_STREQ(progress->sent[0].GetString("label", ""), "Applying repetitions");

    // The next run starts afresh.
    queue.MakeEmpty();
    // The queue had to be emptied first: the update left the request in it, and the new run's
    // first update would find it again.
    StartRun();
    EXPECT_TRUE(gimp_progress_update(&fractions, 0.4f));
}

TEST_F(RunGlobals, CancelSeenByDoProgressLeavesTheQueue)
{
    StartRun();
    queue.AddMessage(new BMessage(B_FOURCC('O', 'T', 'H', 'R')));
    queue.AddMessage(new BMessage(kCancelRequest));
    CaptureStdout();
    // Unlike an update, this call removes the request it finds. The latch then answers the two
    // calls that follow, which is why the line is printed once for three refusals.
    EXPECT_FALSE(gimp_do_progress(1, 4));
    EXPECT_FALSE(gimp_do_progress(2, 4));
    EXPECT_FALSE(gimp_progress_update(progress, 0.5f));
    EXPECT_EQ(GetCapturedStdout(), "Plugin cancelled\n");
    ASSERT_EQ(queue.CountMessages(), 1);
    // The cast selects the overload that takes an index rather than the one that takes a what
    // code.
    EXPECT_EQ(queue.FindMessage(int32(0))->what, B_FOURCC('O', 'T', 'H', 'R'));
    EXPECT_TRUE(progress->sent.empty());
}

TEST_F(RunGlobals, UpdateSendsThroughTheInvokerItIsGiven)
{
    StartRun();
    auto* model = new BMessage(B_FOURCC('O', 'W', 'N', ' '));
    RecordingInvoker given(model);
    // 0.625 is exact in binary, so the value read back can be compared with ==.
    EXPECT_TRUE(gimp_progress_update(&given, 0.625f));
    EXPECT_TRUE(gimp_progress_update(nullptr, 0.75f));  // nothing to send through
    ASSERT_EQ(given.sent.size(), 1u);
    EXPECT_EQ(given.sent[0].what, B_FOURCC('O', 'W', 'N', ' '));
    EXPECT_EQ(given.sent[0].GetFloat("percentage", -1), 0.625f);
    EXPECT_TRUE(progress->sent.empty());
    // The percentage went into a copy; the model that later messages start from stays as it was.
    EXPECT_FALSE(given.Message()->HasFloat("percentage"));
}

TEST_F(RunGlobals, DoProgressFractions)
{
    StartRun();
    EXPECT_TRUE(gimp_do_progress(1, 4));
    // The division is done in floating point with no check for a zero maximum: 1/0 gives infinity
    // and 0/0 gives NaN, and both are sent.
    EXPECT_TRUE(gimp_do_progress(1, 0));
    EXPECT_TRUE(gimp_do_progress(0, 0));
    ASSERT_EQ(progress->sent.size(), 3u);
    for (const BMessage& m : progress->sent) {
        EXPECT_EQ(m.what, kProgressWhat);
        EXPECT_EQ(m.GetInt32("token", 0), 5);  // a copy of the host's message
    }
    EXPECT_EQ(progress->sent[0].GetFloat("percentage", -1), 0.25f);
    EXPECT_TRUE(std::isinf(progress->sent[1].GetFloat("percentage", 0)));
    EXPECT_TRUE(std::isnan(progress->sent[2].GetFloat("percentage", 0)));

    gimp_init_glue(&source, nullptr, nullptr);  // no progress invoker now
    // With no invoker there is nothing to send, but the answer still means "go on", so the count
    // below stays at three.
    EXPECT_TRUE(gimp_do_progress(3, 4));
    gimp_progress_init("Generating nubrel");
    EXPECT_EQ(progress->sent.size(), 3u);
}

TEST_F(RunGlobals, LabelIsACopyOfTheHostsMessage)
{
    StartRun();
    gimp_progress_init("Generating nubrel");
    ASSERT_EQ(progress->sent.size(), 1u);
    EXPECT_EQ(progress->sent[0].what, kProgressWhat);
    EXPECT_EQ(progress->sent[0].GetInt32("token", 0), 5);
    EXPECT_STREQ(progress->sent[0].GetString("label", ""), "Generating nubrel");
    EXPECT_FALSE(progress->Message()->HasString("label"));
}

TEST_F(RunGlobals, ShutdownForgetsThePointersOnly)
{
    StartRun();
    queue.AddMessage(new BMessage(kCancelRequest));
    CaptureStdout();
    // Needs no invoker to see the request, so this sets the latch without sending anything.
    gimp_progress_update(nullptr, 0);
    GetCapturedStdout();
    gimp_shutdown_glue();
    EXPECT_EQ(ProgressInvoker, nullptr);
    EXPECT_EQ(CancelQueue, nullptr);
    EXPECT_EQ(SrcBitmap, nullptr);
    EXPECT_EQ(DestBitmap, nullptr);
    // The latch stays set until the next gimp_init_glue, so the outcome can still be read after
    // the shutdown.
    EXPECT_TRUE(WasCancelled);
    EXPECT_EQ(Describe(SelBounds), "10,20,30,40");
    EXPECT_EQ(fore, (rgb_color{1, 2, 3, 4}));
}

} // namespace
