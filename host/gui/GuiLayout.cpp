/*
 * Places the window's controls by plain arithmetic from top to bottom: menu bar, button row, File
 * row, then the panel beside the picture, with the status line below. The constructor threads a
 * running top coordinate through the Build functions, and each row hands back how much width it
 * needs, from which the smallest window size is worked out. Views are laid against the window's
 * bounds at that moment; from then on their follow flags keep the distances to the edges, so
 * nothing here runs again on a resize. The views go into the window's tree and the members only
 * point at them.
 */
#include "GuiLayout.h"

#include "GuiCommands.h"
#include "PictureView.h"
#include "ProgressBar.h"
#include "QuestionBar.h"

#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float kMargin = 8;
// Rects include both their edges, so a view n pixels high runs from top to top + n - 1. That is
// the reason for each - 1 below: a 24-pixel row starting at 28 ends at 51.
constexpr float kRowHeight = 24;
constexpr float kStatusHeight = 30;  // two lines of status text
constexpr float kGap = 6;

// A button sized to its label, at (x, top), posting what to window.
BButton* MakeButton(BWindow* window, float x, float top, const char* name, const char* label, uint32 what,
                    const char* tip, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP)
{
    auto* made = new BButton(BRect(0, 0, 10, kRowHeight - 1), name, label, new BMessage(what), resizingMode);
    made->ResizeToPreferred();
    // The preferred size may be narrower than the label needs, so the label's width plus 20 is the
    // floor. The height is forced to the row's, whatever the preferred one was, to keep buttons
    // and fields level.
    made->ResizeTo(std::max(made->Bounds().Width(), be_plain_font->StringWidth(label) + 20), kRowHeight - 1);
    made->MoveTo(x, top);
    made->SetTarget(nullptr, window);
    made->SetToolTip(tip);
    window->TopView()->AddChild(made);
    return made;
}

}  // namespace

GuiLayout::GuiLayout(BWindow* window, BView* panel, uint32 seed)
{
    // The menus come first because their height decides where everything else starts. With a bar
    // 22 pixels high the button row is at 28, the File row at 58 and the content at 88.
    menus = std::make_unique<GuiMenus>(window);
    const float row1 = menus->Height() + kGap;
    const float rowRight = BuildButtonRow(window, row1, seed);
    const float row2 = row1 + kRowHeight + kGap;
    const float fileMinimum = BuildFileRow(window, row2);

    const float contentTop = row2 + kRowHeight + kGap;
    // Without a panel these stand for an empty one: the picture then starts at 10, and only its
    // own 160 pixels count for the height.
    float panelRight = kMargin;
    float panelBottom = contentTop;
    if (panel) {
        panel->MoveTo(kMargin, contentTop + 4);
        window->TopView()->AddChild(panel);
        panelRight = panel->Frame().right + kMargin;
        panelBottom = panel->Frame().bottom;
    }
    BuildBottom(window, panelRight + 2, contentTop);

    // Every button whole, the File field at least 240 wide, the panel whole
    // and a picture area beside it.
    const float width = std::max({rowRight + kMargin, fileMinimum, panelRight + 240});
    // The terms after the max are what BuildBottom takes off below the picture, so at this height
    // the picture's bottom edge meets the panel's, or lies 160 below contentTop when that is
    // lower. With contentTop 88 and a panel ending at 300 the result is 300 + 6 + 30 + 8 = 344.
    const float height = std::max(panelBottom, contentTop + 160) + kGap + kStatusHeight + kMargin;
    // Rounded up, since label widths can be fractions and a size rounded down would cut a control.
    fMinimum = BPoint(std::ceil(width), std::ceil(height));
}

GuiLayout::~GuiLayout() = default;

