/*
 * Drives a menu bar with two menus through injected mouse and key events and checks which messages
 * reach the target. The fixture builds the menus, points their items at one RecordingHandler and
 * offers helpers that turn title and item numbers into click points. Tests look at the open menu
 * and the highlighted item between events, and at a text field that competes with the menus for
 * keys and focus. One test reads pixels from a drawn frame.
 */
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/InterfaceTestSupport.h"

namespace {

// Message codes that identify the chosen item. None of them is 0, which leaves 0 free to mean that
// no message is expected.
enum : uint32 {
    kOpen = B_FOURCC('o', 'p', 'e', 'n'),
    kSave = B_FOURCC('s', 'a', 'v', 'e'),
    kSaveAs = B_FOURCC('s', 'v', 'a', 's'),
    kClose = B_FOURCC('c', 'l', 'o', 's'),
    kZoomIn = B_FOURCC('z', 'm', 'i', 'n'),
    kFit = B_FOURCC('f', 'i', 't', ' '),
    kQuit = B_FOURCC('q', 'u', 'i', 't'),
};

// The tests refer to items by position. File holds Open 0, Save 1, Save As 2, the separator 3 and
// the disabled Close 4; View holds Zoom in 0 and Fit 1.
struct MenuFixture : ::testing::Test {
    TestWindow window{299, 199};
    BMenuBar* bar = new BMenuBar(BRect(0, 0, 299, 21), "menu bar");
    BTextControl* field = new BTextControl(BRect(10, 150, 200, 174), "field", nullptr, "x", nullptr);
    RecordingHandler target;
    BMenuItem* close = nullptr;

    void SetUp() override
    {
        window->AddHandler(&target);
        auto* file = new BMenu("File");
        file->AddItem(new BMenuItem("Open\xe2\x80\xa6", new BMessage(kOpen), 'O', B_CONTROL_KEY));
        file->AddItem(new BMenuItem("Save", new BMessage(kSave), 'S', B_CONTROL_KEY));
        // Shares its key with Save and differs only in Shift, so the shortcut search has to
        // compare modifiers exactly here.
        file->AddItem(new BMenuItem("Save As\xe2\x80\xa6", new BMessage(kSaveAs), 'S', B_CONTROL_KEY | B_SHIFT_KEY));
        file->AddSeparatorItem();
        file->AddItem(close = new BMenuItem("Close", new BMessage(kClose), 'W', B_CONTROL_KEY));
        close->SetEnabled(false);
        auto* view = new BMenu("View");
        // Has a shortcut without a modifier, which makes it compete with ordinary typing in the
        // field.
        view->AddItem(new BMenuItem("Zoom in", new BMessage(kZoomIn), '+'));
        view->AddItem(new BMenuItem("Fit", new BMessage(kFit), '0', B_CONTROL_KEY));
        for (BMenu* menu : {file, view})
            for (int32 i = 0; i < menu->CountItems(); i++)
                menu->ItemAt(i)->SetTarget(&target, nullptr);
        bar->AddMenu(file);
        bar->AddMenu(view);
        window->AddChild(bar);
        window->AddChild(field);
        window.Show();
    }
    void TearDown() override
    {
        window->Lock();
        // target is destroyed before window, being declared after it, so it must leave the window
        // first.
        window->RemoveHandler(&target);
        window->Unlock();
    }
    template <typename F>
    auto Locked(F f)
    {
        return WhileLocked(window.window.get(), f);
    }
    // Rounds down to whole pixels: a frame from 0 to 21 has its middle at 10.5 and gives 10.
    BPoint Centre(BRect r) { return BPoint(std::floor(r.left + r.Width() / 2), std::floor(r.top + r.Height() / 2)); }
    BPoint TitleCentre(int32 i)
    {
        // Title frames are in the bar's own coordinates and need converting, while item frames are
        // used below as window coordinates.
        return Locked([&] { return bar->ConvertToWindow(Centre(bar->TitleFrame(i))); });
    }
    BPoint ItemCentre(int32 i)
    {
        return Locked([&] { return Centre(bar->ItemFrame(i)); });
    }
    int32 Open() { return Locked([&] { return bar->OpenMenuIndex(); }); }
    int32 Lit() { return Locked([&] { return bar->HighlightedItem(); }); }
    // Packs the byte into a terminated string. Function keys share one byte, so the key argument
    // is what says which of them was pressed.
    void Key(uint8 code, uint32 modifiers = 0, int32 key = 0)
    {
        char bytes[2] = {char(code), 0};
        window->InjectKeyDown(bytes, modifiers, key);
        window.Frame();
    }
};

TEST_F(MenuFixture, ClickOpensAMenuAndClickOnAnItemChoosesIt)
{
    window->InjectClick(TitleCentre(0));
    window.Frame();
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(Lit(), -1) << "opened by the mouse: nothing highlighted yet";
    window->InjectClick(ItemCentre(1));
    window.Frame();
    EXPECT_EQ(Open(), -1);
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.At(0).what, kSave);
    EXPECT_EQ(target.At(0).GetInt32("index", -1), 1);

