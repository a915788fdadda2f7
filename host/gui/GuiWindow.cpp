/*
 * Connects the window's parts and carries each message to the one that deals with it. Keys pass
 * through DispatchMessage first, where the presets' question, the window's keys and the panel may
 * act before the focused view; everything else arrives in MessageReceived, which tries worker and
 * view messages, then the action table, then file commands. File operations yield a Step that
 * Present turns into a question or a status, while runs go through the presenter. State is touched
 * in the window's thread: OpenFile only posts, CurrentState takes the lock, and the waiting
 * functions are for other threads.
 */
#include "GuiWindow.h"

#include "AddOnPanel.h"
#include "FileCommands.h"
#include "GuiAction.h"
#include "GuiCommands.h"
#include "GuiLayout.h"
#include "PictureView.h"
#include "PresetMenu.h"
#include "ProgressBar.h"
#include "QuestionAnswers.h"
#include "QuestionBar.h"
#include "RunPresenter.h"
#include "WindowStatus.h"
#include "ViewCommands.h"
#include "WindowKeys.h"

#include <app/AppDefs.h>
#include <interface/Button.h>
#include <interface/TextControl.h>

GuiWindow::GuiWindow(BRect frame, const EffectHost& host, uint32 seed, uint32 flags, WindowMemory memory)
    : BWindow(frame, "Nubrel", B_TITLED_WINDOW, flags),
      fRuns(std::make_unique<RunController>(host, this, seed)),
      fSession(std::make_unique<DocumentSession>(this)),
      fPanel(std::make_unique<AddOnPanel>(host, this)),
      fLayout(std::make_unique<GuiLayout>(this, fPanel->View(), seed)),
      fMemory(std::move(memory))
{
    // The order matters from here on: each helper is handed views or references to helpers made
    // above it, and fKeys, which needs the most of them, comes last. The callbacks capture this
    // and use members such as fPresenter, so they must not be called before those exist.
    fViewCommands = std::make_unique<ViewCommands>(fLayout->picture, fLayout->zoomButton);
    fFiles = std::make_unique<FileCommands>(this, fLayout->menus->Height(), *fSession, fLayout->pathField, fMemory);
    fAnswers = std::make_unique<QuestionAnswers>(
        QuestionAnswers::Parts{*fSession, fLayout->question, *fFiles, fLayout->pathField, TopView()},
        [this](const DocumentSession::Step& step) { Present(step); }, [this] { PostMessage(B_QUIT_REQUESTED); });
    fStatus = std::make_unique<WindowStatus>(fLayout->progress, *fPanel, *fRuns);
    fPresenter = std::make_unique<RunPresenter>(
        RunPresenter::Parts{this, *fRuns, *fSession, *fPanel, fLayout->picture, fLayout->progress, *fStatus, fIdle},
        [this] { UpdateButtons(); });
    fPresets = std::make_unique<PresetMenu>(
        PresetMenu::Parts{*fLayout->menus, *fPanel, *fRuns, fLayout->seedField, fLayout->question, TopView(), *fStatus},
        [this] {
            fPresenter->PreviewRequested(nullptr);
            UpdateButtons();
        });
    fKeys = std::make_unique<WindowKeys>(WindowKeys::Parts{this, *fAnswers, *fSession, *fFiles, fLayout->picture,
                                                           *fRuns, *fPresenter, *fLayout->menus});
    const BPoint minimum = fLayout->MinimumSize();
    // The minimum counts pixels, while limits and bounds are one less: a minimum of 700 becomes a
    // limit of 699. The explicit resize below brings up a frame that came in too small.
    SetSizeLimits(minimum.x - 1, 1e6f, minimum.y - 1, 1e6f);
    if (Bounds().Width() + 1 < minimum.x || Bounds().Height() + 1 < minimum.y)
        ResizeTo(std::max(Bounds().Width(), minimum.x - 1), std::max(Bounds().Height(), minimum.y - 1));
    // Makes Enter press Apply where no focused view takes the key itself.
    SetDefaultButton(fLayout->applyButton);
    fPanel->SetPreview(fMemory.Get().preview);
    if (!fPanel->View())
        SetStatus("", true);
    else
        SetStatus("Turn Preview on to see the effect; Apply commits it");
    UpdateButtons();
    SetTitle(fSession->Title().c_str());
}

