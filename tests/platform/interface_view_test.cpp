/*
 * Covers the view tree: order and ownership of children, resizing, attachment to a window, drawing
 * and redrawing, and the movement of the keyboard focus. Small view classes note what happens to
 * them, in a shared journal, a draw counter or a string of received keys, and the tests compare
 * those notes or the pixels of a frame. Views without a window are used directly. Once a window is
 * shown its thread does the drawing and event handling, so changes are made under its lock and
 * Frame() comes before the results are read.
 */
#include <interface/Bitmap.h>
#include <interface/Control.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/InterfaceTestSupport.h"

namespace {

// Logs its hooks into a shared journal.
class LogView : public BView {
public:
    LogView(const char* name, std::vector<std::string>* log, BRect frame = BRect(0, 0, 9, 9),
            uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW)
        : BView(frame, name, mode, flags), fLog(log)
    {
    }
    // The destructor still writes to the journal, so the journal must outlive the view. The tests
    // therefore declare it before the window that holds the views.
    ~LogView() override { Note("deleted"); }
    void AttachedToWindow() override { Note("attached"); }
    void AllAttached() override { Note("all-attached"); }
    void DetachedFromWindow() override { Note("detached"); }
    void FrameResized(float w, float h) override { Note("resized " + std::to_string(int(w)) + "x" + std::to_string(int(h))); }
    void Draw(BRect) override
    {
        draws++;
        SetHighColor(make_color(255, 0, 0));
        FillRect(BRect(-50, -50, 500, 500));  // far beyond the bounds: clipped
    }
    void Note(const std::string& what) { fLog->push_back(std::string(Name()) + " " + what); }
    // Draw() counts in the window's thread while the test reads from its own, hence the atomic.
    std::atomic<int> draws{0};

private:
    std::vector<std::string>* fLog;
};

TEST(View, ChildrenKeepTheirOrderAndTheParentDeletesThem)
{
    std::vector<std::string> log;
    auto* parent = new LogView("p", &log);
    auto* a = new LogView("a", &log);
    auto* b = new LogView("b", &log);
    auto* c = new LogView("c", &log);
    parent->AddChild(a);
    parent->AddChild(c, nullptr);
    // Naming a sibling puts the new child in front of it, and null puts it last, so the order
    // becomes a, b, c.
    parent->AddChild(b, c);  // before c
    ASSERT_EQ(parent->CountChildren(), 3);
    EXPECT_EQ(parent->ChildAt(0), a);
    EXPECT_EQ(parent->ChildAt(1), b);
    EXPECT_EQ(parent->ChildAt(2), c);
    EXPECT_EQ(parent->ChildAt(3), nullptr);
    EXPECT_EQ(b->Parent(), parent);
    EXPECT_EQ(a->NextSibling(), b);
    EXPECT_EQ(parent->FindView("c"), c);

    // A child that already has a parent, or a sibling of someone else, is refused.
    auto* other = new LogView("o", &log);
    other->AddChild(a);
    EXPECT_EQ(other->CountChildren(), 0);
    auto* d = new LogView("d", &log);
    // The view named as sibling is not a child of this parent, so d stays without one and still
    // has to be deleted by the test.
    parent->AddChild(d, other);
    EXPECT_EQ(d->Parent(), nullptr);

    EXPECT_TRUE(parent->RemoveChild(b));
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(parent->CountChildren(), 2);
    // A removed child belongs to the caller again. The journal is cleared afterwards so that this
    // deletion does not show in the check below.
    delete b;
    log.clear();
    delete parent;
    // The parent's own destructor body runs before that of its base class, which deletes the
    // children, so p comes first.
    EXPECT_EQ(log, (std::vector<std::string>{"p deleted", "a deleted", "c deleted"}));
    delete other;
    delete d;
}

TEST(View, ResizeKeepsTheCornerAndChildrenFollowTheirModes)
{
    std::vector<std::string> log;
    BView parent(BRect(10, 20, 109, 69), "parent", B_FOLLOW_NONE, 0);
    // With 20 x 10 of growth, right and bottom move the child from 5 to 25 and 15, following both
    // sides moves just its far edges to 34 and 24, and centring moves it by half, 10 and 5.
    struct Case {
        uint32 mode;
        BRect after;  // parent grows by 20 x 10
    } cases[] = {
        {B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(5, 5, 14, 14)},
        {B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(25, 15, 34, 24)},
        {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM, BRect(5, 5, 34, 24)},
        {B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(15, 10, 24, 19)},
        {0x20000000, BRect(5, 5, 14, 14)},  // flag bits in the mode word: left and top
    };
    std::vector<BView*> children;
    for (const Case& c : cases) {
        children.push_back(new BView(BRect(5, 5, 14, 14), "child", c.mode, 0));
        parent.AddChild(children.back());
    }
    parent.ResizeBy(20, 10);
    EXPECT_EQ(parent.Frame(), BRect(10, 20, 129, 79));
    EXPECT_EQ(parent.Bounds(), BRect(0, 0, 119, 59));
    for (size_t i = 0; i < children.size(); i++)
        EXPECT_EQ(children[i]->Frame(), cases[i].after) << "case " << i;
    // The sizes are distances between edges, so a width of 50 from x 10 ends at 60. Child 0 holds
    // to the left and top and is still at (5, 5), which turns (1, 1) into (6, 6).
    parent.ResizeTo(50, 25);
    EXPECT_EQ(parent.Frame(), BRect(10, 20, 60, 45));
    EXPECT_EQ(children[0]->ConvertToParent(BPoint(1, 1)), BPoint(6, 6));
}

TEST(View, AttachingMakesEveryViewAHandlerAndCallsTheHooksInOrder)
{
    std::vector<std::string> log;
    TestWindow w;
    auto* parent = new LogView("p", &log, BRect(0, 0, 50, 50));
    auto* child = new LogView("c", &log);
    // Joining a parent that has no window calls no hook. When the parent is attached, the first
    // hook runs from parent to child and the second from child to parent.
    parent->AddChild(child);
    w->AddChild(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"p attached", "c attached", "c all-attached", "p all-attached"}));
    EXPECT_EQ(child->Window(), w.window.get());
    EXPECT_EQ(child->Looper(), w.window.get());
    BInvoker invoker(new BMessage(B_FOURCC('p', 'i', 'n', 'g')), nullptr);
    // No looper is given, so the invoker must find the window through the view, which works just
    // while the view is attached.
    EXPECT_EQ(invoker.SetTarget(child, nullptr), B_OK);
    BLooper* looper = nullptr;
    EXPECT_EQ(invoker.Target(&looper), child);
    EXPECT_EQ(looper, w.window.get());

    log.clear();
    EXPECT_TRUE(w->RemoveChild(parent));
    EXPECT_EQ(log, (std::vector<std::string>{"p detached", "c detached"}));
    EXPECT_EQ(child->Window(), nullptr);
    EXPECT_FALSE(w->HasHandler(child));
    // Removing the view from the window handed it back to the test, child included.
    delete parent;
}

