#pragma once
// WindowKeys: the window's own keys, taken before its views see them, and
// the shortcuts panel (KeysPanel) F1 shows. While a question shows, the keys
// go to it alone (QuestionAnswers), but for an Escape during a drag, which
// cancels the drag first (BWindow::CancelTracking); O held outside a text field and the
// file panel shows the original; Enter does nothing under the shortcuts
// panel; function keys are the action table's; Escape answers Cancel to a
// pending question, else leaves an open menu to close itself, else hides
// the shortcuts panel, else closes the file panel, else cancels a run.
//
// Ownership: borrows the window, the question answers, the session, the file
// commands, the picture view, the runs, their presenter and the menus, which
// outlive it. The shortcuts panel, while it shows, is a child of the window,
// made and deleted here. Threads: the window's.

#include <support/SupportDefs.h>

class BMessage;
class BWindow;
class DocumentSession;
class FileCommands;
class GuiMenus;
class KeysPanel;
class PictureView;
class QuestionAnswers;
class RunController;
class RunPresenter;

class WindowKeys {
public:
    struct Parts {
        BWindow* window;
        QuestionAnswers& answers;
        DocumentSession& session;
        FileCommands& files;
        PictureView* picture;
        RunController& runs;
        RunPresenter& presenter;
        const GuiMenus& menus;  // the shortcuts panel starts below them
    };
    explicit WindowKeys(Parts parts);

    // message: a B_KEY_DOWN or B_KEY_UP; true when it was taken here and
    // goes no further.
    bool Dispatch(BMessage* message);
    // Shows the shortcuts panel, or hides it when it shows.
    void ToggleShortcuts();

private:
    void CloseChooser();

    Parts fParts;
    KeysPanel* fShortcuts = nullptr;  // the shortcuts panel while it shows
};