GuiWindow::~GuiWindow()
{
    // The window's thread first, so that no hook runs on a half-destroyed
    // window; then the workers, whose last messages to us are dropped; then
    // the panel, whose view goes before the module that made it.
    Quit();
    fRuns.reset();
    fSession.reset();
    fPanel.reset();
}

void GuiWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    // While O is held the original is shown. Once the window is inactive the key-up would never
    // arrive, and the picture would stay on the original.
    if (message && message->what == B_WINDOW_ACTIVATED && !message->GetBool("active", true))
        fLayout->picture->SetShowOriginal(false);  // the release of O goes elsewhere
    if (message && message->what == B_WINDOW_ACTIVATED && message->GetBool("active", true))
        fPresets->RefreshIfChanged();  // another program may have saved one
    if (message && message->what == B_KEY_DOWN && fPresets->Key(message))
        return;  // the Presets menu's question takes it
    if (message && (message->what == B_KEY_DOWN || message->what == B_KEY_UP) && fKeys->Dispatch(message))
        return;
    const char* bytes = nullptr;
    // Worked out before the dispatch and needed on both sides of it: the panel sees the key before
    // the focused view does, and is asked what came of it only after the view has handled it.
    const bool key = message && message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK && bytes;
    if (key)
        fPanel->KeyToFocus(CurrentFocus(), bytes);
    BWindow::DispatchMessage(message, handler);
    if (key)
        TypedPastTheEnd();
}

void GuiWindow::TypedPastTheEnd()
{
    // Two separate results: the text tells of a clamped value, and the flag says that a stored
    // value was dropped. The text wins the status line; a drop alone clears it, so an earlier
    // message about the old value does not linger.
    bool storedDropped = false;
    const std::string clamped = fPanel->TypedPastTheEnd(&storedDropped);
    if (storedDropped)
        fPresenter->PreviewRequested(nullptr);  // the slider may not have moved
    if (!clamped.empty())
        SetStatus(clamped, true);
    else if (storedDropped)
        SetStatus("");
}

void GuiWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case AddOnPanel::kPreviewMessage:
        fPresenter->PreviewRequested(message);
        fPresets->SettingsChanged();
        break;
    case PreviewWorker::kProgressMessage:
        fPresenter->Progress(message);
        break;
    case PreviewWorker::kRunDoneMessage:
        fPresenter->Done(message);
        break;
    case FileWorker::kFileDoneMessage:
        HandleFileDone(message);
        break;
    case QuestionBar::kYesMessage:
    case QuestionBar::kNoMessage:
    case QuestionBar::kSaveMessage:
        // Presets and document share one question bar and its answers look alike, so whoever is
        // asking now must get them.
        if (fPresets->Asking())
            fPresets->Answer(message->what);
        else
            fAnswers->Answer(message->what);
        break;
    case PictureView::kViewChanged:
        ViewCommand(message);
        break;
    default:
        // Dispatch returns false for a command that has no row in the table. What neither it nor
        // FileCommands knows must still reach BWindow, which handles the system's own messages.
        if (GuiAction::Dispatch(*this, message))
            break;
        if (FileCommands::Handles(message->what))
            FileCommand(message);  // the file panel's answers and drops
        else
            BWindow::MessageReceived(message);
        break;
    }
}

bool GuiWindow::QuitRequested()
{
    // Returning false keeps the window open while the question shows. Once the answer allows
    // closing, another B_QUIT_REQUESTED is posted and this runs again from the top, so runs are
    // stopped and the window's memory is written only when it really closes.
    if (std::optional<DocumentSession::Step> ask = fSession->AskBeforeClose()) {
        Present(*ask);
        return false;
    }
    fRuns->StopAll();
    // Stored as a count of pixels: bounds 799 wide are kept as 800.
    fMemory.Edit().width = int32(Bounds().Width()) + 1;
    fMemory.Edit().height = int32(Bounds().Height()) + 1;
    fMemory.Edit().preview = fPanel->PreviewOn();
    fMemory.Save();  // a store that cannot be written only forgets
    return BWindow::QuitRequested();
}

