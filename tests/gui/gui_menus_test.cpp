// The window's menus as the user sees them: every menu, item, separator and
// shortcut in its place, which items are greyed or ticked as the document
// changes, the window shortcuts without an item, and the texts F1 and About
// leave on the status line.

#include "GuiWindow.h"
#include "GuiTestSupport.h"
#include "GuiAction.h"
#include "KeysPanel.h"
#include "GuiCommands.h"
#include "PictureView.h"

#include "EffectHost.h"
#include "PictureFiles.h"

#include <gtest/gtest.h>

#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// Checks the window's menus by turning the whole bar into text and comparing it with expected
// lines. Each check takes a fresh dump through Menus, since the text is a snapshot, and the tests
// change the window between dumps with injected keys, mouse events and posted commands. Views are
// read under the window's lock, after the queued messages are settled. The searched fragments end
// in a line break right after the message code or the tick, so an unexpected " off" or " on" makes
// the search fail.
std::string FourCC(uint32 what)
{
    // The brace list gives a string of exactly four characters, high byte first, so an item
    // without a message (code 0) adds four NUL characters, not an empty text.
    return {char(what >> 24), char(what >> 16), char(what >> 8), char(what)};
}

// One line per item: its label, its shortcut, its message, and whether it
// is greyed ("off") or ticked ("on"); "-" for a separator.
std::string Dump(BMenuBar* bar)
{
    std::string text;
    for (int32 m = 0; m < bar->CountMenus(); ++m) {
        BMenu* menu = bar->MenuAt(m);
        text += std::string(menu->Title()) + "\n";
        for (int32 i = 0; i < menu->CountItems(); ++i) {
            BMenuItem* item = menu->ItemAt(i);
            // Asked first, so that a separator's label, shortcut and message are not looked at.
            if (item->IsSeparator()) {
                text += "  -\n";
                continue;
            }
            // A greyed Save reads "  Save [Ctrl+S] gsve off", a ticked Split view "  Split view
            // [Ctrl+D] gspl on"; an item without a shortcut keeps the empty brackets.
            text += std::string("  ") + item->Label() + " [" + item->ShortcutText().String() + "] " +
                    FourCC(item->Message() ? item->Message()->what : 0) + (item->IsEnabled() ? "" : " off") +
                    (item->IsMarked() ? " on" : "") + "\n";
        }
    }
    return text;
}

// Each test starts with a window of 1000 x 700 (BRect edges are inclusive) and no picture, so a
// test that needs one calls OpenPicture itself.
class GuiMenusTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so its failure has
        // to be asked for before a window is built on it.
        if (!HasFatalFailure())
            ShowWindow(BRect(0, 0, 999, 699), 9);
    }

    std::string Menus()
    {
        // Settled before the lock is taken: a looper handles its messages with its own lock held,
        // so it could not empty its queue while this thread has it.
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        const std::string text = Dump(fWindow->KeyMenuBar());
        fWindow->Unlock();
        return text;
    }

    // An ASSERT that fails in here ends this helper but not the calling test, which goes on and
    // fails at its own checks.
    void OpenPicture()
    {
        Picture picture(40, 30, PixelKind::RGB);
        const std::string path = fDir + "/menus.png";
        ASSERT_TRUE(WritePicture(picture, path, WriteOptions{}, nullptr).ok());
        fWindow->OpenFile(path);
        ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    }
};

