// The configuration view as a host sees it: built by MakeConfig, attached to
// an offscreen window, driven with injected events, and drawn.

#include "Config.h"
#include "TSlider.h"
#include "panel_support.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <interface/CheckBox.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <testing/PNG.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using panel_test::DarkBox;
using panel_test::ManualClock;
using panel_test::PixelAt;
using panel_test::RecordingInvoker;

namespace {

// One fixture carries the tests: Make builds a view and keeps it in `owned`, Attach hands it to an
// offscreen window, and from then on the window's thread shares it, so controls are touched
// directly under the window's lock. Input goes in as injected text, clicks or posted messages, and
// Sync marks the point where its effects can be checked. Results are read from three places: the
// controls, the global DefaultPrefs, and the recorder whose address travels in the extension
// message. Drawing is checked by computing where a label belongs and finding the dark pixels there
// in a copied frame. The slider names below are in child order, so an index into them is also an
// index for ChildAt.
const char* const kSliderNames[] = {"depth", "noise", "max_shift", "repeats"};

// Formats a rectangle for failure messages; %g drops needless decimals, so BRect(0, 0, 200, 50)
// reads "(0, 0, 200, 50)".
std::string Describe(BRect r)
{
    char text[128];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", r.left, r.top, r.right, r.bottom);
    return text;
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest()
    {
        // DefaultPrefs is global to the process. A test that left preview on would otherwise
        // change the check box and the messages seen by the next one.
        DefaultPrefs = kBuiltInPrefs;
        // The message carries just the address, so the recorder has to outlive the views built
        // from it; the order of the members below sees to that.
        extension.AddPointer("preview_invoker", &preview);
    }
    ~PanelTest() override
    {
        // The window goes before the preferences are restored, so a toggle handled while it still
        // lives cannot alter them afterwards.
        window.reset();
        DefaultPrefs = kBuiltInPrefs;
    }

    // Builds a view through the public entry point and keeps it until Attach. A second call
    // deletes the earlier view if no window has taken it, which is what lets a test build views in
    // a loop. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    ConfigView* Make(BMessage* message)
    {
        // Starts as null so that a MakeConfig that fails without setting it leads to a failed
        // check below, not to a stray pointer.
        BView* made = nullptr;
        EXPECT_EQ(MakeConfig(message, &made), B_OK);
        auto* view = dynamic_cast<ConfigView*>(made);
        EXPECT_NE(view, nullptr);
        // Takes the pointer as it came from MakeConfig, not the cast one, so the object is freed
        // even when it is not a ConfigView.
        owned.reset(made);
        return view;
    }

    // Puts the view in an offscreen window the size of the view, shown and
    // drawn once.
    void Attach(ConfigView* view)
    {
        // AddChild makes the window the view's owner; keeping it in `owned` as well would delete
        // it twice. The view passed in must therefore be the one Make returned last.
        owned.release();
        const BRect bounds = view->Bounds();
        window = std::make_unique<BWindow>(BRect(0, 0, bounds.right, bounds.bottom), "panel",
                                           B_TITLED_WINDOW, B_OFFSCREEN_WINDOW);
        window->AddChild(view);
        // Showing starts the window's thread. After this line the view is shared and needs the
        // lock.
        window->Show();
        // A failed ASSERT leaves just this helper; the calling test carries on. The same holds for
        // the other helpers that use it.
        ASSERT_EQ(window->Sync(), B_OK);
    }

    // Typed text goes to the focus view, so a test calls this before Type.
    void Focus(BView* view)
    {
        window->Lock();
        view->MakeFocus(true);
        window->Unlock();
    }

    // Waits for the events posted so far and for the messages their handling
    // posted in turn (a control's invocation goes through the queue again).
    void Settle()
    {
        ASSERT_EQ(window->Sync(), B_OK);
        // When the first Sync returns, the control's invocation has been queued, so this one
        // returns after that has been handled too. A chain one message longer would need a third
        // Sync.
        ASSERT_EQ(window->Sync(), B_OK);
    }

    // One Sync is enough here, unlike after a click: the slider commits the entry and invokes the
    // preview while it handles the key, without another trip through the queue.
    void Type(const char* text)
    {
        ASSERT_EQ(window->InjectText(text), B_OK);
        ASSERT_EQ(window->Sync(), B_OK);
    }

    // Takes a copy under the lock, so the result can be compared after the window's thread is free
    // to go on.
    int32 ValueOf(BControl* control)
    {
        window->Lock();
        const int32 value = control->Value();
        window->Unlock();
        return value;
    }

    std::unique_ptr<BBitmap> Frame()
    {
        // Redrawing after a SetValue or Invalidate happens on the window's thread, so the copy
        // waits for it. Call this without holding the window's lock, which that thread needs to
        // get its work done.
        EXPECT_EQ(window->Sync(), B_OK);
        return std::unique_ptr<BBitmap>(window->CopyFrame());
    }

    // Where a slider's value label must lie for `text`, in window
    // coordinates: the centred, clamped box the label is drawn in, from the
    // top of its glyphs to the thumb.
    BRect ExpectedLabel(TSlider* slider, const char* text)
    {
        // Thumb, bounds and origin are read under one lock so that they belong to the same state
        // of the slider.
        window->Lock();
        const BRect thumb = slider->ThumbFrame();
        const BRect bounds = slider->Bounds();
        const float width = be_plain_font->StringWidth(text);
        const BPoint origin = slider->ConvertToWindow(BPoint(0, 0));
        window->Unlock();
        font_height height;
        be_plain_font->GetHeight(&height);
        // Centres the text on the thumb, rounds to a whole pixel and adds one. With a thumb from
        // 100 to 112 and a text 14 wide: (12 - 14) * 0.5 + 100 = 99, so x is 100.
        float x = float(std::rint((thumb.right - thumb.left - width) * 0.5 + thumb.left)) + 1;
        // With bounds ending at 200, a text 14 wide that would start at 195 is moved back to 186.
        // The left edge is tested second and so wins when the text is wider than the slider.
        if (x + width > bounds.right)
            x = bounds.right - width;
        if (x < bounds.left)
            x = bounds.left;
        // The descent and one free pixel fit between baseline and thumb. For a thumb top of 30, an
        // ascent of 9 and a descent of 3, the baseline is 26 and the box runs from 17 to 29.
        const float baseline = thumb.top - height.descent - 1;
        BRect box(x, std::floor(baseline - height.ascent), x + width, thumb.top - 1);
        // Everything so far is in the slider's own coordinates; the frames are read in the
        // window's.
        box.OffsetBy(origin.x, origin.y);
        return box;
    }

    // The dark pixels of the label line above a slider's thumb (thumb frame
    // widened by 10 on each side; label line only), in window coordinates.
    BRect LabelPixels(const BBitmap& frame, TSlider* slider)
    {
        window->Lock();
        BRect area = slider->ConvertToWindow(slider->ThumbFrame());
        const BRect frameInWindow = slider->ConvertToWindow(slider->Bounds());
        window->Unlock();
        font_height height;
        be_plain_font->GetHeight(&height);
        // Has to come before the next line, which overwrites area.top while this one still needs
        // the thumb's top edge. With a thumb top of 30, ascent 9 and descent 3, the searched rows
        // are 16 to 29.
        area.bottom = area.top - 1;
        area.top = std::floor(area.top - height.descent - 1 - height.ascent) - 1;
        // A negative inset widens the area. Text reaching more than 10 pixels beyond the thumb on
        // either side would be cut off and measured too narrow; the one- and two-digit labels used
        // here are short.
        area.InsetBy(-10, 0);
        // Keeps the search inside the slider, also when the thumb stands at an end of its range.
        area.left = std::max(area.left, frameInWindow.left);
        area.right = std::min(area.right, frameInWindow.right);
        return DarkBox(frame, area);
    }

    // Compares the place and extent of the label, not its shape: "3" and "37" differ in width, but
    // two numbers of equal width would both pass. Tests that need the exact digits compare pixels
    // as well.
    void ExpectLabelFor(const BBitmap& frame, TSlider* slider, const char* text)
    {
        SCOPED_TRACE(std::string(slider->Name()) + " showing " + text);
        const BRect want = ExpectedLabel(slider, text);
        const BRect got = LabelPixels(frame, slider);
        ASSERT_TRUE(got.IsValid()) << "no label drawn; expected in " << Describe(want);
        // Glyph side bearings and anti-aliasing: a pixel of slack each side.
        EXPECT_GE(got.left, want.left - 1) << Describe(got) << " vs " << Describe(want);
        EXPECT_LE(got.right, want.right + 1) << Describe(got) << " vs " << Describe(want);
        // The lower limit on the width is what notices a missing digit; the limits on left and
        // right alone would accept any shorter text inside the box.
        EXPECT_GE(got.Width(), want.Width() - 4) << Describe(got) << " vs " << Describe(want);
        EXPECT_LE(got.bottom, want.bottom) << "label runs into the thumb";
        EXPECT_GE(got.top, want.top - 1);
    }

    BMessage extension;
    // Declared before `owned` and `window` and so destroyed after both, since sliders and view
    // keep its address.
    RecordingInvoker preview;
    std::unique_ptr<BView> owned;    // the view until a window takes it
    std::unique_ptr<BWindow> window;
};

TEST_F(PanelTest, WithoutExtensionFourSlidersAtAPitchOf50)
{
    ConfigView* view = Make(nullptr);
    ASSERT_EQ(view->CountChildren(), 4);
    EXPECT_STREQ(view->Name(), "nubrel configuration");
    EXPECT_EQ(view->ResizingMode(), 0x20000000u);
    EXPECT_EQ(view->Flags(), 0u);
    EXPECT_EQ(view->ViewColor(), ui_color(B_PANEL_BACKGROUND_COLOR));
    // These arrays and kSliderNames run in parallel: index i means the same slider in each, so a
    // new or moved slider has to change them all together.
    TSlider* const members[] = {view->depthSlider, view->noiseSlider, view->maxShiftSlider, view->repeatsSlider};
    const char* const labels[] = {"Depth", "Noise", "Maximum Shift", "Repeats"};
    const int32 maxima[] = {50, 50, 5, 5};
    // The built-in preferences, which the fixture has just put into DefaultPrefs.
    const int32 values[] = {20, 10, 1, 2};
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(kSliderNames[i]);
        auto* slider = dynamic_cast<TSlider*>(view->ChildAt(i));
        ASSERT_EQ(slider, members[i]);
        EXPECT_STREQ(slider->Name(), kSliderNames[i]);
        EXPECT_STREQ(slider->Label(), labels[i]);
        EXPECT_EQ(slider->MinValue(), 0);
        EXPECT_EQ(slider->MaxValue(), maxima[i]);
        EXPECT_EQ(slider->Value(), values[i]);
        EXPECT_STREQ(slider->MinLimitLabel(), "0");
        EXPECT_STREQ(slider->MaxLimitLabel(), i < 2 ? "50" : "5");
        EXPECT_EQ(slider->HashMarks(), B_HASH_MARKS_BOTTOM);
        // Six marks make five equal steps: 10 units each on the sliders up to 50, and 1 unit each
        // on those up to 5.
        EXPECT_EQ(slider->HashMarkCount(), 6);
        EXPECT_EQ(slider->Style(), B_TRIANGLE_THUMB);
        EXPECT_EQ(slider->ResizingMode(), 0x1212u);
        EXPECT_EQ(slider->Flags(), 0x36000000u);
        EXPECT_EQ(slider->previewInvoker, nullptr);
        EXPECT_EQ(slider->Message()->what, 0u);  // no model message
        const BRect frame = slider->Frame();
        EXPECT_EQ(frame.left, 0);
        // The tops are 0, 50, 100 and 150 whatever the font, while the height checked below is the
        // preferred one and may vary with it.
        EXPECT_EQ(frame.top, 50.0f * float(i));
        float width = 0, height = 0;
        slider->GetPreferredSize(&width, &height);
        EXPECT_EQ(frame.Width(), width);
        EXPECT_EQ(frame.Height(), height);
    }
    EXPECT_EQ(view->previewInvoker, nullptr);
    EXPECT_EQ(view->previewBox, nullptr);
    const BRect last = view->repeatsSlider->Frame();
    // The view ends with its last slider, not at a full pitch: if that slider is 40 high it runs
    // from 150 to 190, and the view's bottom is 190.
    EXPECT_EQ(view->Bounds(), BRect(0, 0, last.right, last.bottom)) << Describe(view->Bounds());
    EXPECT_EQ(view->Frame(), BRect(0, 0, last.right, last.bottom));
}