TEST(View, DrawingIsClippedToTheViewAndTheViewColourIsFilledWithoutWillDraw)
{
    std::vector<std::string> log;
    TestWindow w(59, 39);
    auto* plain = new BView(BRect(0, 0, 19, 19), "plain", B_FOLLOW_NONE, 0);  // no B_WILL_DRAW
    plain->SetViewColor(make_color(0, 0, 255));
    // This view paints far past its frame, so the pixels just outside 30 to 39 by 10 to 19 show
    // whether the clip holds.
    auto* drawer = new LogView("d", &log, BRect(30, 10, 39, 19));
    w->AddChild(plain);
    w->AddChild(drawer);
    w.Show();
    auto frame = w.Frame();
    EXPECT_EQ(PixelOf(frame.get(), 5, 5), make_color(0, 0, 255));
    EXPECT_EQ(PixelOf(frame.get(), 30, 10), make_color(255, 0, 0));
    EXPECT_EQ(PixelOf(frame.get(), 39, 19), make_color(255, 0, 0));
    EXPECT_EQ(PixelOf(frame.get(), 29, 10), ui_color(B_PANEL_BACKGROUND_COLOR));
    EXPECT_EQ(PixelOf(frame.get(), 40, 20), ui_color(B_PANEL_BACKGROUND_COLOR));

    // Invalidate brings one more Draw, in the window's thread.
    int before = drawer->draws;
    w->Lock();
    drawer->Invalidate();
    w->Unlock();
    w.Frame();
    EXPECT_EQ(drawer->draws, before + 1);
}