    // Disabled items and separators choose nothing and leave the menu open.
    window->InjectClick(TitleCentre(0));
    window.Frame();
    // Item 4 is the disabled Close and item 3 the separator; neither click may send a message or
    // close the menu.
    window->InjectClick(ItemCentre(4));
    window->InjectClick(ItemCentre(3));
    window.Frame();
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(target.Count(), 1u);

    // A click elsewhere closes it without choosing; one on the other title
    // opens that menu instead.
    window->InjectClick(TitleCentre(1));
    window.Frame();
    EXPECT_EQ(Open(), 1);
    // Lies outside the bar and also outside the field, which ends at 200 across and 174 down.
    window->InjectClick(BPoint(250, 190));
    window.Frame();
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_TRUE(Locked([&] { return field->IsFocus() == false; }));

    // Press on a title, drag to an item, release: chosen.
    window->InjectMouseDown(TitleCentre(1));
    window.Frame();
    window->InjectMouseMoved(ItemCentre(0));
    window->InjectMouseUp(ItemCentre(0));
    window.Frame();
    ASSERT_EQ(target.Count(), 2u);
    EXPECT_EQ(target.At(1).what, kZoomIn);
    EXPECT_EQ(Open(), -1);
}

TEST_F(MenuFixture, KeyboardNavigatesChoosesAndGivesTheFocusBack)
{
    // Gives the field the focus first, so that the test can tell whether the menu hands it back.
    Locked([&] { field->MakeFocus(true); return 0; });
    Key(B_FUNCTION_KEY, 0, B_F10_KEY);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(Lit(), 0);
    struct Step {
        uint8 key;
        int32 menu, item;
    };
    // Down skips the separator and the disabled Close, and wraps.
    const Step steps[] = {
        {B_DOWN_ARROW, 0, 1}, {B_DOWN_ARROW, 0, 2}, {B_DOWN_ARROW, 0, 0}, {B_UP_ARROW, 0, 2},
        {B_RIGHT_ARROW, 1, 0}, {B_RIGHT_ARROW, 0, 0}, {B_LEFT_ARROW, 1, 0}, {B_DOWN_ARROW, 1, 1},
        {'z', 1, 0}, {B_END, 1, 1}, {B_HOME, 1, 0},
    };
    // Each step starts where the last one ended. From Save As at 2, Down passes 3 and 4 and lands
    // on 0; Right from View wraps to File, and Left from File wraps to View. The letter z moves to
    // Zoom in by its first letter without choosing it.
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(Open(), s.menu) << "after key " << int(s.key);
        EXPECT_EQ(Lit(), s.item) << "after key " << int(s.key);
    }
    EXPECT_STREQ(Locked([&] { return field->Text(); }), "x") << "the keys went to the menu, not the field";
    // The steps end on Zoom in, so one more Down reaches Fit before Enter chooses it.
    Key(B_DOWN_ARROW);
    Key(B_ENTER);
    EXPECT_EQ(Open(), -1);
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.At(0).what, kFit);
    EXPECT_TRUE(Locked([&] { return field->IsFocus(); }));

    // Escape closes and chooses nothing.
    Key(B_FUNCTION_KEY, 0, B_F10_KEY);
    Key(B_ESCAPE);
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_TRUE(Locked([&] { return field->IsFocus(); }));
}