TEST_F(PanelTest, WithExtensionACheckBoxBelowTheSliders)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "preview on" : "preview off");
        // Must be set before Make, because the check box takes its starting state while the view
        // is built.
        DefaultPrefs.preview = on;
        ConfigView* view = Make(&extension);
        ASSERT_EQ(view->CountChildren(), 5);
        for (int32 i = 0; i < 4; i++)
            EXPECT_STREQ(view->ChildAt(i)->Name(), kSliderNames[i]);
        auto* box = dynamic_cast<BCheckBox*>(view->ChildAt(4));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box, view->previewBox);
        EXPECT_STREQ(box->Name(), "nubrel/preview");
        EXPECT_STREQ(box->Label(), "Preview");
        EXPECT_EQ(box->Message()->what, kPreviewToggled);
        EXPECT_TRUE(box->Message()->IsEmpty());
        EXPECT_EQ(box->ResizingMode(), 0x1212u);
        EXPECT_EQ(box->Flags(), 0x22000000u);
        EXPECT_EQ(box->Value(), on ? 1 : 0);
        const BRect last = view->repeatsSlider->Frame();
        // Five units of gap, then a box 20 high. If the last slider ends at 190, the box runs from
        // 195 to 215 and the view ends at 215.
        EXPECT_EQ(box->Frame(), BRect(0, last.bottom + 5, last.right, last.bottom + 25)) << Describe(box->Frame());
        EXPECT_EQ(view->Bounds(), BRect(0, 0, last.right, last.bottom + 25));
        EXPECT_EQ(view->previewInvoker, &preview);
        for (TSlider* slider : {view->depthSlider, view->noiseSlider, view->maxShiftSlider, view->repeatsSlider})
            EXPECT_EQ(slider->previewInvoker, &preview);
        EXPECT_EQ(view->depthSlider->Value(), 20);
        EXPECT_EQ(preview.Count(), 0u) << "building sends nothing";
    }
}

