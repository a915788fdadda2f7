#pragma once
// GuiWindow: the interactive host's one window. It holds the menu bar, the
// picture, the add-on's settings panel (an AddOnPanel), the host's buttons,
// the seed and file fields, and a progress bar with Cancel, laid out by
// GuiLayout. The window itself only dispatches, through the action table
// (GuiAction): runs are the RunController's (and the RunPresenter's, which
// shows them), the status line the WindowStatus's, the Presets menu the
// PresetMenu's, the document, its history,
// files and questions the DocumentSession's (the answers the
// QuestionAnswers'), the file commands and the file
// panel the FileCommands', zoom, split view and the selection the
// PictureView's (and the ViewCommands' on it), what it remembers the
// WindowMemory's; the window hands their outcomes to its views.
//
// Keys (the WindowKeys'): the action table's shortcuts and function keys;
// Enter is Apply when no field takes it; while a question shows, keys go to
// it alone (Escape is Cancel, Enter its safe choice); Escape cancels a drag
// under way first, else the question, the menu, the file panel or a run,
// and never closes the window; F1 lists the keys; O held (outside a text field) shows the
// original.
//
// The document is the opened picture plus whatever Apply committed to it.
// With Preview on, each preview message starts a run on a full-resolution
// copy of the document with the settings read out of the panel's controls,
// the current seed and the selection (if any); the run's result is shown
// when it ends. Apply commits the shown preview when it was made from the
// current settings, seed and selection, and otherwise runs the effect once
// more and commits that; then Preview goes off, so that a later change does
// not silently stack on the applied picture. Runs never
// overlap and this window's thread never waits on one. Open and Save As run
// on a worker in the same way: the status line says "Opening …" or
// "Saving …" and the window goes on answering; while one file job is under
// way, another Open or Save As is refused with a line that says why.
//
// Ownership: the window borrows the effect host (EffectHost: the add-on, its
// settings and its runs; it must outlive the window) and owns the
// controller, the session, the panel and its views. Whoever makes the
// window deletes it; the destructor stops the window's thread, then the
// workers (a save under way is finished first).
//
// Threads: the hooks run in the window's thread. OpenFile, the state queries
// and the waits are for other threads (the command's main thread, tests) and
// lock the window themselves.

#include "DocumentSession.h"
#include "GuiActionTarget.h"
#include "IdleSignal.h"
#include "Picture.h"
#include "RunController.h"
#include "WindowMemory.h"

#include <interface/Window.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class AddOnPanel;
class EffectHost;
class FileCommands;
class PresetMenu;
class QuestionAnswers;
class RunPresenter;
class WindowStatus;
class ViewCommands;
class WindowKeys;
struct GuiLayout;

class GuiWindow : public BWindow, private GuiActionTarget {
public:
    // flags: extra window flags (B_OFFSCREEN_WINDOW for tests,
    // B_QUIT_ON_WINDOW_CLOSE for the command). memory: what the last window
    // remembered (its Preview state, folder and quality are used here; the
    // frame is the caller's).
    GuiWindow(BRect frame, const EffectHost& host, uint32 seed, uint32 flags, WindowMemory memory = WindowMemory());
    ~GuiWindow() override;

    // The window's own keys (see above) before the views'.
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    // The zoom button follows the fit scale as the window's size changes.
    void FrameResized(float width, float height) override;

    // Asks the window to open path (as typing it and pressing Open does).
    void OpenFile(const std::string& path);

    // What the window shows and holds, as of the call.
    struct State {
        std::shared_ptr<const Picture> document;
        std::shared_ptr<const Picture> shown;
        bool showingPreview = false;
        bool unsavedApplied = false;  // the picture shown is not the one in its file
        size_t undoSteps = 0;
        size_t redoSteps = 0;
        bool previewOn = false;
        bool chooserOpen = false;
        bool busy = false;          // a run is under way or waiting
        bool fileBusy = false;      // an open or a save is under way
        status_t lastStatus = B_OK; // of the last run that ended
        int64 runsEnded = 0;        // runs whose end this window handled
        uint32 seed = 0;
        std::string status;
        bool statusIsError = false;
        std::string phase;          // the progress bar's label while busy
    };
    State CurrentState();

    // Waits until no run is under way or waiting and no open or save is
    // under way (true), or timeout microseconds have passed (false).
    bool WaitUntilIdle(bigtime_t timeout);
    // Waits until a run has reported a phase label (true), or timeout.
    bool WaitUntilRunReports(bigtime_t timeout);

    // Lets the messages posted so far, and those they post, be handled.
    void SettleMessages(bigtime_t timeout);

    // The settings the next run would use: extension keys and values, read
    // out of the panel's controls. In the window's thread or with it locked.
    std::vector<std::pair<std::string, int32>> PanelSettings() const;
    // What the window would remember now.
    WindowMemory Memory() const { return fMemory; }

private:
    void TypedPastTheEnd();

    // The actions (GuiActionTarget).
    void FileCommand(BMessage* message) override;
    void ViewCommand(BMessage* message) override;
    void Apply(BMessage* message) override;
    void Undo(BMessage*) override { UndoStep(false); }
    void Redo(BMessage*) override { UndoStep(true); }
    void ResetSettings(BMessage* message) override;
    void NewSeed(BMessage* message) override;
    void SeedEntered(BMessage* message) override;
    void SaveSettings(BMessage* message) override;
    void CancelRun(BMessage* message) override;
    void CloseWindow(BMessage* message) override;
    void Say(const std::string& text) override { SetStatus(text); }
    void ShowShortcuts(BMessage* message) override;
    void PresetCommand(BMessage* message) override;

    void UndoStep(bool redo);
    void SeedChanged(const std::string& status);
    void HandleFileDone(BMessage* message);
    void Present(const DocumentSession::Step& step);
    void SetStatus(const std::string& text, bool error = false);
    void UpdateButtons();
    void NoteIdle();

    std::unique_ptr<RunController> fRuns;
    std::unique_ptr<DocumentSession> fSession;
    std::unique_ptr<AddOnPanel> fPanel;
    std::unique_ptr<GuiLayout> fLayout;
    WindowMemory fMemory;
    std::unique_ptr<FileCommands> fFiles;  // after the memory it borrows
    std::unique_ptr<ViewCommands> fViewCommands;
    std::unique_ptr<WindowStatus> fStatus;
    IdleSignal fIdle;
    std::unique_ptr<RunPresenter> fPresenter;
    std::unique_ptr<QuestionAnswers> fAnswers;  // after what it borrows
    std::unique_ptr<PresetMenu> fPresets;  // after what it borrows
    std::unique_ptr<WindowKeys> fKeys;  // after what it borrows
};
