#pragma once
// RunPresenter: the window's side of its effect runs. It turns the panel's
// preview messages, Apply and Cancel into runs on the RunController (a run
// of the document with the panel's settings, the seed and the picture's
// selection), shows their progress on the bar and their ends on the picture
// and the status line, and commits Apply's result to the session (then
// Preview goes off, so that a later change does not silently stack on the
// applied picture).
//
// Borrows the window and every part it works on (the window owns them all
// and they outlive it); changed is called whenever the buttons and menus
// may need greying anew. Threads: the window's.

#include "RunController.h"

#include <functional>
#include <memory>

class AddOnPanel;
class BMessage;
class BWindow;
class DocumentSession;
class IdleSignal;
class PictureView;
class ProgressBar;
class WindowStatus;

class RunPresenter {
public:
    struct Parts {
        BWindow* window;
        RunController& runs;
        DocumentSession& session;
        AddOnPanel& panel;
        PictureView* picture;
        ProgressBar* progress;
        WindowStatus& status;
        IdleSignal& idle;
    };
    RunPresenter(Parts parts, std::function<void()> changed);

    // For AddOnPanel::kPreviewMessage (message null: the settings or the
    // selection changed without one): a preview run, or the document again.
    void PreviewRequested(BMessage* message);
    void Start(RunPurpose purpose);
    // For PreviewWorker::kProgressMessage and kRunDoneMessage.
    void Progress(BMessage* message);
    void Done(BMessage* message);
    // Cancels the run under way; byUser says so and shows the document.
    void Cancel(bool byUser);
    // Commits the preview shown when these settings made it, else runs.
    void Apply();
    void ShowDocument();

private:
    RunSpec Spec() const;
    void Commit(std::shared_ptr<const Picture> picture, uint32 seed);
    void EndRun();

    BWindow* fWindow;
    RunController& fRuns;
    DocumentSession& fSession;
    AddOnPanel& fPanel;
    PictureView* fPicture;
    ProgressBar* fProgress;
    WindowStatus& fStatus;
    IdleSignal& fIdle;
    std::function<void()> fChanged;
};