TEST_F(PanelTest, SlidersStartFromTheDefaultsNotFromTheStore)
{
    // Only with a store of the test's own (CTest names one per test program).
    if (!std::getenv("LIBPREFS_DB"))
        GTEST_SKIP() << "LIBPREFS_DB is not set";
    DefaultPrefs = {33, 44, 3, 4, false};
    ASSERT_EQ(SavePrefs(), B_OK);
    // Puts the defaults back while the store keeps the other numbers. A slider showing 33 would
    // then have read the store, one showing 20 has used DefaultPrefs.
    DefaultPrefs = kBuiltInPrefs;
    Prefs stored = kBuiltInPrefs;
    // Proves that the save reached the store; with an empty store the checks below would pass
    // without showing anything.
    ASSERT_EQ(LoadPrefs(&stored), B_OK);
    ASSERT_EQ(stored.depth, 33);
    ConfigView* view = Make(&extension);
    EXPECT_EQ(view->depthSlider->Value(), 20);
    EXPECT_EQ(view->noiseSlider->Value(), 10);
    EXPECT_EQ(view->maxShiftSlider->Value(), 1);
    EXPECT_EQ(view->repeatsSlider->Value(), 2);
}

TEST_F(PanelTest, AttachingSendsTheHostsOwnMessageOnlyWithPreviewOn)
{
    // A field of the host's own. Finding exactly one name in the sent message later shows that it
    // was copied and that nothing was added.
    preview.Message()->AddString("host", "mine");
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "preview on" : "preview off");
        preview.Clear();
        DefaultPrefs.preview = on;
        // Attach ends with a Sync, so whatever attaching sends has been recorded when it returns.
        Attach(Make(&extension));
        const auto sent = preview.Sent();
        ASSERT_EQ(sent.size(), on ? 1u : 0u);
        if (on) {
            EXPECT_EQ(sent[0].what, panel_test::kHostPreviewWhat);
            EXPECT_FALSE(sent[0].HasBool("preview"));
            EXPECT_EQ(sent[0].CountNames(), 1);
        }
        // Ends the first round's view and window before the recorder is cleared for the second, so
        // that the counts cannot mix.
        window.reset();
    }
}