TEST_F(GuiMenusTest, TheMenusHoldTheirItemsInOrderWithTheirShortcuts)
{
    // The whole text is compared at once, so an added, missing or moved item fails too. With no
    // picture open the items for saving, undo, redo and clearing are greyed, while Reset settings
    // and Select area are not.
    EXPECT_EQ(Menus(), "File\n"
                       "  Open… [Ctrl+O] gopc\n"
                       "  Save [Ctrl+S] gsve off\n"
                       "  Save As… [Ctrl+Shift+S] gsav off\n"
                       "  -\n"
                       "  Close [Ctrl+W] gcls\n"
                       "  Quit [Ctrl+Q] gqut\n"
                       "Edit\n"
                       "  Undo [Ctrl+Z] gund off\n"
                       "  Redo [Ctrl+Shift+Z] grdo off\n"
                       "  -\n"
                       "  Reset settings [] grst\n"
                       "  -\n"
                       "  Select area [Ctrl+R] gsel\n"
                       "  Clear selection [Ctrl+Shift+A] gcsl off\n"
                       "View\n"
                       "  Fit [Ctrl+0] gzft\n"
                       "  100 % [Ctrl+1] gz11\n"
                       "  Zoom in [+] gzin\n"
                       "  Zoom out [-] gzot\n"
                       "  -\n"
                       "  Split view [Ctrl+D] gspl\n"
                       "Presets\n"
                       "  batiste [] gPch\n"
                       "  linen [] gPch\n"
                       "  canvas [] gPch\n"
                       "  tweed [] gPch\n"
                       "  burlap [] gPch\n"
                       "  -\n"
                       "  Save current as… [Ctrl+Shift+P] gPsv\n"
                       "  -\n"
                       "  Manage: Rename… [] gPrn\n"
                       "  Manage: Delete… [] gPdl\n"
                       "Help\n"
                       "  Keyboard shortcuts (F1) [] gkey\n"
                       "  About [] gabt\n");

    // The shortcuts with no item of their own.
    fWindow->Lock();
    // The dump cannot show these, as it lists items. What is checked is that each key is
    // registered, not what it does.
    EXPECT_TRUE(fWindow->HasShortcut('y', B_CONTROL_KEY));
    EXPECT_TRUE(fWindow->HasShortcut('=', 0));
    EXPECT_TRUE(fWindow->HasShortcut('+', B_CONTROL_KEY));
    EXPECT_TRUE(fWindow->HasShortcut('=', B_CONTROL_KEY));
    EXPECT_TRUE(fWindow->HasShortcut('-', B_CONTROL_KEY));
    fWindow->Unlock();
}

TEST_F(GuiMenusTest, ItemsAreGreyedAndTickedAsTheDocumentAndTheViewChange)
{
    OpenPicture();
    fWindow->InjectKeyDown("d", B_CONTROL_KEY);
    fWindow->InjectKeyDown("r", B_CONTROL_KEY);
    std::string menus = Menus();
    // Both lines in one search also show that the two items are neighbours and that neither is
    // greyed any more.
    EXPECT_NE(menus.find("  Save [Ctrl+S] gsve\n  Save As… [Ctrl+Shift+S] gsav\n"), std::string::npos) << menus;
    EXPECT_NE(menus.find("  Split view [Ctrl+D] gspl on\n"), std::string::npos) << menus;
    EXPECT_NE(menus.find("  Select area [Ctrl+R] gsel on\n"), std::string::npos) << menus;
    // The tool being ticked is not enough: with no rectangle drawn yet there is nothing to clear.
    EXPECT_NE(menus.find("  Clear selection [Ctrl+Shift+A] gcsl off\n"), std::string::npos) << menus;

    // A selection drawn at 100 % makes Clear selection available.
    fWindow->PostMessage(kCmdActualSize);
    // The zoom has to be handled before the picture's origin is read, or the drag below would
    // start from a stale place.
    fWindow->SettleMessages(kLimit);
    fWindow->Lock();
    auto* view = dynamic_cast<PictureView*>(fWindow->FindView("picture"));
    ASSERT_TRUE(view);
    const BPoint origin = view->ConvertToWindow(view->PictureOrigin());
    fWindow->Unlock();
    // The halves aim at the middle of a pixel: the drag goes from picture pixel (5, 5) to (20,
    // 15), well inside the 40 x 30 picture.
    fWindow->InjectMouseDown(BPoint(origin.x + 5.5f, origin.y + 5.5f));
    fWindow->InjectMouseMoved(BPoint(origin.x + 20.5f, origin.y + 15.5f));
    fWindow->InjectMouseUp(BPoint(origin.x + 20.5f, origin.y + 15.5f));
    ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    menus = Menus();
    EXPECT_NE(menus.find("  Clear selection [Ctrl+Shift+A] gcsl\n"), std::string::npos) << menus;

    // Enter applies the settings, which makes the one step that Undo then offers; Redo stays
    // greyed until that step is taken back.
    fWindow->InjectKeyDown("\n");
    ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    menus = Menus();
    EXPECT_NE(menus.find("  Undo [Ctrl+Z] gund\n  Redo [Ctrl+Shift+Z] grdo off\n"), std::string::npos) << menus;
    fWindow->InjectKeyDown("z", B_CONTROL_KEY);
    ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    menus = Menus();
    EXPECT_NE(menus.find("  Undo [Ctrl+Z] gund off\n  Redo [Ctrl+Shift+Z] grdo\n"), std::string::npos) << menus;
}

