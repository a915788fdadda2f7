/*
 * Drives a check box and a button in a test window with injected mouse and key events, then checks
 * their values, the messages their target received and the pixels drawn. Every test starts from
 * one fixture that adds both controls and points them at the same recording handler. After
 * injecting events a test calls Frame before it looks at the results. Changes made directly from
 * the test are wrapped in the window's Lock and Unlock.
 */
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include "support/InterfaceTestSupport.h"

namespace {

constexpr uint32 kToggled = B_FOURCC('P', 'R', 'V', 'W');
constexpr uint32 kPressed = B_FOURCC('p', 'r', 's', 's');

struct ControlsFixture : ::testing::Test {
    TestWindow window{199, 79};
    BCheckBox* box = new BCheckBox(BRect(0, 0, 199, 20), "box", "Preview", new BMessage(kToggled));
    BButton* button = new BButton(BRect(10, 40, 89, 64), "ok", "OK", new BMessage(kPressed));
    RecordingHandler target;

    void SetUp() override
    {
        window->AddChild(box);
        window->AddChild(button);
        // The handler joins the window before it becomes a target, because SetTarget with a null
        // looper goes by the looper the handler belongs to.
        window->AddHandler(&target);
        box->SetTarget(&target, nullptr);
        button->SetTarget(&target, nullptr);
        window.Show();
    }
    // Members are destroyed in reverse order, so target goes before window and has to be taken out
    // of it first.
    void TearDown() override { window->RemoveHandler(&target); }
    BPoint Centre(BView* v) { return v->ConvertToWindow(BPoint(v->Bounds().Width() / 2, v->Bounds().Height() / 2)); }
};

TEST_F(ControlsFixture, CheckBoxTogglesOnClickAndSpaceAndInvokesEachTime)
{
    window->InjectClick(Centre(box));
    window.Frame();
    EXPECT_EQ(box->Value(), B_CONTROL_ON);
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.At(0).what, kToggled);
    EXPECT_EQ(target.At(0).GetInt32("be:value", -1), 1);
    EXPECT_EQ(box->Message()->CountNames(), 0) << "the model message stays as it was";

    window->InjectKeyDown(" ");
    window.Frame();
    EXPECT_EQ(box->Value(), B_CONTROL_OFF);
    EXPECT_EQ(target.Count(), 2u);

    // Pressed inside, released outside: nothing.
    window->InjectMouseDown(Centre(box));
    // This point is below both controls, whose bottom edges are at 20 and 64, so the release lands
    // on neither.
    window->InjectMouseMoved(BPoint(100, 75));
    window->InjectMouseUp(BPoint(100, 75));
    window.Frame();
    EXPECT_EQ(box->Value(), B_CONTROL_OFF);
    EXPECT_EQ(target.Count(), 2u);

    // Setting the value from code does not invoke.
    window->Lock();
    // 7 is not kept as given: it reads back as B_CONTROL_ON.
    box->SetValue(7);
    window->Unlock();
    EXPECT_EQ(box->Value(), B_CONTROL_ON);
    window.Frame();
    EXPECT_EQ(target.Count(), 2u);
}

TEST_F(ControlsFixture, CheckBoxShowsItsState)
{
    auto countMark = [&](const BBitmap* frame) {
        // The inset of 2 keeps the box's outline out of the count, leaving only the mark inside.
        BRect r = box->ConvertToWindow(box->BoxFrame()).InsetByCopy(2, 2);
        int dark = 0;
        for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
            for (int32 x = int32(r.left); x <= int32(r.right); x++)
                dark += PixelOf(frame, x, y).red < 100;
        return dark;
    };
    EXPECT_EQ(countMark(window.Frame().get()), 0);
    window->Lock();
    box->SetValue(B_CONTROL_ON);
    window->Unlock();
    EXPECT_GT(countMark(window.Frame().get()), 8);
}

TEST_F(ControlsFixture, ButtonInvokesOnReleaseInsideAndDefaultButtonTakesEnter)
{
    window->InjectClick(Centre(button));
    window.Frame();
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.At(0).what, kPressed);
    EXPECT_EQ(button->Value(), B_CONTROL_OFF);

    window->Lock();
    button->MakeDefault(true);
    // Neither control keeps the focus, so Enter can reach the button only because it is the
    // default one.
    button->MakeFocus(false);
    box->MakeFocus(false);
    window->Unlock();
    window->InjectKeyDown("\n");
    window.Frame();
    EXPECT_EQ(target.Count(), 2u);

    window->Lock();
    button->SetEnabled(false);
    window->Unlock();
    window->InjectClick(Centre(button));
    window.Frame();
    EXPECT_EQ(target.Count(), 2u) << "a disabled button ignores the mouse";
}

TEST_F(ControlsFixture, AFocusedButtonShowsARingAlongItsEdges)
{
    // The ring runs along the left edge too, far from the label.
    auto ringPixels = [&](const BBitmap* frame) {
        const BRect r = button->ConvertToWindow(button->Bounds());
        const rgb_color ring = ui_color(B_KEYBOARD_NAVIGATION_COLOR);
        int count = 0;
        // Leaves out 4 rows at the top and bottom, so the ring's horizontal sides do not count.
        // Rows 44 to 60 remain, and a ring one pixel wide gives 17 matches, well over the 8 asked
        // for.
        for (int32 y = int32(r.top) + 4; y <= int32(r.bottom) - 4; y++)
            for (int32 x = int32(r.left); x <= int32(r.left) + 4; x++)
                count += PixelOf(frame, x, y) == ring;
        return count;
    };
    EXPECT_EQ(ringPixels(window.Frame().get()), 0);
    window->Lock();
    button->MakeFocus(true);
    window->Unlock();
    EXPECT_GT(ringPixels(window.Frame().get()), 8);
}

}  // namespace