TEST_F(PanelTest, ControlsTargetTheViewOnceAttached)
{
    ConfigView* view = Make(&extension);
    EXPECT_EQ(view->depthSlider->Target(), nullptr);
    Attach(view);
    window->Lock();
    for (int32 i = 0; i < view->CountChildren(); i++)
        EXPECT_EQ(dynamic_cast<BInvoker*>(view->ChildAt(i))->Target(), view) << i;
    window->Unlock();
}

TEST_F(PanelTest, ClickingThePreviewBoxOnAndOff)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    window->Lock();
    // Clicks are injected in window coordinates, while BoxFrame is in those of the check box.
    const BRect box = view->previewBox->ConvertToWindow(view->previewBox->BoxFrame());
    window->Unlock();
    const BPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);

    // Each click turns over the state the last one left, starting from the built-in "off", so the
    // order of the two values matters.
    for (bool expected : {true, false}) {
        SCOPED_TRACE(expected ? "on" : "off");
        preview.Clear();
        ASSERT_EQ(window->InjectClick(centre), B_OK);
        // The click makes the check box post its message, and the view acts on that one, hence
        // Settle and not a single Sync.
        Settle();
        EXPECT_EQ(DefaultPrefs.preview, expected);
        EXPECT_EQ(ValueOf(view->previewBox), expected ? 1 : 0);
        const auto sent = preview.Sent();
        ASSERT_EQ(sent.size(), 1u);
        // Starts as the wrong answer, so a FindBool that leaves it untouched cannot pass the
        // comparison.
        bool field = !expected;
        EXPECT_EQ(sent[0].FindBool("preview", &field), B_OK);
        EXPECT_EQ(field, expected);
        EXPECT_FALSE(preview.Message()->HasBool("preview")) << "the model stays as it was";
    }
}

