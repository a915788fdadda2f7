/*
 * Checks a slider without a window, then one driven by injected mouse and key events, and last the
 * value arithmetic on its own. In the driven tests the input reaches the slider in the window's
 * thread, a subclass notes what is asked of the virtual SetValue, and a recording handler collects
 * the messages sent. Each of those tests injects first, calls Frame() so that the input has been
 * handled, and then looks at the results. Once the window is shown, direct changes to the slider
 * are made with the window locked.
 */
#include <interface/Bitmap.h>
#include <interface/Slider.h>
#include <interface/SliderModel.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "support/InterfaceTestSupport.h"

namespace {

constexpr uint32 kModel = B_FOURCC('s', 'l', 'd', 'r');

// Records every call of the virtual SetValue, as a subclass relies on.
class RecordingSlider : public BSlider {
public:
    RecordingSlider(BRect frame, int32 min, int32 max, thumb_style style = B_TRIANGLE_THUMB)
        : BSlider(frame, "slider", "Depth", new BMessage(kModel), min, max, style,
                  B_FOLLOW_LEFT | B_FOLLOW_TOP, B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS)
    {
    }
    void SetValue(int32 value) override
    {
        // The request is noted before BSlider clamps it, so a 50 here after a drag far to the
        // right shows that the position was limited before the call.
        asked.push_back(value);
        BSlider::SetValue(value);
    }
    void DrawThumb() override
    {
        BSlider::DrawThumb();
        thumbDrawnOffscreen = OffscreenView() != nullptr;
        // A mark a subclass adds: it must reach the window through DrawSlider.
        BView* view = OffscreenView();
        BRect t = ThumbFrame();
        view->SetHighColor(make_color(255, 0, 0));
        // One pixel three rows above the thumb lies outside ThumbFrame(), so the thumb's own
        // drawing cannot be mistaken for it.
        view->FillRect(BRect(t.left, t.top - 3, t.left, t.top - 3));
    }
    std::vector<int32> asked;
    bool thumbDrawnOffscreen = false;
};

TEST(Slider, ValueIsClampedToTheRange)
{
    BSlider slider(BRect(0, 0, 200, 50), "s", "S", nullptr, 0, 50);
    EXPECT_EQ(slider.Value(), 0);
    for (auto [asked, held] : {std::pair{37, 37}, {60, 50}, {-4, 0}, {INT32_MIN, 0}, {INT32_MAX, 50}}) {
        slider.SetValue(asked);
        EXPECT_EQ(slider.Value(), held) << asked;
    }
    // The loop left the value at 50, and narrowing the limits must pull it in to 20 without a call
    // of SetValue here.
    slider.SetLimits(10, 20);
    EXPECT_EQ(slider.Value(), 20);
    // With the maximum below the minimum the range shrinks to the single value 5.
    BSlider reversed(BRect(0, 0, 200, 50), "r", "R", nullptr, 5, 1);
    EXPECT_EQ(reversed.MaxValue(), 5);
}

TEST(Slider, GeometryFollowsTheValueAndLeavesALineAboveTheThumb)
{
    BSlider slider(BRect(0, 0, 200, 50), "s", "Depth", nullptr, 0, 50, B_TRIANGLE_THUMB);
    slider.SetHashMarks(B_HASH_MARKS_BOTTOM);
    slider.SetHashMarkCount(6);
    slider.SetLimitLabels("0", "50");
    // This comes after the marks and labels because they count towards the preferred height. The
    // corner and the width stay as they were.
    slider.ResizeToPreferred();
    EXPECT_EQ(slider.Frame().LeftTop(), BPoint(0, 0));
    EXPECT_EQ(slider.Frame().Width(), 200);
    EXPECT_LT(slider.Frame().Height(), 50) << "four sliders fit a pitch of 50";

    BRect bar = slider.BarFrame();
    BRect low = slider.ThumbFrame();
    // The thumb is centred on the bar's ends at the extreme values, so the bar must be inset by
    // half a thumb for the thumb to stay inside the view.
    EXPECT_FLOAT_EQ((low.left + low.right) / 2, bar.left);
    EXPECT_GE(low.left, 0);
    slider.SetValue(50);
    BRect high = slider.ThumbFrame();
    EXPECT_FLOAT_EQ((high.left + high.right) / 2, bar.right);
    EXPECT_LE(high.right, slider.Bounds().right);
    font_height fh;
    be_plain_font->GetHeight(&fh);
    // The label line and a free line for a value label over the thumb.
    EXPECT_GE(high.top, 2 * (fh.ascent + fh.descent));
    // The y of 0 is above the bar, so x alone decides: left of the bar gives the minimum, and its
    // middle gives 25 of 50.
    EXPECT_EQ(slider.ValueForPoint(BPoint(bar.left - 30, 0)), 0);
    EXPECT_EQ(slider.ValueForPoint(BPoint((bar.left + bar.right) / 2, 0)), 25);

    BView* offscreen = slider.OffscreenView();
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(offscreen->Bounds(), slider.Bounds());
}

// The handler is declared after the window and so is destroyed before it. TearDown must therefore
// take it out of the window, which would otherwise still hold a dead handler.
struct SliderFixture : ::testing::Test {
    TestWindow window{239, 79};
    RecordingSlider* slider = new RecordingSlider(BRect(10, 10, 210, 60), 0, 50);
    RecordingHandler target;

