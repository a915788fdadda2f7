#pragma once
// GuiWindow: the interactive host's one window. It holds the picture, the
// add-on's configuration view (from MakeConfig, given a preview invoker that
// targets this window), the host's buttons, the seed and file fields, and a
// progress bar with Cancel.
//
// The document is the opened picture plus whatever Apply committed to it.
// With Preview on, each preview message starts a run on a full-resolution
// copy of the document with the settings read out of the panel's controls
// and the current seed; the run's result is shown when it ends. Apply
// commits the shown preview when it was made from the current settings and
// seed, and otherwise runs the effect once more and commits that. Both go
// through one PreviewWorker, so runs never overlap and this window's thread
// never waits on one. Open and Save As go through a FileWorker in the same
// way: the status line says "Opening …" or "Saving …" and the window goes on
// answering; while one file job is under way, another Open or Save As is
// refused with a line that says why.
//
// Ownership: the window borrows the add-on (which must outlive it) and owns
// the workers, the preview invoker and its views. Whoever makes the window
// deletes it; the destructor stops the window's thread, then the workers (a
// save under way is finished first).
//
// Threads: the hooks run in the window's thread. OpenFile, the state queries
// and WaitUntilIdle are for other threads (the command's main thread, tests)
// and lock the window themselves.

#include "FileWorker.h"
#include "Picture.h"
#include "PreviewWorker.h"
#include "Settings.h"

#include <app/Invoker.h>
#include <interface/Window.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AddOn;
class BButton;
class BControl;
class PictureView;
class ProgressBar;
class TextField;

class GuiWindow : public BWindow {
public:
    static constexpr uint32 kPreviewMessage = B_FOURCC('g', 'p', 'v', 'w');

    // flags: extra window flags (B_OFFSCREEN_WINDOW for tests,
    // B_QUIT_ON_WINDOW_CLOSE for the command).
    GuiWindow(BRect frame, const AddOn& addOn, const Settings& settings, uint32 seed, uint32 flags);
    ~GuiWindow() override;

    // Escape closes the window (asking first when the applied result is not
    // saved), or answers a question with its safe choice.
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // Asks the window to open path (as typing it and pressing Open does).
    void OpenFile(const std::string& path);

    // What the window shows and holds, as of the call.
    struct State {
        std::shared_ptr<const Picture> document;
        std::shared_ptr<const Picture> shown;
        bool showingPreview = false;
        bool unsavedApplied = false;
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

private:
    enum Purpose : int32 { kPurposePreview = 1, kPurposeApply = 2 };
    enum Ask { kAskNone, kAskClose, kAskOpen, kAskReplace };

    struct RunKey {
        const Picture* source = nullptr;
        std::vector<std::pair<std::string, int32>> settings;
        uint32 seed = 0;
        bool operator==(const RunKey&) const = default;
    };

    void BuildViews(uint32 seed);
    BControl* ControlFor(const SettingSpec& setting) const;
    bool PreviewOn() const;
    RunKey CurrentKey() const;

    void HandlePreviewRequest(BMessage* message);
    void StartRun(Purpose purpose);
    void HandleProgress(BMessage* message);
    void HandleRunDone(BMessage* message);
    void CancelRun(bool byUser);
    void EndRun();

    void DoOpen(bool confirmed);
    void DoSaveAs(bool confirmed);
    bool RefuseWhileFileBusy(const char* what);
    void StartFileJob(FileJob job, const std::string& status);
    void HandleFileDone(BMessage* message);
    void Opened(FileJobResult& result);
    void Saved(FileJobResult& result);
    void DoApply();
    void DoReset();
    void DoNewSeed();
    void DoSeedEntered();
    void DoSaveSettings();
    void DoZoom();
    void Commit(std::shared_ptr<const Picture> picture, uint32 seed);
    void ShowDocument();

    void AskUser(Ask ask, const std::string& question, const char* yesLabel);
    void Answer(bool yes);
    void SetStatus(const std::string& text, bool error = false);
    void UpdateButtons();
    void UpdateTitle();
    void NoteIdle();

    const AddOn& fAddOn;
    Settings fSettings;
    void* fModule = nullptr;  // a second reference to the add-on, for MakeConfig
    std::unique_ptr<BInvoker> fPreviewInvoker;
    std::unique_ptr<PreviewWorker> fWorker;
    std::unique_ptr<FileWorker> fFiles;

    BView* fConfigView = nullptr;
    PictureView* fPictureView = nullptr;
    ProgressBar* fProgress = nullptr;
    TextField* fPathField = nullptr;
    TextField* fSeedField = nullptr;
    BButton* fOpenButton = nullptr;
    BButton* fApplyButton = nullptr;
    BButton* fSaveAsButton = nullptr;
    BButton* fCancelButton = nullptr;
    BButton* fZoomButton = nullptr;
    BView* fAskBar = nullptr;
    BView* fAskText = nullptr;
    BButton* fAskYes = nullptr;

    std::shared_ptr<const Picture> fDocument;
    std::string fDocumentPath;
    bool fUnsaved = false;
    int64 fCommits = 0;  // results Apply committed to documents so far
    uint32 fSeed = 0;

    int64 fFileJob = 0;  // the open or save under way (0: none)
    FileJob::Kind fFileKind = FileJob::kOpen;
    std::string fFilePath;
    int64 fCommitsAtOpen = 0;

    bool fShowingPreview = false;
    RunKey fShownKey;
    int64 fActiveRun = 0;
    Purpose fActivePurpose = kPurposePreview;
    RunKey fActiveKey;
    bool fActiveCancelled = false;  // Cancel was asked of the active run
    status_t fLastStatus = B_OK;
    int64 fRunsEnded = 0;
    float fFraction = 0;

    Ask fAsk = kAskNone;
    std::string fAskPath;
    bool fCloseConfirmed = false;

    // For WaitUntilIdle / WaitUntilRunReports, written in the window's thread.
    std::mutex fIdleLock;
    std::condition_variable fIdleChanged;
    bool fIdle = true;
    int64 fWaitRun = 0;      // the run started last
    int64 fReportedRun = 0;  // the last run that reported a phase
};