TEST_F(MenuFixture, WindowDispatchesShortcuts)
{
    // This shortcut belongs to the window and has no menu item, so the loop below covers both
    // sources.
    window->AddShortcut('q', B_CONTROL_KEY, new BMessage(kQuit), &target);
    Locked([&] { field->MakeFocus(true); return 0; });
    struct Case {
        const char* bytes;
        uint32 modifiers;
        uint32 expected;  // 0: no message
    };
    // The letter's case does not matter, since s and S with Ctrl and Shift both give Save As; the
    // Shift modifier decides.
    const Case cases[] = {
        {"o", B_CONTROL_KEY, kOpen},
        {"s", B_CONTROL_KEY, kSave},
        {"s", B_CONTROL_KEY | B_SHIFT_KEY, kSaveAs},
        {"S", B_CONTROL_KEY | B_SHIFT_KEY, kSaveAs},
        {"w", B_CONTROL_KEY, 0},  // disabled: nothing, and not typed either
        {"0", B_CONTROL_KEY, kFit},
        {"q", B_CONTROL_KEY, kQuit},
        {"+", 0, 0},  // the field takes a plain key
        {"a", B_CONTROL_KEY, 0},  // no shortcut: the field selects all
    };
    // Counts messages so far, so a case that expects none also fails if a stray one arrives.
    size_t expectedCount = 0;
    for (const Case& c : cases) {
        window->InjectKeyDown(c.bytes, c.modifiers);
        window.Frame();
        if (c.expected) {
            expectedCount++;
            ASSERT_EQ(target.Count(), expectedCount) << c.bytes;
            EXPECT_EQ(target.At(expectedCount - 1).what, c.expected) << c.bytes;
        } else {
            EXPECT_EQ(target.Count(), expectedCount) << c.bytes;
        }
    }
    // Of all the keys sent, only the plain plus was typed; the disabled Ctrl+W left no w behind.
    EXPECT_STREQ(Locked([&] { return field->Text(); }), "x+");
    int32 start = 0, end = 0;
    Locked([&] { field->GetSelection(&start, &end); return 0; });
    // Ctrl+A reached the field and selected both characters of x+.
    EXPECT_EQ(end - start, 2);

    // Without a focus view the plain shortcut runs.
    Locked([&] { field->MakeFocus(false); return 0; });
    // The item was registered without modifiers, yet it must match with Shift held, because many
    // keyboards need Shift to type a plus.
    window->InjectKeyDown("+", B_SHIFT_KEY);  // typed as Shift+=
    window.Frame();
    ASSERT_EQ(target.Count(), expectedCount + 1);
    EXPECT_EQ(target.At(expectedCount).what, kZoomIn);

    window->RemoveShortcut('q', B_CONTROL_KEY);
    EXPECT_FALSE(window->HasShortcut('q', B_CONTROL_KEY));
}

TEST_F(MenuFixture, OpenMenuIsDrawnWithLabelsAndShortcutText)
{
    EXPECT_STREQ(Locked([&] { return bar->MenuAt(0)->ItemAt(2)->ShortcutText(); }).String(), "Ctrl+Shift+S");
    EXPECT_STREQ(Locked([&] { return bar->MenuAt(1)->ItemAt(0)->ShortcutText(); }).String(), "+");
    window->InjectClick(TitleCentre(0));
    window.Frame();
    window->InjectMouseMoved(ItemCentre(1));
    // Taken after the pointer has moved, so the highlight on item 1 is in the picture that the
    // checks below read.
    auto frame = window.Frame();
    BRect lit = Locked([&] { return bar->ItemFrame(1); });
    BRect plain = Locked([&] { return bar->ItemFrame(0); });
    // Counts exact colour matches, with both edges of the rectangle included.
    auto count = [&](BRect r, rgb_color c) {
        int n = 0;
        for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
            for (int32 x = int32(r.left); x <= int32(r.right); x++)
                n += PixelOf(frame.get(), x, y) == c;
        return n;
    };
    // Counts pixels with little red, which finds dark text without depending on its exact colour
    // or on anti-aliased edges.
    auto dark = [&](BRect r) {
        int n = 0;
        for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
            for (int32 x = int32(r.left); x <= int32(r.right); x++)
                n += PixelOf(frame.get(), x, y).red < 100;
        return n;
    };
    const rgb_color selection = ui_color(B_MENU_SELECTION_BACKGROUND_COLOR);
    // Half the area is enough, since the label and the shortcut text cover part of the highlight.
    EXPECT_GT(count(lit, selection), int(lit.Width() * lit.Height() / 2)) << "the item under the pointer is lit";
    EXPECT_EQ(count(plain, selection), 0);
    EXPECT_GT(dark(plain), 10) << "a label";
    // The shortcut text sits at the right of the box.
    BRect right(plain.right - 50, plain.top, plain.right - 2, plain.bottom);
    // Only the rightmost strip of the row is searched, so the label on the left cannot satisfy
    // this check.
    EXPECT_GT(dark(right), 5);
    // Saves a picture of the open menu only when the variable names a folder; the checks do not
    // depend on it.
    if (const char* out = std::getenv("KIT_TEST_SHOTS"))
        window->SaveFrame((std::string(out) + "/menu.png").c_str());
    // The field below the menu's box still shows; closing redraws the window.
    window->InjectKeyDown("\x1b");
    window.Frame();
    EXPECT_EQ(Open(), -1);
}

}  // namespace