    void SetUp() override
    {
        slider->ResizeToPreferred();
        window->AddChild(slider);
        window->AddHandler(&target);
        slider->SetTarget(&target, nullptr);
        window.Show();
    }
    void TearDown() override { window->RemoveHandler(&target); }
    BPoint AtValue(int32 value)
    {
        // Values lie evenly along the bar, 0 at its left and 50 at its right. A value of 300 gives
        // a point six bar lengths from the left end, which the drag test uses to leave the slider.
        BRect bar = slider->BarFrame();
        float x = bar.left + (bar.right - bar.left) * float(value) / 50;
        return slider->ConvertToWindow(BPoint(x, (bar.top + bar.bottom) / 2));
    }
};

TEST_F(SliderFixture, DraggingGoesThroughSetValueAndInvokesOnceAtTheEnd)
{
    // The press itself already sets 10. The release at the place of the last move asks for nothing
    // new, so three requests are recorded but one message is sent.
    window->InjectMouseDown(AtValue(10));
    window->InjectMouseMoved(AtValue(20));
    window->InjectMouseMoved(AtValue(300));  // far right: clamped to the end
    window->InjectMouseUp(AtValue(300));
    window.Frame();
    EXPECT_EQ(slider->Value(), 50);
    EXPECT_EQ(slider->asked, (std::vector<int32>{10, 20, 50}));
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.At(0).what, kModel);
    EXPECT_EQ(target.At(0).GetInt32("be:value", -1), 50);
    EXPECT_EQ(window->CurrentFocus(), slider) << "a click gives a navigable slider the focus";
}

TEST_F(SliderFixture, EscapeDuringADragPutsTheValueBackAndTheReleaseDoesNothing)
{
    window->Lock();
    slider->SetValue(10);
    // Clearing the record leaves just the drag's own requests: 30, 40, and the 10 with which
    // Escape restores the old value through SetValue.
    slider->asked.clear();
    window->Unlock();
    window->InjectMouseDown(AtValue(30));
    window->InjectMouseMoved(AtValue(40));
    window->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
    window->InjectMouseMoved(AtValue(45));  // still held: followed no more
    window->InjectMouseUp(AtValue(45));
    window.Frame();
    EXPECT_EQ(slider->Value(), 10);
    EXPECT_EQ(slider->asked, (std::vector<int32>{30, 40, 10}));
    EXPECT_EQ(target.Count(), 0u) << "a cancelled drag is no change";
    // Without a drag Escape cancels nothing here.
    window->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
    window.Frame();
    EXPECT_EQ(slider->Value(), 10);
    EXPECT_FALSE(WhileLocked(window.window.get(), [&] { return window->CancelTracking(); }));
}