TEST_F(PanelTest, WithoutPreviewInvokerTheBoxStillKeepsThePreference)
{
    // An extension message without the pointer: its presence alone brings the check box, while
    // previewInvoker stays null.
    BMessage bare;
    ConfigView* view = Make(&bare);
    ASSERT_NE(view->previewBox, nullptr);
    EXPECT_EQ(view->depthSlider->previewInvoker, nullptr);
    Attach(view);
    window->Lock();
    const BRect box = view->previewBox->ConvertToWindow(view->previewBox->BoxFrame());
    window->Unlock();
    ASSERT_EQ(window->InjectClick(BPoint(box.left + 3, box.top + 3)), B_OK);
    Settle();
    Focus(view->depthSlider);
    // Goes through the slider's commit with a target set but no invoker, the case in which a
    // missing null check would show.
    Type("33\n");
    EXPECT_TRUE(DefaultPrefs.preview);
    EXPECT_EQ(ValueOf(view->depthSlider), 33);
}

TEST_F(PanelTest, OnlyPreviewToggledMessagesAreHandled)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    window->Lock();
    // Sets the box without a click, so DefaultPrefs still says "off". If the foreign message below
    // were taken for a toggle, the view would copy this state and the check would notice.
    view->previewBox->SetValue(1);
    window->Unlock();
    BMessage other(B_FOURCC('A', 'B', 'C', 'D'));
    ASSERT_EQ(window->PostMessage(&other, view), B_OK);
    ASSERT_EQ(window->Sync(), B_OK);
    EXPECT_FALSE(DefaultPrefs.preview);
    EXPECT_EQ(preview.Count(), 0u);

    BMessage toggled(kPreviewToggled);
    ASSERT_EQ(window->PostMessage(&toggled, view), B_OK);
    ASSERT_EQ(window->Sync(), B_OK);
    // True because the view reads the state from the check box, set to 1 above; the message itself
    // carries no value.
    EXPECT_TRUE(DefaultPrefs.preview);
    EXPECT_EQ(preview.Count(), 1u);
}

