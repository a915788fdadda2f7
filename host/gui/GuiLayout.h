#pragma once
// GuiLayout: builds the window's views and places them: a row of buttons
// with the seed field, the File field under it, the add-on's panel on the
// left, the picture filling the rest, and the progress line with Cancel at
// the bottom, where the question bar covers it while it asks. Every button
// and field posts one of the Command messages to the window.
//
// The members are borrowed pointers into the window's view tree (the window
// owns the views, except the panel, which its AddOnPanel owns); they stay
// valid as long as the window.
//
// Threads: made before the window runs; used in the window's thread.

#include <support/SupportDefs.h>

class BButton;
class BView;
class BWindow;
class PictureView;
class ProgressBar;
class QuestionBar;
class TextField;

struct GuiLayout {
    enum Command : uint32 {
        kOpen = B_FOURCC('g', 'o', 'p', 'n'),
        kOpenPath = B_FOURCC('g', 'o', 'p', 'p'),  // with "path"; posted by GuiWindow::OpenFile
        kSaveAs = B_FOURCC('g', 's', 'a', 'v'),
        kApply = B_FOURCC('g', 'a', 'p', 'l'),
        kReset = B_FOURCC('g', 'r', 's', 't'),
        kNewSeed = B_FOURCC('g', 'n', 's', 'd'),
        kSeedEntered = B_FOURCC('g', 's', 'e', 'd'),
        kSaveSettings = B_FOURCC('g', 's', 's', 't'),
        kZoom = B_FOURCC('g', 'z', 'o', 'm'),
        kCancelRun = B_FOURCC('g', 'c', 'n', 'l'),
    };

    // panel may be null (an add-on without one).
    GuiLayout(BWindow* window, BView* panel, uint32 seed);

    BButton* openButton = nullptr;
    BButton* saveAsButton = nullptr;
    BButton* applyButton = nullptr;
    BButton* cancelButton = nullptr;
    BButton* zoomButton = nullptr;
    TextField* pathField = nullptr;
    TextField* seedField = nullptr;
    PictureView* picture = nullptr;
    ProgressBar* progress = nullptr;
    QuestionBar* question = nullptr;

private:
    void BuildButtonRow(BWindow* window, uint32 seed);
};