void GuiWindow::FrameResized(float width, float height)
{
    BWindow::FrameResized(width, height);
    // The view changes size with the window, and a fitted picture's zoom with it, so the zoom
    // button's label is renewed.
    fViewCommands->ShowZoom();
}

void GuiWindow::OpenFile(const std::string& path)
{
    // Posted, not opened here, so any thread may call this; the file job then starts in the
    // window's thread like one the user asked for.
    BMessage message(kCmdOpenPath);
    message.AddString("path", path.c_str());
    PostMessage(&message);
}

std::vector<std::pair<std::string, int32>> GuiWindow::PanelSettings() const
{
    return fPanel->Values();
}

// Files.

void GuiWindow::FileCommand(BMessage* message)
{
    if (message->what == B_CANCEL)
        fAnswers->ForgetClose();  // the Save As the close question asked for
    // No step means there is nothing to tell, and the status line stays as it is.
    std::optional<DocumentSession::Step> step = fFiles->Handle(message);
    if (step)
        Present(*step);
    if (step && step->error && !step->fileJobStarted)
        fFiles->ShowOwnPath();  // a refused drop or Save As names no file of the picture's
}

void GuiWindow::HandleFileDone(BMessage* message)
{
    // The session decides what the message means for the document. An ignored end must leave at
    // once, before anything below touches the picture, the status or a pending close.
    const DocumentSession::FileEnd end = fSession->FileDone(message, fRuns->ShowingPreview());
    if (end.kind == DocumentSession::FileEnd::kIgnored)
        return;
    const bool opened = end.kind == DocumentSession::FileEnd::kOpened;
    if (opened) {
        // A run still under way works on the previous picture, so it is stopped before the new one
        // goes in. The selection goes too, as its coordinates belong to the old picture.
        fPresenter->Cancel(false);
        fLayout->picture->SetSelection(std::nullopt);
        fLayout->picture->SetOriginal(fSession->Document());
        fPresenter->ShowDocument();
        fViewCommands->FitOpened();  // each picture starts whole, whatever the last one was zoomed to
    }
    if (opened || end.kind == DocumentSession::FileEnd::kSaved)
        fFiles->Remember(fSession->Path());
    if (end.kind == DocumentSession::FileEnd::kFailed || end.kind == DocumentSession::FileEnd::kCopied)
        fFiles->ShowOwnPath();
    if (end.kind == DocumentSession::FileEnd::kSaved)
        fStatus->SetOpenNotes("");  // the file now holds what the window shows
    // Only the decision is taken here. The closing itself waits until the end of the function,
    // when status, title and buttons are up to date.
    const bool closeNow = fAnswers->CloseAfterFileEnd(end.kind);
    // Set before Present, whose status text passes through the same fStatus.
    if (opened)
        fStatus->SetOpenNotes(end.step.notes);
    Present(end.step);
    if (opened && fPanel->PreviewOn())
        fPresenter->Start(RunPurpose::kPreview);
    // These follow the preview's start on purpose: UpdateButtons and NoteIdle read the active
    // runs, so Cancel is enabled for the new preview, and a thread waiting for idle is not let go
    // between the file's end and that preview.
    SetTitle(fSession->Title().c_str());
    UpdateButtons();
    NoteIdle();
    if (closeNow)
        fAnswers->CloseNow();
}

// The other actions.

void GuiWindow::Apply(BMessage*)
{
    fPresenter->Apply();
}

void GuiWindow::CancelRun(BMessage*)
{
    // True is for the user's own Cancel; opening a picture and UndoStep, which stop a run only
    // because the document changes, pass false.
    fPresenter->Cancel(true);
}

void GuiWindow::ShowShortcuts(BMessage*)
{
    fKeys->ToggleShortcuts();
}

void GuiWindow::PresetCommand(BMessage* message)
{
    fPresets->Handle(message);
}