TEST_F(PanelTest, PreviewToggledWithoutCheckBoxChangesNothing)
{
    ConfigView* view = Make(nullptr);
    Attach(view);
    // The message arrives although there is no check box whose state could be read, so the handler
    // has to leave the preference alone when previewBox is null.
    BMessage toggled(kPreviewToggled);
    ASSERT_EQ(window->PostMessage(&toggled, view), B_OK);
    ASSERT_EQ(window->Sync(), B_OK);
    EXPECT_FALSE(DefaultPrefs.preview);
}

TEST_F(PanelTest, Typing37AndEnterSetsTheValueWithOnePreviewAndShowsTheKeys)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    TSlider* depth = view->depthSlider;
    Focus(depth);
    ExpectLabelFor(*Frame(), depth, "20");
    // The keys go in one at a time to see the unfinished entry drawn in place of the value, which
    // stays 20 until Enter.
    Type("3");
    ExpectLabelFor(*Frame(), depth, "3");
    Type("7");
    auto typed = Frame();
    ExpectLabelFor(*typed, depth, "37");
    // Must be measured before Enter: LabelPixels searches around the current thumb, and the commit
    // moves that from 20 to 37.
    const BRect wasAt = LabelPixels(*typed, depth);
    EXPECT_EQ(ValueOf(depth), 20);
    EXPECT_EQ(preview.Count(), 0u);

    Type("\n");
    EXPECT_EQ(ValueOf(depth), 37);
    const auto sent = preview.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].HasBool("preview"));
    auto committed = Frame();
    ExpectLabelFor(*committed, depth, "37");

    // The typed "37" over the old thumb is the same picture as the value 37
    // over the new one, moved by the thumb's travel.
    const BRect nowAt = LabelPixels(*committed, depth);
    // With an empty box the loops below would visit no pixel and the comparison would pass without
    // having looked.
    ASSERT_TRUE(wasAt.IsValid() && nowAt.IsValid());
    // The distance the label travelled. If its left edge went from 80 to 140, dx is 60 and the
    // pixel at (85, y) is compared with the one at (145, y).
    const int32 dx = int32(nowAt.left - wasAt.left);
    int32 differing = 0;
    for (int32 y = int32(wasAt.top); y <= int32(wasAt.bottom); y++)
        for (int32 x = int32(wasAt.left); x <= int32(wasAt.right); x++)
            differing += PixelAt(*typed, x, y) != PixelAt(*committed, x + dx, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(PanelTest, TabCommitsAndThenMovesTheFocus)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    Focus(view->depthSlider);
    Type("9\t");
    EXPECT_EQ(ValueOf(view->depthSlider), 9);
    // Exactly one: losing the focus after the commit must not send a second preview.
    EXPECT_EQ(preview.Count(), 1u);
    window->Lock();
    EXPECT_EQ(window->CurrentFocus(), view->noiseSlider);
    window->Unlock();
}

TEST_F(PanelTest, IdleCommitOnPulseWithTheTestsClock)
{
    ManualClock clock;
    ConfigView* view = Make(&extension);
    Attach(view);
    // The window's own pulses would come at times the test does not control and could commit the
    // entry right after the clock is moved.
    window->SetPulseRate(0);  // only the pulses posted below
    Focus(view->noiseSlider);
    Type("4");
    clock.Advance(1'500'000);
    ASSERT_EQ(window->PostMessage(B_PULSE), B_OK);
    ASSERT_EQ(window->Sync(), B_OK);
    // Exactly 1,500,000 microseconds after the key is not yet enough; the commit needs one more.
    // Here the pulse passes through the window, so its delivery to the slider is tested as well.
    EXPECT_EQ(ValueOf(view->noiseSlider), 10);
    clock.Advance(1);
    ASSERT_EQ(window->PostMessage(B_PULSE), B_OK);
    ASSERT_EQ(window->Sync(), B_OK);
    EXPECT_EQ(ValueOf(view->noiseSlider), 4);
    EXPECT_EQ(preview.Count(), 1u);
}

