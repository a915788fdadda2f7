// Tooltips, the wheel, dropped files, size limits, moves and scroll bars.

#include <app/AppDefs.h>
#include <interface/Button.h>
#include <interface/ScrollBar.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/InterfaceTestSupport.h"

namespace {

// A window that keeps the drops and moves it is told about.
class RecordingWindow : public BWindow {
public:
    // The rectangle is inclusive, so the window is 300 by 200 pixels; the pixel scans and the edge
    // checks in the tests count on that size.
    RecordingWindow()
        : BWindow(BRect(0, 0, 299, 199), "extras", B_TITLED_WINDOW, B_OFFSCREEN_WINDOW)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        // The paths arrive as one repeated field, so the index runs up until FindString fails.
        // Everything else must go on to BWindow, which would otherwise never see it.
        if (message->what == B_SIMPLE_DATA) {
            // This runs in the window's thread while the test reads the list from its own, so both
            // take this mutex.
            std::lock_guard<std::mutex> guard(lock);
            const char* path = nullptr;
            for (int32 i = 0; message->FindString("path", i, &path) == B_OK; i++)
                dropped.push_back(path);
            return;
        }
        BWindow::MessageReceived(message);
    }
    // Runs in the window's thread; the test reads the point back through Locked.
    void FrameMoved(BPoint where) override { moved = where; }

    std::mutex lock;
    std::vector<std::string> dropped;
    // Starts at a point no test moves to, so a hook that never ran can't look like a move.
    BPoint moved{-1, -1};
};