TEST_F(GuiMenusTest, F1ShowsEveryKeyOfTheTableInAPanelThatEscapeClosesAndAboutSaysItsText)
{
    EXPECT_EQ(GuiAction::ShortcutList(),
              "Ctrl+O open, Ctrl+S save, Ctrl+Shift+S save as, Ctrl+W close, Ctrl+Q quit; "
              "Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y redo; Enter apply, Esc cancel (a drag, a question, a menu, the file "
              "panel, a run); + and - zoom (or the wheel), Ctrl+0 fit, Ctrl+1 100 %, arrows pan, Ctrl+D split view, "
              "hold O for the original; Ctrl+R select an area, Ctrl+Shift+A clear it; F10 the menus; Ctrl+Shift+P save "
              "the settings as a preset");
    // Gives the panel's rows as one string, "key=text;" for a row and "|" for a row without a key,
    // which parts the groups. Without a panel it gives "(none)", so one comparison tells whether
    // it is open.
    auto panelRows = [&] {
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        auto* panel = dynamic_cast<KeysPanel*>(fWindow->FindView("keys"));
        std::string rows = panel ? "" : "(none)";
        // The empty vector gives the loop nothing to walk when there is no panel, so the null
        // pointer is not followed.
        for (const auto& row : panel ? panel->Rows() : std::vector<std::pair<std::string, std::string>>{})
            rows += row.first.empty() ? "|" : row.first + "=" + row.second + ";";
        fWindow->Unlock();
        return rows;
    };
    // Function keys share one character, B_FUNCTION_KEY; the key code passed beside it says that
    // this one is F1.
    const std::string f1(1, char(B_FUNCTION_KEY));
    fWindow->InjectKeyDown(f1.c_str(), 0, B_F1_KEY);
    const std::string rows = panelRows();
    EXPECT_NE(rows.find("Ctrl+O=open;Ctrl+S=save;"), std::string::npos) << rows;
    // The "|" before Ctrl+Z shows that a new group starts there.
    EXPECT_NE(rows.find(";|Ctrl+Z=undo;"), std::string::npos) << rows;
    EXPECT_NE(rows.find("F10=the menus;|Ctrl+Shift+P=save the settings as a preset;"), std::string::npos) << rows;
    fWindow->InjectKeyDown("\x1b");
    EXPECT_EQ(panelRows(), "(none)");
    fWindow->PostMessage(kCmdShortcuts);
    EXPECT_NE(panelRows(), "(none)");
    // F1 on an open panel closes it, so the key toggles while Escape just closes.
    fWindow->InjectKeyDown(f1.c_str(), 0, B_F1_KEY);
    EXPECT_EQ(panelRows(), "(none)");
    fWindow->PostMessage(kCmdAbout);
    fWindow->SettleMessages(kLimit);
    EXPECT_EQ(fWindow->CurrentState().status,
              "Nubrel: a woven pile look (relief, grain, wandering rows and columns) for your pictures");
}

}  // namespace