float GuiLayout::BuildButtonRow(BWindow* window, float top, uint32 seed)
{
    float x = kMargin;
    auto button = [&](const char* name, const char* label, uint32 what, const char* tip) {
        BButton* made = MakeButton(window, x, top, name, label, what, tip);
        // x is the left edge for the next control, so the order of the calls below is the order on
        // screen.
        x += made->Bounds().Width() + kGap;
        return made;
    };
    // A thin line between the groups: the file's, the picture's edits, the
    // settings'.
    auto separator = [&](const char* name) {
        // x already stands one gap past the last button. The line goes 4 further and the next
        // button 11 after the line, which leaves about the same space on both sides.
        x += 4;
        auto* line = new BView(BRect(x, top + 2, x, top + kRowHeight - 3), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
        line->SetViewColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_2_TINT));
        window->TopView()->AddChild(line);
        x += 1 + 4 + kGap;
    };
    openButton = button("open", "Open…", kCmdOpenChooser, "Choose a picture to open (Ctrl+O)");
    saveAsButton = button("save_as", "Save As…", kCmdSaveAs, "Save the picture under a name; .jpg asks a quality "
                                                             "(Ctrl+Shift+S)");
    separator("file_group_end");
    applyButton = button("apply", "Apply", kCmdApply, "Commit the effect to the picture (Enter)");
    undoButton = button("undo", "Undo", kCmdUndo, "Take back the last Apply (Ctrl+Z)");
    redoButton = button("redo", "Redo", kCmdRedo, "Apply again what Undo took back (Ctrl+Shift+Z)");
    separator("edit_group_end");
    button("reset", "Reset", kCmdReset, "Back to the add-on's built-in settings");
    button("new_seed", "New seed", kCmdNewSeed, "Pick another random seed");
    seedField = new BTextControl(BRect(x, top, x + 150, top + kRowHeight - 1), "seed", "Seed",
                                 std::to_string(seed).c_str(), new BMessage(kCmdSeedEntered));
    seedField->SetDigitsOnly(true);
    // Ten digits are enough for the largest seed, 4294967295, but also let larger numbers be
    // typed; SeedEntered deals with text that gives no seed.
    seedField->SetMaxLength(10);
    seedField->SetTarget(nullptr, window);
    seedField->SetToolTip("The seed of the random row and column shifts; type one and press Enter");
    window->TopView()->AddChild(seedField);
    x += 150 + kGap;
    button("save_settings", "Save settings", kCmdSaveSettings,
           "Store these settings for the next window and for nubrel apply");
    // Takes off the gap added after the last button, giving that button's right edge.
    return x - kGap;
}

float GuiLayout::BuildFileRow(BWindow* window, float top)
{
    const BRect b = window->Bounds();
    const uint32 right = B_FOLLOW_RIGHT | B_FOLLOW_TOP;
    // From the right edge leftwards: Select, Split, the zoom button.
    float x = b.right - kMargin;
    // The width is known only once the button is made, so it is made at 0 and then moved to end at
    // x. The first call therefore lands rightmost.
    auto button = [&](const char* name, const char* label, uint32 what, const char* tip) {
        BButton* made = MakeButton(window, 0, top, name, label, what, tip, right);
        x -= made->Bounds().Width();
        made->MoveTo(x, top);
        x -= kGap;
        return made;
    };
    selectButton = button("select", "Select", kCmdSelectTool,
                          "Drag a rectangle on the picture to limit the effect to it (Ctrl+R); Ctrl+Shift+A clears it");
    splitButton = button("split", "Split", kCmdSplit, "The original left of a divider you drag, the result right "
                                                      "(Ctrl+D); hold O for the whole original");
    zoomButton = button("zoom", "Fit: 100 %", kCmdZoomToggle,
                        "The zoom shown; click for Fit or 100 %; the wheel, + and - zoom, drag to pan");
    pathField = new BTextControl(BRect(kMargin, top, x, top + kRowHeight - 1), "path", "File", "",
                                 new BMessage(kCmdOpenTyped), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    pathField->SetTarget(nullptr, window);
    pathField->SetToolTip("A picture's path; Enter opens it (paste with Ctrl+V or the middle button)");
    window->TopView()->AddChild(pathField);
    // b.right - x is the space the buttons and gaps take, the same for any window width. If the
    // window's right edge is 800 and the field ends at 584, the row needs 8 + 240 + 216 = 464.
    return kMargin + 240 + (b.right - x);
}

void GuiLayout::BuildBottom(BWindow* window, float pictureLeft, float pictureTop)
{
    const BRect b = window->Bounds();
    BView* top = window->TopView();
    // The + 1 makes the status line exactly 30 rows: with the bottom edge at 599 it covers 562 to
    // 591, and the picture ends at 556.
    const float bottomTop = b.bottom - kMargin - kStatusHeight + 1;
    picture = new PictureView(BRect(pictureLeft, pictureTop, b.right - kMargin, bottomTop - kGap), "picture",
                              B_FOLLOW_ALL);
    picture->SetHint("Open a picture (Ctrl+O), type its path in File, or drop it here");
    top->AddChild(picture);

    const float buttonTop = bottomTop + std::floor((kStatusHeight - kRowHeight) / 2);
    cancelButton = new BButton(BRect(b.right - kMargin - 80, buttonTop, b.right - kMargin, buttonTop + kRowHeight - 1),
                               "cancel", "Cancel", new BMessage(kCmdCancelRun), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    cancelButton->SetTarget(nullptr, window);
    cancelButton->SetToolTip("Stop the run under way (Esc)");
    top->AddChild(cancelButton);
    progress = new ProgressBar(BRect(kMargin, bottomTop, b.right - kMargin - 90, b.bottom - kMargin), "progress",
                               B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
    top->AddChild(progress);

    // Added last so that it lies over the progress line and Cancel. It starts 4 above them, still
    // below the picture's last row.
    question = new QuestionBar(BRect(0, bottomTop - 4, b.right, b.bottom), "ask",
                               B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, window);
    top->AddChild(question);
}