// A view that counts the wheel turns that reach it.
class WheelView : public BView {
public:
    explicit WheelView(BRect frame) : BView(frame, "wheel", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MessageReceived(BMessage* message) override
    {
        if (message->what == B_MOUSE_WHEEL_CHANGED) {
            // Adds up rather than overwrites, so one number tells which turns arrived: 2 and then
            // -1 leave 1. The point beside it is that of the last turn only.
            turned += message->GetFloat("be:wheel_delta_y", 0);
            message->FindPoint("where", &where);
            return;
        }
        BView::MessageReceived(message);
    }
    float turned = 0;
    BPoint where;
};

// Gives each test a fresh offscreen window that is already shown, so its thread is running before
// the test body starts to inject events.
struct ExtrasFixture : ::testing::Test {
    std::unique_ptr<RecordingWindow> window = std::make_unique<RecordingWindow>();
    void SetUp() override { window->Show(); }
    // Goes round twice: a message that a handler posts during the first round lands behind it in
    // the queue, and the second round waits for that one as well.
    void Sync()
    {
        window->Sync();
        window->Sync();
    }
    // Reads or changes window state from the test's thread while the window's own thread is held
    // off, and hands back what the function returns.
    template <typename F>
    auto Locked(F f)
    {
        return WhileLocked(window.get(), f);
    }
};

// Walks one window through the life of a tooltip: it appears after a rest, survives small moves,
// goes on a click, a key or leaving the view, and follows changes of its text. The steps share
// state, so their order matters.
TEST_F(ExtrasFixture, ToolTipShowsAfterTheRestAndHides)
{
    auto* button = new BButton(BRect(10, 10, 109, 34), "open", "Open", new BMessage(B_FOURCC('o', 'p', 'e', 'n')));
    button->SetToolTip("Open a picture");
    auto* box = new BView(BRect(150, 10, 289, 99), "box", B_FOLLOW_NONE, B_WILL_DRAW);
    box->SetToolTip("The settings");
    // This frame is in the box's coordinates. In the window it covers 160 to 209 across and 20 to
    // 49 down, so the pointer at (170, 30) is over this view and not directly over the box.
    auto* inner = new BView(BRect(10, 10, 59, 39), "inner", B_FOLLOW_NONE, B_WILL_DRAW);
    box->AddChild(inner);
    auto* plain = new BView(BRect(10, 120, 109, 160), "plain", B_FOLLOW_NONE, B_WILL_DRAW);
    window->AddChild(button);
    window->AddChild(box);
    window->AddChild(plain);

    window->InjectMouseMoved(BPoint(40, 20));
    Sync();
    // Sync has already handled the move, so null here means that the text is waiting for the
    // pointer to rest, not that the move is still queued.
    EXPECT_EQ(window->ShownToolTip(), nullptr) << "not at once";
    ASSERT_TRUE(WaitFor([&] { return window->ShownToolTip() != nullptr; }, 5000000));
    EXPECT_STREQ(window->ShownToolTip(), "Open a picture");
    // The box is drawn below the pointer, and the pointer still reaches the
    // button through it.
    std::unique_ptr<BBitmap> frame(window->CopyFrame());
    // Counts pixels of the tooltip's background colour in a 100 by 20 patch just below the button,
    // which ends at row 34. More than 300 of the 2000 is enough, so the check does not hang on the
    // exact place or the shape of the letters.
    int pale = 0;
    for (int32 y = 40; y < 60; y++)
        for (int32 x = 40; x < 140; x++)
            pale += PixelOf(frame.get(), x, y) == make_color(255, 252, 214);
    EXPECT_GT(pale, 300);
    // Still inside the button, five pixels across and two down from where the pointer rested.
    window->InjectMouseMoved(BPoint(45, 22));
    Sync();
    EXPECT_STREQ(window->ShownToolTip(), "Open a picture") << "small moves on the view keep it";

    window->InjectMouseDown(BPoint(45, 22));
    window->InjectMouseUp(BPoint(45, 22));
    Sync();
    EXPECT_EQ(window->ShownToolTip(), nullptr) << "a click hides it";

    // A child without a text of its own shows its parent's.
    window->InjectMouseMoved(BPoint(170, 30));
    ASSERT_TRUE(WaitFor([&] { return window->ShownToolTip() != nullptr; }, 5000000));
    EXPECT_STREQ(window->ShownToolTip(), "The settings");
    window->InjectMouseMoved(BPoint(50, 140));
    Sync();
    EXPECT_EQ(window->ShownToolTip(), nullptr) << "off the view, gone";
    // Nothing can be waited for when the right result is that nothing appears, so the test sleeps
    // for 0.7 seconds to give a wrong tooltip time to show.
    snooze(700000);
    Sync();
    EXPECT_EQ(window->ShownToolTip(), nullptr) << "a view without a text shows none";

    // Coming back from the plain view starts a new rest over the button, which the key press below
    // then needs to interrupt.
    window->InjectMouseMoved(BPoint(40, 20));
    ASSERT_TRUE(WaitFor([&] { return window->ShownToolTip() != nullptr; }, 5000000));
    window->InjectKeyDown("x");
    Sync();
    EXPECT_EQ(window->ShownToolTip(), nullptr) << "a key hides it";

    // A text changed while it shows: the box says the new one, never the
    // old; no text: the box goes.
    window->InjectMouseMoved(BPoint(40, 20));
    ASSERT_TRUE(WaitFor([&] { return window->ShownToolTip() != nullptr; }, 5000000));
    // The button belongs to a running window, so its text is changed only with the window locked.
    window->Lock();
    button->SetToolTip("Open another picture");
    window->Unlock();
    ASSERT_TRUE(WaitFor([&] { return window->ShownToolTip() && std::string(window->ShownToolTip()) ==
                                                                    "Open another picture"; },
                        5000000));
    window->Lock();
    button->SetToolTip(nullptr);
    window->Unlock();
    EXPECT_TRUE(WaitFor([&] { return window->ShownToolTip() == nullptr; }, 5000000));
}

// Checks the drawn box by its pixels, because the text the window reports stays whole however it
// is broken into lines.
TEST_F(ExtrasFixture, AToolTipWiderThanTheWindowBreaksIntoLinesThatFit)
{
    auto* status = new BView(BRect(0, 150, 299, 169), "status", B_FOLLOW_NONE, B_WILL_DRAW);
    const char* text = "Stored settings past the sliders' ends: depth 100 (the slider shows 50); runs use the stored "
                       "values until you change them";
    status->SetToolTip(text);
    window->AddChild(status);
    window->InjectMouseMoved(BPoint(100, 160));
    ASSERT_TRUE(WaitFor([&] { return window->ShownToolTip() != nullptr; }, 5000000));
    EXPECT_STREQ(window->ShownToolTip(), text);
    // The box is pale inside a border: it must close on both sides within
    // the window, and be several lines tall.
    std::unique_ptr<BBitmap> frame(window->CopyFrame());
    const rgb_color pale = make_color(255, 252, 214);
    // Starting values that any find replaces: -1 for top means nothing found yet, and left begins
    // one past the last column.
    int32 top = -1, bottom = -1, left = 300, right = -1;
    for (int32 y = 0; y < 200; y++)
        for (int32 x = 0; x < 300; x++)
            if (PixelOf(frame.get(), x, y) == pale) {
                // Rows are scanned downwards, so the first find fixes the top and the latest one
                // is the bottom.
                top = top < 0 ? y : top;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Has to stop the test here: with no pale pixel left stays 300 and right stays -1, and both
    // edge checks below would pass.
    ASSERT_GE(top, 0);
    // Columns 0 and 299 are the window's edges. Pale pixels there would leave no room for the
    // border.
    EXPECT_GT(left, 0);
    EXPECT_LT(right, 299);
    EXPECT_GT(bottom - top, 40) << "three lines or more";
}

// Sends four turns to different places and then looks at the totals, so a turn delivered to the
// wrong view shows up as a wrong sum.
TEST_F(ExtrasFixture, WheelGoesToTheViewUnderThePointerOrItsAncestors)
{
    auto* outer = new WheelView(BRect(10, 10, 149, 149));
    auto* child = new BView(BRect(10, 10, 59, 59), "child", B_FOLLOW_NONE, B_WILL_DRAW);
    outer->AddChild(child);
    auto* bar = new BScrollBar(BRect(200, 10, 213, 189), "bar", nullptr, 0, 100, B_VERTICAL);
    window->AddChild(outer);
    window->AddChild(bar);
    // The child covers 20 to 69 in the window and does not handle the wheel itself, so the turn
    // climbs to its parent.
    window->InjectWheel(BPoint(30, 30), 0, 2);   // over the child: passed up
    window->InjectWheel(BPoint(120, 120), 0, -1);
    window->InjectWheel(BPoint(205, 100), 0, 1);  // the scroll bar: three steps a notch
    window->InjectWheel(BPoint(250, 100), 0, 5);  // nothing there that scrolls
    Sync();
    // 2 from over the child and -1 from the view itself make 1; the turns of 1 and 5 made
    // elsewhere must not be in it.
    EXPECT_EQ(Locked([&] { return outer->turned; }), 1.0f);
    // In the view's own coordinates the same point would be (110, 110), as the view starts at (10,
    // 10).
    EXPECT_EQ(Locked([&] { return outer->where; }), BPoint(120, 120)) << "window coordinates";
    EXPECT_EQ(Locked([&] { return bar->Value(); }), 3.0f);
}

TEST_F(ExtrasFixture, DroppedFilesReachTheWindow)
{
    const char* paths[] = {"/tmp/a picture.png", "/tmp/second.jpg"};
    ASSERT_EQ(window->InjectDrop(paths, 2), B_OK);
    // A drop of no files is refused and must add nothing to the list compared below.
    EXPECT_EQ(window->InjectDrop(paths, 0), B_BAD_VALUE);
    Sync();
    std::lock_guard<std::mutex> guard(window->lock);
    EXPECT_EQ(window->dropped, (std::vector<std::string>{"/tmp/a picture.png", "/tmp/second.jpg"}));
}

TEST_F(ExtrasFixture, SizeLimitsAndMoves)
{
    // Limits are in the terms of Bounds, one less than the pixel count: a minimum of 249 is 250
    // pixels wide.
    window->SetSizeLimits(249, 1000, 149, 1000);
    // Takes pixel counts, unlike the limits: 400 by 300 further down gives bounds of 399 by 299,
    // while 100 by 60 is held at the minimum.
    window->InjectResize(100, 60);
    Sync();
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 249, 149)) << "not below the minimum";
    window->InjectResize(400, 300);
    Sync();
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 399, 299));
    // The width of 399 is now too small and grows to 449; the height of 299 already meets its
    // minimum and stays. No Sync follows, so the change must be in place when the call returns.
    window->SetSizeLimits(449, 1000, 149, 1000);
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 449, 299)) << "a larger minimum grows the window";
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 449);
    EXPECT_EQ(maxH, 1000);

    window->MoveTo(BPoint(60, 40));
    EXPECT_EQ(window->Frame().LeftTop(), BPoint(60, 40));
    // The window manager moved it: the frame follows, FrameMoved hears of it.
    BMessage moved(B_WINDOW_MOVED);
    moved.AddPoint("where", BPoint(84, 64));
    window->PostMessage(&moved);
    Sync();
    EXPECT_EQ(window->Frame().LeftTop(), BPoint(84, 64));
    EXPECT_EQ(Locked([&] { return window->moved; }), BPoint(84, 64));
}