// Changes far apart redraw their own views, not every view between them;
// the frame is the one a full redraw makes, with a parent's colour still
// under a transparent child that covers it.
TEST(View, ChangesFarApartRedrawOnlyTheirViews)
{
    std::vector<std::string> log;
    TestWindow w(99, 29);
    LogView* views[3];
    for (int i = 0; i < 3; ++i) {
        // The three views start at x 0, 40 and 80, so v1 lies in the gap between the two that will
        // change.
        views[i] = new LogView(("v" + std::to_string(i)).c_str(), &log, BRect(i * 40, 0, i * 40 + 9, 9));
        w->AddChild(views[i]);
    }
    auto* cover = new BView(BRect(0, 15, 99, 29), "cover", B_FOLLOW_NONE, B_WILL_DRAW);
    cover->SetViewColor(make_color(0, 0, 255));
    auto* glass = new BView(cover->Bounds(), "glass", B_FOLLOW_NONE, 0);
    glass->SetViewColor(B_TRANSPARENT_COLOR);
    cover->AddChild(glass);
    w->AddChild(cover);
    w.Show();
    const auto whole = w.Frame();
    const int before[3] = {views[0]->draws, views[1]->draws, views[2]->draws};
    // One lock around the three calls keeps the window's thread from drawing until all of them are
    // recorded.
    w->Lock();
    views[0]->Invalidate();
    views[2]->Invalidate();
    glass->Invalidate();
    w->Unlock();
    const auto after = w.Frame();
    EXPECT_EQ(views[0]->draws, before[0] + 1);
    EXPECT_EQ(views[1]->draws, before[1]);
    EXPECT_EQ(views[2]->draws, before[2] + 1);
    // The invalidated child is transparent, so its area stays blue just if the parent's colour is
    // filled again beneath it.
    EXPECT_EQ(PixelOf(after.get(), 50, 20), make_color(0, 0, 255));
    for (int32 y = 0; y < 30; ++y)
        EXPECT_EQ(std::memcmp(static_cast<const uint8*>(whole->Bits()) + y * whole->BytesPerRow(),
                              static_cast<const uint8*>(after->Bits()) + y * after->BytesPerRow(), 100 * 4),
                  0)
            << y;
}

// A view that fills its own background: neither its colour nor that of the
// parent it covers is filled under it, so what its Draw leaves is what was
// there.
TEST(View, AViewThatFillsItsOwnBackgroundIsNotFilledFirst)
{
    struct HalfView : BView {
        HalfView() : BView(BRect(0, 0, 29, 9), "half", B_FOLLOW_NONE, B_WILL_DRAW | B_FILLS_OWN_BACKGROUND)
        {
            SetViewColor(make_color(0, 255, 0));
        }
        void Draw(BRect) override
        {
            SetHighColor(make_color(255, 0, 0));
            // Half of the 30 columns are painted. The child starts at window x 10, so x 20 is its
            // column 10 and red, while x 30 is its column 20 and untouched. Green or blue there
            // would mean that a background had been filled.
            FillRect(BRect(0, 0, 14, 9));
        }
    };
    TestWindow w(59, 19);
    auto* parent = new BView(BRect(10, 5, 39, 14), "parent", B_FOLLOW_NONE, 0);  // all under the child
    parent->SetViewColor(make_color(0, 0, 255));
    parent->AddChild(new HalfView);
    w->AddChild(parent);
    w.Show();
    auto frame = w.Frame();
    EXPECT_EQ(PixelOf(frame.get(), 20, 10), make_color(255, 0, 0)) << "what Draw drew";
    EXPECT_EQ(PixelOf(frame.get(), 30, 10), ui_color(B_PANEL_BACKGROUND_COLOR)) << "the new frame, unfilled";
    EXPECT_EQ(PixelOf(frame.get(), 45, 10), ui_color(B_PANEL_BACKGROUND_COLOR)) << "beside the views";
}