TEST_F(SliderFixture, ArrowKeysStepTheValueAndOtherKeysDoNot)
{
    window->Lock();
    slider->MakeFocus(true);
    window->Unlock();
    std::string keys = {char(B_RIGHT_ARROW), char(B_RIGHT_ARROW), char(B_UP_ARROW), char(B_LEFT_ARROW)};
    for (char k : keys)
        window->InjectKeyDown(std::string(1, k).c_str());
    // Right and Up add one and Left takes one away, so the value runs 1, 2, 3, 2 with a message
    // for each change, and the letter adds nothing.
    window->InjectKeyDown("x");
    window.Frame();
    EXPECT_EQ(slider->Value(), 2);
    EXPECT_EQ(slider->asked, (std::vector<int32>{1, 2, 3, 2}));
    EXPECT_EQ(target.Count(), 4u);
    window->InjectKeyDown(std::string(1, char(B_LEFT_ARROW)).c_str());
    window->InjectKeyDown(std::string(1, char(B_LEFT_ARROW)).c_str());
    window->InjectKeyDown(std::string(1, char(B_LEFT_ARROW)).c_str());  // at 0: no change, no message
    window.Frame();
    EXPECT_EQ(slider->Value(), 0);
    EXPECT_EQ(target.Count(), 6u);
}

TEST_F(SliderFixture, DrawSliderShowsWhatTheThumbHookDrawsOffscreen)
{
    auto frame = window.Frame();
    EXPECT_TRUE(slider->thumbDrawnOffscreen);
    BRect t = slider->ConvertToWindow(slider->ThumbFrame());
    EXPECT_EQ(PixelOf(frame.get(), int32(t.left), int32(t.top) - 3), make_color(255, 0, 0));

    // Drawing outside an update (as a subclass does after a key) lands at once.
    window->Lock();
    slider->SetValue(25);
    slider->DrawSlider();
    auto now = std::unique_ptr<BBitmap>(window->CopyFrame());
    window->Unlock();
    BRect moved = slider->ConvertToWindow(slider->ThumbFrame());
    EXPECT_EQ(PixelOf(now.get(), int32(moved.left), int32(moved.top) - 3), make_color(255, 0, 0));
}

// The value model alone, at the ends of int32 where sums and spans overflow.
TEST(SliderModel, ClampsStepsAndMapsPositionsWithoutOverflow)
{
    struct Case {
        int32 min, max;
        int32 value, steps, step;
        int32 clamped, stepped;
    };
    const Case cases[] = {
        {0, 50, 60, 1, 1, 50, 50},
        {0, 50, -5, -1, 1, 0, 0},
        {10, 5, 7, 1, 1, 10, 10},  // max below min: a range of one value
        {INT32_MIN, INT32_MAX, INT32_MAX, 1, 1000, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MAX, INT32_MIN, -1, INT32_MAX, INT32_MIN, INT32_MIN},
        {-100, 100, 0, -1, 0, 0, -1},  // a step below 1 is 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " value " << c.value);
        SliderModel model(c.min, c.max);
        model.SetStep(c.step);
        EXPECT_GE(model.Step(), 1);
        EXPECT_EQ(model.Clamp(c.value), c.clamped);
        // Stepping starts from the clamped value: 60 in 0..50 is first 50, and one step up stays
        // there.
        EXPECT_EQ(model.Stepped(model.Clamp(c.value), c.steps), c.stepped);
        EXPECT_EQ(model.ValueAt(0.0), model.Min());
        EXPECT_EQ(model.ValueAt(1.0), model.Max());
        EXPECT_EQ(model.ValueAt(-3.0), model.Min()) << "positions are taken into 0..1";
        EXPECT_EQ(model.ValueAt(7.0), model.Max());
        EXPECT_EQ(model.PositionOf(model.Min()), 0.0f);
        // In a range of one value the maximum is also the minimum, whose position is 0, so it
        // cannot be 1 as well.
        if (model.Max() != model.Min()) {
            EXPECT_EQ(model.PositionOf(model.Max()), 1.0f);
        }
    }
    SliderModel model(0, 50);
    model.BeginDrag(20);
    EXPECT_FALSE(model.DragChanged(20));
    EXPECT_TRUE(model.DragChanged(21));
}

}  // namespace