// A bar asks for a redraw when what it shows changes, not when it is told
// the same range, value or proportion again.
TEST_F(ExtrasFixture, ScrollBarRedrawsOnlyWhatChanged)
{
    auto* bar = new BScrollBar(BRect(10, 10, 209, 23), "bar", nullptr, 0, 100, B_HORIZONTAL);
    window->AddChild(bar);
    Locked([&] {
        bar->SetValue(40);
        bar->SetProportion(0.5f);
        return 0;
    });
    // Lets the redraw caused by the setup finish, so that no update is pending when the first case
    // starts.
    Sync();
    struct Case {
        const char* name;
        std::function<void()> change;
        bool redraws;
    };
    // The cases run in order and build on each other. The range of 50 to 200 moves the value only
    // because it still stands at 40, and that leaves the 50 checked at the end.
    const Case cases[] = {
        {"the same range", [&] { bar->SetRange(0, 100); }, false},
        {"the same proportion", [&] { bar->SetProportion(0.5f); }, false},
        {"the same value", [&] { bar->SetValue(40); }, false},
        {"another range", [&] { bar->SetRange(0, 200); }, true},
        {"a range that moves the value", [&] { bar->SetRange(50, 200); }, true},
        {"another proportion", [&] { bar->SetProportion(0.25f); }, true},
    };
    for (const Case& c : cases) {
        // The change and the question share one lock; otherwise the window's thread could draw in
        // between and clear the pending update.
        const bool due = Locked([&] {
            c.change();
            return window->NeedsUpdate();
        });
        EXPECT_EQ(due, c.redraws) << c.name;
        // Draws what the case asked for, or the next case would see this one's update.
        Sync();
    }
    EXPECT_EQ(Locked([&] { return bar->Value(); }), 50.0f);
}

