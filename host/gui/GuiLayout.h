#pragma once
// GuiLayout: builds the window's views and places them: the menu bar at the
// top; a row of buttons with the seed field; the File field with the view
// buttons (zoom, split, select) beside it; the add-on's panel on the left,
// the picture filling the rest; and the progress line with Cancel at the
// bottom, where the question bar covers it while it asks. Every button,
// field and menu item posts one of the GuiCommand messages to the window.
// Buttons and fields carry tooltips; MinimumSize() is the smallest window
// that still shows every control whole.
//
// The view members are borrowed pointers into the window's view tree (the
// window owns the views, except the panel, which its AddOnPanel owns); they
// stay valid as long as the window. The layout owns the menus' bookkeeping.
//
// Threads: made before the window runs; used in the window's thread.

#include "GuiMenus.h"

#include <interface/Point.h>
#include <support/SupportDefs.h>

#include <memory>

class BButton;
class BTextControl;
class BView;
class BWindow;
class PictureView;
class ProgressBar;
class QuestionBar;

struct GuiLayout {
    // panel may be null (an add-on without one).
    GuiLayout(BWindow* window, BView* panel, uint32 seed);
    ~GuiLayout();

    std::unique_ptr<GuiMenus> menus;
    BButton* openButton = nullptr;
    BButton* saveAsButton = nullptr;
    BButton* applyButton = nullptr;
    BButton* undoButton = nullptr;
    BButton* redoButton = nullptr;
    BButton* cancelButton = nullptr;
    BButton* zoomButton = nullptr;
    BButton* splitButton = nullptr;
    BButton* selectButton = nullptr;
    BTextControl* pathField = nullptr;
    BTextControl* seedField = nullptr;
    PictureView* picture = nullptr;
    ProgressBar* progress = nullptr;
    QuestionBar* question = nullptr;

    // The window's smallest content size (width, height).
    BPoint MinimumSize() const { return fMinimum; }

private:
    float BuildButtonRow(BWindow* window, float top, uint32 seed);
    float BuildFileRow(BWindow* window, float top);
    void BuildBottom(BWindow* window, float pictureLeft, float pictureTop);

    BPoint fMinimum;
};