// Records, for each message, the message the looper was dispatching when it
// came: the key event itself when the slider handed the preview straight in.
class DispatchRecorder : public BHandler {
public:
    DispatchRecorder() : BHandler("recorder") {}
    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> lock(fLock);
        // When the handler is called straight from the slider, the looper is still busy with the
        // key, so this is B_KEY_DOWN. Had the preview gone through the queue, it would be the
        // preview message itself. 0 stands for no looper or no current message.
        BMessage* current = Looper() ? Looper()->CurrentMessage() : nullptr;
        fDuring.push_back(current ? current->what : 0);
        fWhat.push_back(message->what);
    }
    std::vector<uint32> During()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fDuring;
    }
    std::vector<uint32> What()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fWhat;
    }

private:
    // The window's thread records while the test's thread reads; the getters return copies for the
    // same reason.
    std::mutex fLock;
    std::vector<uint32> fDuring;
    std::vector<uint32> fWhat;
};

TEST_F(PanelTest, APreviewInvokerInTheSlidersWindowIsDispatchedAtOnce)
{
    DispatchRecorder recorder;
    BInvoker inWindow(new BMessage(panel_test::kHostPreviewWhat), nullptr, nullptr);
    BMessage message;
    message.AddPointer("preview_invoker", &inWindow);
    ConfigView* view = Make(&message);
    Attach(view);
    window->Lock();
    // Comes before SetTarget, because an invoker finds the looper to deliver to through its
    // handler. Adding a handler requires the looper to be locked.
    window->AddHandler(&recorder);
    ASSERT_EQ(inWindow.SetTarget(&recorder), B_OK);
    window->Unlock();
    Focus(view->depthSlider);
    Type("5\n");
    EXPECT_EQ(recorder.What(), std::vector<uint32>{panel_test::kHostPreviewWhat});
    // Comparing whole vectors also checks the count: one preview, and it came during the key
    // event.
    EXPECT_EQ(recorder.During(), std::vector<uint32>{B_KEY_DOWN});
    window->Lock();
    // The recorder is local to this test, while the window lives on until the fixture is
    // destroyed, so it has to be taken out first.
    window->RemoveHandler(&recorder);
    window->Unlock();
}

TEST_F(PanelTest, EachSliderDrawsItsValueAboveItsThumbInsideItsBounds)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    window->Lock();
    view->noiseSlider->SetValue(50);     // label pushed left from the right end
    view->maxShiftSlider->SetValue(0);   // at the left end
    window->Unlock();
    auto frame = Frame();
    // Depth and repeats were not touched and show their start values, 20 and 2.
    ExpectLabelFor(*frame, view->depthSlider, "20");
    ExpectLabelFor(*frame, view->noiseSlider, "50");
    ExpectLabelFor(*frame, view->maxShiftSlider, "0");
    ExpectLabelFor(*frame, view->repeatsSlider, "2");
    window->Lock();
    const BRect noise = view->noiseSlider->Frame();
    window->Unlock();
    EXPECT_LE(LabelPixels(*frame, view->noiseSlider).right, noise.right);
}