TEST_F(ExtrasFixture, ScrollBarArrowsTrackAndThumb)
{
    RecordingHandler target;
    window->AddHandler(&target);
    auto* bar = new BScrollBar(BRect(10, 10, 209, 23), "bar", new BMessage(B_FOURCC('s', 'c', 'r', 'l')), 0, 100, B_HORIZONTAL);
    window->AddChild(bar);
    Locked([&] {
        // The target has already been added to the window, so the bar's messages are handled
        // there. The steps set below are 1 for an arrow and 20 for a page.
        bar->SetTarget(&target);
        bar->SetProportion(0.25f);
        bar->SetSteps(1, 20);
        return 0;
    });
    // Turns a position along the bar into window coordinates: the bar starts at 10, and row 16
    // lies within its height.
    auto at = [&](float x) { return BPoint(10 + x, 16); };
    struct Case {
        const char* name;
        float x;  // in the bar
        float expected;
    };
    // The bar: arrows of 14 pixels at each end, the thumb a quarter of the
    // 172-pixel track.
    const Case cases[] = {
        {"right arrow", 195, 1},
        {"right arrow again", 195, 2},
        {"track after the thumb: a page", 150, 22},
        {"left arrow", 4, 21},
        {"track before the thumb: a page", 15, 1},
        {"left arrow at the start", 4, 0},
        {"left arrow stays at the minimum", 4, 0},
    };
    // Each click starts from the value the last one left: 0, 1, 2, 22, 21, 1, 0, 0. The Sync after
    // it keeps the clicks from being judged together.
    for (const Case& c : cases) {
        window->InjectClick(at(c.x));
        Sync();
        EXPECT_EQ(Locked([&] { return bar->Value(); }), c.expected) << c.name;
    }
    // Seven clicks, but the last finds the value at 0 already and sends nothing.
    EXPECT_EQ(target.Count(), 6u) << "every change, and nothing when the value stays";
    EXPECT_EQ(target.At(0).GetFloat("value", -1), 1.0f);

    // Dragging the thumb to the far end: the maximum.
    BRect thumb = Locked([&] { return bar->ThumbFrame(); });
    // ThumbFrame is in the bar's coordinates, and five pixels in from its left edge is a grip on
    // the thumb rather than the track.
    window->InjectMouseDown(at(thumb.left + 5));
    window->InjectMouseMoved(at(150));
    // Far past the bar and the window, so the drag has to keep following the pointer outside and
    // stop at the maximum.
    window->InjectMouseMoved(at(400));
    window->InjectMouseUp(at(400));
    Sync();
    EXPECT_EQ(Locked([&] { return bar->Value(); }), 100.0f);
    // Escape during a drag of the thumb: where it was, and the release
    // after it does nothing.
    thumb = Locked([&] { return bar->ThumbFrame(); });
    // The frame was read again because the first drag left the thumb at the far end; the old
    // position would now hit the track.
    window->InjectMouseDown(at(thumb.left + 5));
    window->InjectMouseMoved(at(40));
    window->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
    window->InjectMouseMoved(at(60));
    window->InjectMouseUp(at(60));
    Sync();
    EXPECT_EQ(Locked([&] { return bar->Value(); }), 100.0f);
    EXPECT_EQ(target.At(target.Count() - 1).GetFloat("value", -1), 100.0f) << "the target hears of the value put back";

    // From code: clamped, and nothing sent.
    size_t sent = target.Count();
    Locked([&] {
        bar->SetValue(-5);
        return 0;
    });
    EXPECT_EQ(Locked([&] { return bar->Value(); }), 0.0f);
    Locked([&] {
        // The maximum lies below the minimum, which leaves the bar no room to move.
        bar->SetRange(0, -10);
        return 0;
    });
    window->InjectClick(at(195));
    Sync();
    EXPECT_EQ(Locked([&] { return bar->Value(); }), 0.0f) << "an empty range does not move";
    EXPECT_EQ(target.Count(), sent);
    // The handler lives on this test's stack and dies before the fixture's window does, so it must
    // leave the window first.
    window->Lock();
    window->RemoveHandler(&target);
    window->Unlock();
}

}  // namespace
