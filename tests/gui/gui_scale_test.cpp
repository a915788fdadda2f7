// The gui window at scale 2 on the offscreen backend: the frame is twice the
// window's size, the picture at 100 % is pixel for pixel, the pointer reaches
// single screen pixels of the picture (a selection on an odd pixel), and
// Escape during a slider, selection or pan drag puts things back.

#include "GuiCommands.h"
#include "GuiWindow.h"
#include "GuiTestSupport.h"
#include "PictureView.h"

#include "EffectHost.h"
#include "PictureFiles.h"

#include <gtest/gtest.h>

#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/Slider.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Checks drawing and dragging at scale 2, where one window point covers two screen pixels each way
// and the picture at 100 % shows one of its pixels per screen pixel. SetUp opens a patterned
// picture at that zoom, and ScreenOf and At turn picture pixels into screen pixels and window
// points. The drag tests note a value, drag, press Escape midway, send the rest of the drag, and
// expect the old value back. The view is read under the window's lock once the messages are
// settled.
class GuiScaleTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this the
        // rest would run on a half-made fixture.
        if (HasFatalFailure())
            return;
        fPicture = Pattern(1600, 1200);
        const std::string path = fDir + "/big.png";
        ASSERT_TRUE(WritePicture(*fPicture, path, WriteOptions{}, nullptr).ok());
        ShowWindow(BRect(0, 0, 999, 699), 5, 2);
        fWindow->OpenFile(path);
        ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
        fWindow->PostMessage(kCmdActualSize);
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        fView = dynamic_cast<PictureView*>(fWindow->FindView("picture"));
        fWindow->Unlock();
        ASSERT_TRUE(fView);
    }

    // The screen pixel of the frame where picture pixel (x, y) is shown.
    BPoint ScreenOf(float x, float y)
    {
        fWindow->Lock();
        const BPoint corner = fView->ConvertToWindow(BPoint(0, 0)), origin = fView->PictureOrigin();
        fWindow->Unlock();
        // The corner is in window points and is doubled; the origin is in screen pixels already.
        // With the corner at (10, 20) and the origin at (-300, -200), picture pixel (800, 600) is
        // at screen pixel (520, 440).
        return BPoint(corner.x * 2 + origin.x + x, corner.y * 2 + origin.y + y);
    }
    // The window point (kit pixels) over the middle of picture pixel (x, y).
    BPoint At(float x, float y)
    {
        const BPoint screen = ScreenOf(x, y);
        // Half a pixel more aims at the middle, and halving gives window points: (520, 440)
        // becomes (260.25, 220.25).
        return BPoint((screen.x + 0.5f) / 2, (screen.y + 0.5f) / 2);
    }
    // Returns a copy, so the caller can use it after the lock is released.
    std::optional<Selection> CurrentSelection()
    {
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        std::optional<Selection> s = fView->CurrentSelection();
        fWindow->Unlock();
        return s;
    }

    std::unique_ptr<Picture> fPicture;
    // Borrowed from the window, which owns the view.
    PictureView* fView = nullptr;
};

TEST_F(GuiScaleTest, AtScaleTwoThePictureAtOneHundredPercentIsPixelForPixel)
{
    // Waits for the drawing to be done, so that the copied frame shows the picture at 100 %.
    ASSERT_EQ(fWindow->Sync(kLimit), B_OK);
    std::unique_ptr<BBitmap> frame(fWindow->CopyFrame());
    ASSERT_TRUE(frame);
    // BRect edges are inclusive: 0 to 999 is 1000 points, which makes 2000 screen pixels.
    EXPECT_EQ(frame->Width(), 2000);
    EXPECT_EQ(frame->Height(), 1400);
    fWindow->Lock();
    EXPECT_FLOAT_EQ(fView->Scale(), 1.0f);
    const BRect area = fView->ConvertToWindow(fView->PictureArea());
    fWindow->Unlock();
    // Every screen pixel of the picture area shows its own picture pixel.
    const BPoint zero = ScreenOf(0, 0);
    int mismatches = 0, checked = 0;
    // Steps of 3 both ways check about one pixel in nine. The + 1 takes in the last point's second
    // pixel row: a bottom of 99 gives rows up to 199.
    for (int32 sy = int32(area.top) * 2; sy < int32(area.bottom + 1) * 2; sy += 3)
        for (int32 sx = int32(area.left) * 2; sx < int32(area.right + 1) * 2; sx += 3) {
            // Goes back from the screen to the picture, the reverse of ScreenOf; pixels beyond the
            // picture's edge are skipped.
            const int32 px = sx - int32(zero.x), py = sy - int32(zero.y);
            if (px < 0 || py < 0 || px >= fPicture->Width() || py >= fPicture->Height())
                continue;
            // The frame has four bytes a pixel and the picture three; the fourth is not compared.
            const uint8* shown = static_cast<const uint8*>(frame->Bits()) + sy * frame->BytesPerRow() + sx * 4;
            const uint8_t* want = fPicture->Row(py) + px * 3;
            mismatches += shown[0] != want[0] || shown[1] != want[1] || shown[2] != want[2];
            ++checked;
        }
    // Without this a loop that skipped every pixel would pass with no mismatches.
    EXPECT_GT(checked, 100000);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(GuiScaleTest, ASelectionReachesSingleScreenPixelsAndEscapeDuringADragPutsItBack)
{
    fWindow->PostMessage(kCmdSelectTool);
    // Near the middle of the picture, which is what the view shows.
    const BPoint from = ScreenOf(800, 600);
    // Picture pixels (odd ones) from their screen pixels, as the screen gives them.
    auto drag = [&](BPoint a, BPoint b, bool cancel) {
        // Two screen pixels share one window point: 520 and 521 both give 260 in "where".
        // "pixel_where" alone tells them apart, which is what lets a selection start on an odd
        // pixel.
        auto message = [&](uint32 what, BPoint pixel, uint32 buttons) {
            auto* m = new BMessage(what);
            m->AddPoint("where", BPoint(std::floor(pixel.x / 2), std::floor(pixel.y / 2)));
            m->AddPoint("pixel_where", pixel);
            m->AddInt32("buttons", int32(buttons));
            m->AddInt32("clicks", 1);
            fWindow->PostOwnedMessage(m);
        };
        message(B_MOUSE_DOWN, BPoint(from.x + a.x, from.y + a.y), B_PRIMARY_MOUSE_BUTTON);
        message(B_MOUSE_MOVED, BPoint(from.x + b.x, from.y + b.y), B_PRIMARY_MOUSE_BUTTON);
        if (cancel)
            fWindow->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
        // Sent in both cases: a live drag ends 9 pixels further on, while a cancelled one has to
        // ignore both this move and the release.
        message(B_MOUSE_MOVED, BPoint(from.x + b.x + 9, from.y + b.y + 9), B_PRIMARY_MOUSE_BUTTON);
        message(B_MOUSE_UP, BPoint(from.x + b.x + 9, from.y + b.y + 9), 0);
    };
    drag(BPoint(21, 15), BPoint(70, 60), false);
    std::optional<Selection> s = CurrentSelection();
    ASSERT_TRUE(s);
    // The drag starts at 800 + 21 = 821 and 600 + 15 = 615, and ends at 800 + 70 + 9 = 879 and 600
    // + 60 + 9 = 669.
    EXPECT_EQ(s->left, 821);
    EXPECT_EQ(s->top, 615);
    EXPECT_EQ(s->right, 879);
    EXPECT_EQ(s->bottom, 669);
    // Escape during a new drag (a fresh rectangle, then a handle's) leaves
    // the rectangle as it was, and the release after it does nothing.
    drag(BPoint(200, 200), BPoint(300, 250), true);
    // (79, 69) is the rectangle's lower right corner, 879 - 800 and 669 - 600, so this drag takes
    // hold of its handle.
    drag(BPoint(79, 69), BPoint(120, 100), true);
    s = CurrentSelection();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->left, 821);
    EXPECT_EQ(s->right, 879);
    EXPECT_EQ(s->bottom, 669);
    EXPECT_TRUE(fWindow->IsRunning()) << "Escape cancels the drag, not the window";
}