TEST_F(PanelTest, LabelFollowsFormatAndOffset)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    TSlider* depth = view->depthSlider;
    window->Lock();
    // 20 * 1 + 2.7 is 22.7, which rounding would show as 23.
    depth->valueOffset = 2.7f;  // shows 22: truncated, not rounded
    // Assigning a plain member draws nothing by itself; the new label appears only after a redraw
    // is asked for.
    depth->Invalidate();
    window->Unlock();
    auto offset = Frame();
    Focus(depth);
    // The typed keys serve as the reference picture. They leave the value at 20 and the thumb
    // where it was, so a correct label for 22.7 must match them pixel for pixel.
    Type("22");
    auto typed = Frame();
    const BRect area = LabelPixels(*typed, depth);
    ASSERT_TRUE(area.IsValid());
    EXPECT_EQ(LabelPixels(*offset, depth), area);
    // ASSERT stops at the first differing pixel instead of reporting each one.
    for (int32 y = int32(area.top); y <= int32(area.bottom); y++)
        for (int32 x = int32(area.left); x <= int32(area.right); x++)
            ASSERT_EQ(PixelAt(*offset, x, y), PixelAt(*typed, x, y)) << x << "," << y;

    window->Lock();
    depth->valueFormat = "";  // no label at all, not even of typed keys
    depth->Invalidate();
    window->Unlock();
    EXPECT_FALSE(LabelPixels(*Frame(), depth).IsValid());
}

TEST_F(PanelTest, CheckBoxShowsItsState)
{
    ConfigView* view = Make(&extension);
    Attach(view);
    // Counts the pixels inside the box that differ from its plain background: none when it is off,
    // some when a mark is drawn.
    auto marked = [&] {
        window->Lock();
        BRect inner = view->previewBox->ConvertToWindow(view->previewBox->BoxFrame());
        window->Unlock();
        // Leaves out the border, which would otherwise count as a mark.
        inner.InsetBy(2, 2);
        auto frame = Frame();
        const rgb_color face = ui_color(B_CONTROL_BACKGROUND_COLOR);
        int32 count = 0;
        for (int32 y = int32(inner.top); y <= int32(inner.bottom); y++)
            for (int32 x = int32(inner.left); x <= int32(inner.right); x++)
                count += PixelAt(*frame, x, y) != face;
        return count;
    };
    EXPECT_EQ(marked(), 0);
    window->Lock();
    view->previewBox->SetValue(1);
    window->Unlock();
    // A small threshold, so the test asks for a visible mark without fixing its shape; the
    // reference picture covers the exact look.
    EXPECT_GT(marked(), 5);
}

// The whole panel against the picture kept with the tests. Set
// NUBREL_UPDATE_REFERENCE=1 to write a new one after a deliberate change of
// the look; the test then fails so that the change cannot pass unseen.
TEST_F(PanelTest, LooksLikeTheReferencePicture)
{
    Attach(Make(&extension));
    auto frame = Frame();
    ASSERT_TRUE(frame && frame->IsValid());
    const std::string reference = std::string(NUBREL_SOURCE_DIR) + "/tests/addon/data/panel.png";
    // Just the value "1" counts; the variable set to anything else runs the normal comparison.
    if (const char* update = std::getenv("NUBREL_UPDATE_REFERENCE"); update && std::string(update) == "1") {
        ASSERT_EQ(save_png(frame.get(), reference.c_str()), B_OK);
        FAIL() << "wrote " << reference << "; look at it, then run again without NUBREL_UPDATE_REFERENCE";
    }
    status_t error = B_OK;
    std::unique_ptr<BBitmap> expected(load_png(reference.c_str(), &error));
    ASSERT_TRUE(expected) << "cannot read " << reference << " (" << strstatus(error) << ")";
    // The sizes must agree before the loops, which read both bitmaps at the same coordinates.
    ASSERT_EQ(expected->Width(), frame->Width());
    ASSERT_EQ(expected->Height(), frame->Height());
    int32 differing = 0;
    for (int32 y = 0; y < frame->Height(); y++)
        for (int32 x = 0; x < frame->Width(); x++)
            differing += PixelAt(*expected, x, y) != PixelAt(*frame, x, y);
    if (differing != 0) {
        // This run's picture goes to the build directory, so a failing run never replaces the
        // reference.
        const std::string actual = std::string(NUBREL_BUILD_DIR) + "/panel-actual.png";
        save_png(frame.get(), actual.c_str());
        ADD_FAILURE() << differing << " pixels differ from " << reference << "; this run's picture: " << actual;
    }
}

} // namespace