void GuiWindow::CloseWindow(BMessage*)
{
    // Goes through QuitRequested like the window's close button, so the question about unsaved
    // work is asked here too.
    PostMessage(B_QUIT_REQUESTED);
}

void GuiWindow::UndoStep(bool redo)
{
    // A run under way started from the document as it was before this step, so its result must not
    // arrive afterwards.
    if (fRuns->Active())
        fPresenter->Cancel(false);
    if (!(redo ? fSession->Redo() : fSession->Undo())) {
        SetStatus(redo ? "nothing to redo" : "nothing to undo", true);
        return;
    }
    fPresenter->ShowDocument();
    // Read after the step, so the counts are the new ones. Undoing one of three applied steps
    // gives "Undone: 2 step(s) to undo, 1 to redo", followed by whether the document matches the
    // file.
    const UndoHistory& history = fSession->History();
    SetStatus(std::string(redo ? "Redone" : "Undone") + ": " + std::to_string(history.UndoSteps()) +
              " step(s) to undo, " + std::to_string(history.RedoSteps()) + " to redo" +
              (fSession->Unsaved() ? "; not saved" : "; as in the file"));
    SetTitle(fSession->Title().c_str());
    UpdateButtons();
    // The preview was made from the other document, so it has to be made again.
    if (fPanel->PreviewOn())
        fPresenter->Start(RunPurpose::kPreview);
}

void GuiWindow::ResetSettings(BMessage*)
{
    // Each change sends its own preview message; the worker keeps only the
    // newest request.
    fPanel->Reset();
    SetStatus("Settings reset to the add-on's built-in values");
}

void GuiWindow::NewSeed(BMessage*)
{
    fRuns->SetSeed(RunController::RandomSeed());
    // The field is set from what fRuns now holds, so the field, the status and the next run agree.
    fLayout->seedField->SetText(std::to_string(fRuns->Seed()).c_str());
    SeedChanged("New seed " + std::to_string(fRuns->Seed()));
}

void GuiWindow::SeedEntered(BMessage*)
{
    const std::string text = fLayout->seedField->Text();
    const std::optional<uint32> seed = RunController::ParseSeed(text);
    // The seed in fRuns stays as it was, and the field keeps the typed text so that it can be
    // corrected.
    if (!seed) {
        SetStatus("the seed must be a whole number from 0 to 4294967295, not \"" + text + "\"", true);
        return;
    }
    fRuns->SetSeed(*seed);
    SeedChanged("Seed " + std::to_string(*seed));
}

void GuiWindow::SeedChanged(const std::string& status)
{
    SetStatus(status);
    // With preview off or no picture open there is nothing to run; the seed simply stays in fRuns.
    if (fPanel->PreviewOn() && fSession->Document())
        fPresenter->Start(RunPurpose::kPreview);
}

void GuiWindow::SaveSettings(BMessage*)
{
    // A Result holds either the text to show or a failure with its message; both end up in the
    // status line, the second as an error.
    Result<std::string> saved = fPanel->SaveToStore();
    SetStatus(saved ? *saved : saved.failure().message, !saved);
}

// View commands and the view's own changes (PictureView::kViewChanged).
void GuiWindow::ViewCommand(BMessage* message)
{
    bool selectionChanged = false;
    // Commands from buttons and menus and changes made on the picture itself report in the same
    // way: a status text, empty for none, and whether the selection changed. A changed selection
    // limits the effect to other pixels, so it asks for a new preview.
    const std::string text = message->what == PictureView::kViewChanged
                                 ? fViewCommands->ViewChanged(message, &selectionChanged)
                                 : fViewCommands->Handle(message, &selectionChanged);
    if (!text.empty())
        SetStatus(text);
    UpdateButtons();
    if (selectionChanged)
        fPresenter->PreviewRequested(nullptr);
}

// Questions and status.