TEST_F(GuiScaleTest, EscapeDuringADividerDragPutsTheDividerBack)
{
    fWindow->InjectKeyDown("d", B_CONTROL_KEY);
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    ASSERT_TRUE(fView->Split());
    const float before = fView->Divider();
    // The divider is placed in the view's own coordinates, so the point is converted before it is
    // used for the mouse.
    const BPoint grab = fView->ConvertToWindow(BPoint(before, fView->PictureArea().Height() / 2));
    fWindow->Unlock();
    fWindow->InjectMouseDown(grab);
    fWindow->InjectMouseMoved(BPoint(grab.x - 120, grab.y));
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    // A loose bound for a move of 120: it shows that the drag was live before Escape ends it.
    EXPECT_LT(fView->Divider(), before - 100);
    fWindow->Unlock();
    fWindow->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
    // Moves on after Escape, to show that the drag has ended and was not just set back once.
    fWindow->InjectMouseMoved(BPoint(grab.x - 200, grab.y));
    fWindow->InjectMouseUp(BPoint(grab.x - 200, grab.y));
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    EXPECT_EQ(fView->Divider(), before);
    EXPECT_TRUE(fView->Split()) << "Escape cancels the drag, not the split view";
    fWindow->Unlock();
}

TEST_F(GuiScaleTest, EscapeDuringAPanOrASliderDragPutsItBack)
{
    fWindow->Lock();
    const BPoint before = fView->PictureOrigin();
    auto* slider = dynamic_cast<BSlider*>(fWindow->FindView("depth"));
    ASSERT_TRUE(slider);
    const int32 value = slider->Value();
    const BRect bar = slider->ConvertToWindow(slider->BarFrame());
    fWindow->Unlock();
    const BPoint grab = At(400, 300);
    fWindow->InjectMouseDown(grab);
    fWindow->InjectMouseMoved(BPoint(grab.x - 40, grab.y - 30));
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    // The mouse moves 40 and 30 window points, so the origin, kept in screen pixels, moves by 80
    // and 60.
    EXPECT_EQ(fView->PictureOrigin(), BPoint(before.x - 80, before.y - 60)) << "a pan in screen pixels";
    fWindow->Unlock();
    fWindow->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
    fWindow->InjectMouseMoved(BPoint(grab.x - 90, grab.y - 60));
    fWindow->InjectMouseUp(BPoint(grab.x - 90, grab.y - 60));
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    EXPECT_EQ(fView->PictureOrigin(), before);
    fWindow->Unlock();

    const float y = (bar.top + bar.bottom) / 2;
    // Drags nearly the whole length of the bar, so the value has to leave its starting point
    // before Escape is tried.
    fWindow->InjectMouseDown(BPoint(bar.left + 2, y));
    fWindow->InjectMouseMoved(BPoint(bar.right - 2, y));
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    EXPECT_NE(slider->Value(), value);
    fWindow->Unlock();
    fWindow->InjectKeyDown(std::string(1, char(B_ESCAPE)).c_str());
    fWindow->InjectMouseUp(BPoint(bar.right - 2, y));
    ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    fWindow->Lock();
    EXPECT_EQ(slider->Value(), value);
    fWindow->Unlock();
    EXPECT_TRUE(fWindow->IsRunning());
}

}  // namespace