TEST(View, ResizingTheWindowResizesTheTreeAndTheFrame)
{
    std::vector<std::string> log;
    TestWindow w(99, 49);
    auto* v = new LogView("v", &log, BRect(0, 0, 99, 49), B_FOLLOW_ALL, B_WILL_DRAW | B_FRAME_EVENTS);
    w->AddChild(v);
    w.Show();
    // The notes from attaching are dropped, which leaves the resize alone to be checked.
    log.clear();
    // The size is given in pixels, while the hook gets distances between edges: 150 x 80 arrives
    // as 149x79.
    w->InjectResize(150, 80);
    auto frame = w.Frame();
    EXPECT_EQ(frame->Width(), 150);
    EXPECT_EQ(frame->Height(), 80);
    EXPECT_EQ(v->Frame(), BRect(0, 0, 149, 79));
    EXPECT_EQ(log, (std::vector<std::string>{"v resized 149x79"}));
}

// A navigable view that records the keys it gets.
class KeyView : public BView {
public:
    KeyView(BRect frame, const char* name, uint32 flags) : BView(frame, name, B_FOLLOW_NONE, flags) {}
    void KeyDown(const char* bytes, int32 numBytes) override
    {
        // The key is noted and then passed on, so recording takes nothing away from BView's usual
        // handling.
        keys += bytes;
        BView::KeyDown(bytes, numBytes);
    }
    std::string keys;
};

TEST(View, TabMovesTheFocusAmongNavigableViewsAndKeysGoToTheFocus)
{
    TestWindow w;
    auto* a = new KeyView(BRect(0, 0, 9, 9), "a", B_NAVIGABLE);
    auto* skip = new KeyView(BRect(20, 0, 29, 9), "skip", 0);
    auto* b = new KeyView(BRect(40, 0, 49, 9), "b", B_NAVIGABLE);
    w->AddChild(a);
    w->AddChild(skip);
    w->AddChild(b);
    w.Show();
    w->InjectKeyDown("\t");  // nothing has the focus: the first navigable view gets it
    w.Frame();
    EXPECT_EQ(w->CurrentFocus(), a);
    // Each character arrives as its own key. The focused view receives the Tab as well, before the
    // focus moves on to b.
    w->InjectText("x\t");
    w.Frame();
    EXPECT_EQ(a->keys, "x\t");
    EXPECT_EQ(w->CurrentFocus(), b);
    w->InjectKeyDown("\t");
    w.Frame();
    EXPECT_EQ(w->CurrentFocus(), a) << "wraps around";
    w->InjectKeyDown("\t", B_SHIFT_KEY);
    w.Frame();
    EXPECT_EQ(w->CurrentFocus(), b) << "shift-Tab goes back";
    EXPECT_EQ(skip->keys, "");
}

// A navigable view that declines the focus for now.
class DecliningView : public KeyView {
public:
    using KeyView::KeyView;
    // The base class still has its say, so setting the flag cannot make a view take the focus that
    // BView would refuse it.
    bool AcceptsFocus() const override { return accepts && KeyView::AcceptsFocus(); }
    bool accepts = false;
};

TEST(View, TabSkipsViewsThatDeclineTheFocusAndDisabledControls)
{
    TestWindow w;
    auto* a = new KeyView(BRect(0, 0, 9, 9), "a", B_NAVIGABLE);
    auto* declining = new DecliningView(BRect(20, 0, 29, 9), "declining", B_NAVIGABLE);
    auto* disabled = new BControl(BRect(40, 0, 49, 9), "disabled", "", nullptr, B_FOLLOW_NONE, B_NAVIGABLE);
    disabled->SetEnabled(false);
    w->AddChild(a);
    w->AddChild(declining);
    w->AddChild(disabled);
    w.Show();
    w->InjectKeyDown("\t");
    // The second Tab starts from a, finds no other taker and comes back to a.
    w->InjectKeyDown("\t");
    w.Frame();
    EXPECT_EQ(w->CurrentFocus(), a) << "the only view that takes the focus keeps it";
    // The window's thread reads these states when it looks for the next focus, so they change
    // under the lock. From then on Tab visits the views in the order they were added.
    w->Lock();
    declining->accepts = true;
    disabled->SetEnabled(true);
    w->Unlock();
    w->InjectKeyDown("\t");
    w.Frame();
    EXPECT_EQ(w->CurrentFocus(), declining);
    w->InjectKeyDown("\t");
    w.Frame();
    EXPECT_EQ(w->CurrentFocus(), disabled);
}

}  // namespace