void GuiWindow::Present(const DocumentSession::Step& step)
{
    // Marked busy in the same turn that started the job, so a waiting thread cannot slip through
    // before the worker begins. HandleFileDone ends this state through NoteIdle.
    if (step.fileJobStarted)
        fIdle.SetIdle(false);
    // A question takes the place of the status text; a step that asks does not show its status.
    if (step.ask != DocumentSession::Question::kNone) {
        fPresets->Abandon();  // the document's question takes the bar
        fLayout->question->Ask(step.question, step.yesLabel, step.saveLabel);
    } else {
        SetStatus(step.status, step.error);
    }
    // A file job greys Open, Save As and the Save items until its end is handled.
    if (step.fileJobStarted)
        UpdateButtons();
}

void GuiWindow::SetStatus(const std::string& text, bool error)
{
    fStatus->Set(text, error);
}

void GuiWindow::UpdateButtons()
{
    const bool document = fSession->Document() != nullptr;
    const UndoHistory& history = fSession->History();
    fLayout->cancelButton->SetEnabled(fRuns->Active() != 0);
    fLayout->openButton->SetEnabled(!fSession->FileBusy());
    fLayout->applyButton->SetEnabled(document);
    fLayout->saveAsButton->SetEnabled(document && !fSession->FileBusy());
    fLayout->undoButton->SetEnabled(history.CanUndo());
    fLayout->redoButton->SetEnabled(history.CanRedo());
    PictureView* picture = fLayout->picture;
    // The menus get the same conditions as the buttons above, so an item and its button cannot
    // disagree. Whatever changes one of these values must call this function afterwards.
    GuiAction::State state;
    state.canSave = document && !fSession->FileBusy();
    state.canUndo = history.CanUndo();
    state.canRedo = history.CanRedo();
    state.split = picture->Split();
    state.selectTool = picture->SelectToolOn();
    state.selection = picture->CurrentSelection().has_value();
    fLayout->menus->Update(state);
}

void GuiWindow::NoteIdle()
{
    // Both kinds of work must be over: a save that ends while a preview runs leaves the window
    // busy.
    fIdle.SetIdle(fRuns->Active() == 0 && !fSession->FileBusy());
}

// Cross-thread queries.

GuiWindow::State GuiWindow::CurrentState()
{
    State state;
    // All fields are read under one lock, so they describe a single moment; without it a message
    // handled in between could pair the old document with the new undo counts.
    Lock();
    state.document = fSession->Document();
    state.shown = fLayout->picture->Shown();
    state.showingPreview = fRuns->ShowingPreview();
    state.unsavedApplied = fSession->Unsaved();
    state.undoSteps = fSession->History().UndoSteps();
    state.redoSteps = fSession->History().RedoSteps();
    state.previewOn = fPanel->PreviewOn();
    state.chooserOpen = fFiles->Chooser().IsOpen();
    state.busy = fRuns->Active() != 0;
    state.fileBusy = fSession->FileBusy();
    state.lastStatus = fRuns->LastStatus();
    state.runsEnded = fRuns->RunsEnded();
    state.seed = fRuns->Seed();
    state.status = fLayout->progress->Status();
    state.statusIsError = fLayout->progress->StatusIsError();
    // Empty unless the progress line is running, so a label left from an earlier run is not
    // reported.
    state.phase = fLayout->progress->Running() ? fLayout->progress->Label() : "";
    Unlock();
    return state;
}

void GuiWindow::SettleMessages(bigtime_t timeout)
{
    // A click posts the control's message, which may post the preview
    // message in turn: let every link of such a chain through.
    for (int i = 0; i < 4; ++i)
        Sync(timeout);
}

bool GuiWindow::WaitUntilIdle(bigtime_t timeout)
{
    // A click still in the queue has not marked the window busy yet, and without this step the
    // wait could end before its work began. Each Sync gets the whole timeout and so does the wait,
    // so a caller passing one second may wait up to five. Not for the window's own thread, which
    // has to be free to handle the messages waited for.
    SettleMessages(timeout);
    return fIdle.WaitUntilIdle(timeout);
}

bool GuiWindow::WaitUntilRunReports(bigtime_t timeout)
{
    // Settled first for the same reason: the run to wait for may still be a message in the queue.
    SettleMessages(timeout);
    return fIdle.WaitUntilRunReports(timeout);
}
