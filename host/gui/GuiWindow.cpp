#include "GuiWindow.h"

#include "AddOnPanel.h"
#include "FileCommands.h"
#include "GuiCommands.h"
#include "GuiLayout.h"
#include "PictureView.h"
#include "ProgressBar.h"
#include "QuestionBar.h"
#include "ViewCommands.h"

#include <app/AppDefs.h>
#include <interface/Button.h>
#include <interface/MenuBar.h>
#include <interface/TextControl.h>

GuiWindow::GuiWindow(BRect frame, const AddOn& addOn, const Settings& settings, uint32 seed, uint32 flags,
                     WindowMemory memory)
    : BWindow(frame, "Nubrel", B_TITLED_WINDOW, flags),
      fRuns(std::make_unique<RunController>(addOn, this, seed)),
      fSession(std::make_unique<DocumentSession>(this)),
      fPanel(std::make_unique<AddOnPanel>(addOn, settings, this)),
      fLayout(std::make_unique<GuiLayout>(this, fPanel->View(), seed)),
      fMemory(std::move(memory))
{
    fViewCommands = std::make_unique<ViewCommands>(fLayout->picture, fLayout->zoomButton);
    fFiles = std::make_unique<FileCommands>(this, fLayout->menus->Height(), *fSession, fLayout->pathField, fMemory);
    const BPoint minimum = fLayout->MinimumSize();
    SetSizeLimits(minimum.x - 1, 1e6f, minimum.y - 1, 1e6f);
    if (Bounds().Width() + 1 < minimum.x || Bounds().Height() + 1 < minimum.y)
        ResizeTo(std::max(Bounds().Width(), minimum.x - 1), std::max(Bounds().Height(), minimum.y - 1));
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
    if (message && (message->what == B_KEY_DOWN || message->what == B_KEY_UP) && DispatchKey(message))
        return;
    const char* bytes = nullptr;
    const bool key = message && message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK && bytes;
    if (key)
        fPanel->KeyToFocus(CurrentFocus(), bytes);
    BWindow::DispatchMessage(message, handler);
    if (key) {
        bool storedDropped = false;
        const std::string clamped = fPanel->TypedPastTheEnd(&storedDropped);
        if (storedDropped)
            HandlePreviewRequest(nullptr);  // the slider may not have moved
        if (!clamped.empty())
            SetStatus(clamped, true);
        else if (storedDropped)
            SetStatus("");
    }
}

bool GuiWindow::DispatchKey(BMessage* message)
{
    const char* bytes = nullptr;
    if (message->FindString("bytes", &bytes) != B_OK || !bytes)
        return false;
    const bool down = message->what == B_KEY_DOWN;
    const int32 modifiers = message->GetInt32("modifiers", 0);
    const bool typing = dynamic_cast<BTextControl*>(CurrentFocus()) != nullptr;
    if ((bytes[0] == 'o' || bytes[0] == 'O') && bytes[1] == 0 && !typing && !fFiles->Chooser().IsOpen() &&
        !(modifiers & (B_CONTROL_KEY | B_COMMAND_KEY))) {
        fLayout->picture->SetShowOriginal(down);
        return true;
    }
    if (!down)
        return false;
    if (uint8(bytes[0]) == B_FUNCTION_KEY && message->GetInt32("key", 0) == B_F1_KEY) {
        PostMessage(kCmdShortcuts);
        return true;
    }
    if (bytes[0] != char(B_ESCAPE) || bytes[1] != 0)
        return false;
    if (fSession->Pending() != DocumentSession::Question::kNone)
        Answer(false);
    else if (KeyMenuBar() && KeyMenuBar()->OpenMenuIndex() >= 0)
        return false;  // the menu closes itself
    else if (fFiles->Chooser().IsOpen())
        fFiles->Chooser().Close();
    else if (fRuns->Active())
        CancelRun(true);
    else
        PostMessage(B_QUIT_REQUESTED);
    return true;
}

void GuiWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case AddOnPanel::kPreviewMessage:
        HandlePreviewRequest(message);
        break;
    case PreviewWorker::kProgressMessage:
        HandleProgress(message);
        break;
    case PreviewWorker::kRunDoneMessage:
        HandleRunDone(message);
        break;
    case FileWorker::kFileDoneMessage:
        HandleFileDone(message);
        break;
    case QuestionBar::kYesMessage:
        Answer(true);
        break;
    case QuestionBar::kNoMessage:
        Answer(false);
        break;
    case PictureView::kViewChanged:
        ViewChanged(message);
        break;
    default:
        if (FileCommands::Handles(message->what)) {
            if (std::optional<DocumentSession::Step> step = fFiles->Handle(message))
                Present(*step);
        } else if (ViewCommands::Handles(message->what)) {
            ViewChanged(message);
        } else if (!DispatchCommand(message)) {
            BWindow::MessageReceived(message);
        }
        break;
    }
}

bool GuiWindow::DispatchCommand(BMessage* message)
{
    switch (message->what) {
    case kCmdApply:
        DoApply();
        return true;
    case kCmdUndo:
    case kCmdRedo:
        DoUndo(message->what == kCmdRedo);
        return true;
    case kCmdReset:
        DoReset();
        return true;
    case kCmdNewSeed:
        DoNewSeed();
        return true;
    case kCmdSeedEntered:
        DoSeedEntered();
        return true;
    case kCmdSaveSettings:
        DoSaveSettings();
        return true;
    case kCmdCancelRun:
        CancelRun(true);
        return true;
    case kCmdClose:
    case kCmdQuit:
        PostMessage(B_QUIT_REQUESTED);
        return true;
    case kCmdShortcuts:
        SetStatus(std::string("Keys: ") + GuiMenus::ShortcutList());
        return true;
    case kCmdAbout:
        SetStatus("Nubrel: a woven pile look (relief, grain, wandering rows and columns) for your pictures");
        return true;
    default:
        return false;
    }
}

bool GuiWindow::QuitRequested()
{
    if (std::optional<DocumentSession::Step> ask = fSession->AskBeforeClose()) {
        Present(*ask);
        return false;
    }
    fRuns->StopAll();
    fMemory.Edit().width = int32(Bounds().Width()) + 1;
    fMemory.Edit().height = int32(Bounds().Height()) + 1;
    fMemory.Edit().preview = fPanel->PreviewOn();
    fMemory.Save();  // a store that cannot be written only forgets
    return BWindow::QuitRequested();
}

void GuiWindow::OpenFile(const std::string& path)
{
    BMessage message(kCmdOpenPath);
    message.AddString("path", path.c_str());
    PostMessage(&message);
}

std::vector<std::pair<std::string, int32>> GuiWindow::PanelSettings() const
{
    return fPanel->Values();
}

RunSpec GuiWindow::Spec() const
{
    RunSpec spec = fPanel->Spec();
    spec.selection = fLayout->picture->CurrentSelection();
    return spec;
}

// Runs.

void GuiWindow::HandlePreviewRequest(BMessage* message)
{
    fPanel->ControlsChanged();
    bool on = fPanel->PreviewOn();
    const bool boxChanged = message && message->FindBool("preview", &on) == B_OK;
    const std::shared_ptr<const Picture>& document = fSession->Document();
    if (on && document) {
        if (boxChanged && fSession->History().UndoSteps() > 0)
            SetStatus("Preview on the applied picture: the effect again on top of it (Undo goes back to the "
                      "picture before Apply)");
        // Nothing to do when the picture shown, or the run under way, is
        // already the one these settings make.
        if (!fRuns->AlreadyMaking(fRuns->KeyFor(document.get(), Spec())))
            StartRun(RunPurpose::kPreview);
        return;
    }
    if (fRuns->Active() && fRuns->ActivePurpose() == RunPurpose::kPreview)
        CancelRun(false);
    if (fRuns->ShowingPreview())
        ShowDocument();
}

void GuiWindow::StartRun(RunPurpose purpose)
{
    if (!fSession->Document())
        return;
    const int64 run = fRuns->Start(purpose, fSession->Document(), Spec());
    fLayout->progress->SetProgress(purpose == RunPurpose::kApply ? "Applying" : "Preview", 0);
    fIdle.RunStarted(run);
    UpdateButtons();
}

void GuiWindow::HandleProgress(BMessage* message)
{
    int64 run = 0;
    if (message->FindInt64("run", &run) != B_OK || run != fRuns->Active())
        return;
    const char* label = nullptr;
    float fraction = 0;
    if (message->FindString("label", &label) == B_OK) {
        fLayout->progress->SetProgress(label, fRuns->Fraction());
        fIdle.RunReported(run);
    }
    if (message->FindFloat("percentage", &fraction) == B_OK) {
        fRuns->SetFraction(fraction);
        fLayout->progress->SetFraction(fraction);
    }
}

void GuiWindow::HandleRunDone(BMessage* message)
{
    std::optional<RunController::Outcome> outcome = fRuns->Finish(message, fSession->Document());
    if (!outcome)
        return;
    switch (outcome->show) {
    case RunController::Outcome::kStatusOnly:
        SetStatus(outcome->status, outcome->error);
        break;
    case RunController::Outcome::kDocument:
        SetStatus(outcome->status, outcome->error);
        ShowDocument();
        break;
    case RunController::Outcome::kPreview:
        fLayout->picture->SetPicture(outcome->picture);
        SetStatus(outcome->status + (fSession->History().UndoSteps() > 0
                                         ? " (on the applied picture: the effect again on top of it)"
                                         : ""));
        break;
    case RunController::Outcome::kCommit:
        Commit(outcome->picture, outcome->seed);
        break;
    }
    EndRun();
}

void GuiWindow::CancelRun(bool byUser)
{
    if (!fRuns->Cancel())
        return;  // no run, or its end is still to come
    if (byUser) {
        SetStatus("Cancelled; the picture is as it was");
        ShowDocument();
    }
    EndRun();
}

void GuiWindow::EndRun()
{
    ProgressBar* progress = fLayout->progress;
    if (fRuns->Active() == 0 && progress->Running())
        progress->SetStatus(progress->Status(), progress->StatusIsError());
    UpdateButtons();
    NoteIdle();
}

void GuiWindow::ShowDocument()
{
    fRuns->DocumentShown();
    fLayout->picture->SetPicture(fSession->Document());
}

void GuiWindow::Commit(std::shared_ptr<const Picture> picture, uint32 seed)
{
    fSession->Commit(std::move(picture));
    ShowDocument();
    // A later change must not silently stack the effect on the applied
    // picture: Preview goes off until the user turns it on again.
    const bool wasOn = fPanel->PreviewOn();
    fPanel->SetPreview(false);
    SetStatus("Applied with seed " + std::to_string(seed) + "; not saved yet (Save As)" +
              (wasOn ? "; Preview is off now (on again previews on the applied picture)" : "") +
              "; Undo takes it back");
    SetTitle(fSession->Title().c_str());
    UpdateButtons();
}

// Files.

void GuiWindow::HandleFileDone(BMessage* message)
{
    const DocumentSession::FileEnd end = fSession->FileDone(message, fRuns->ShowingPreview());
    if (end.kind == DocumentSession::FileEnd::kIgnored)
        return;
    const bool opened = end.kind == DocumentSession::FileEnd::kOpened;
    if (opened) {
        CancelRun(false);
        fLayout->picture->SetSelection(std::nullopt);
        fLayout->picture->SetOriginal(fSession->Document());
        ShowDocument();
    }
    if (opened || end.kind == DocumentSession::FileEnd::kSaved)
        fFiles->Remember(fSession->Path());
    if (opened)
        fOpenNotes = end.step.notes;
    Present(end.step);
    if (opened && fPanel->PreviewOn())
        StartRun(RunPurpose::kPreview);
    SetTitle(fSession->Title().c_str());
    UpdateButtons();
    NoteIdle();
}

// The other buttons.

void GuiWindow::DoApply()
{
    const std::shared_ptr<const Picture>& document = fSession->Document();
    if (!document) {
        SetStatus("nothing to apply to: open a picture first", true);
        return;
    }
    const RunController::Key key = fRuns->KeyFor(document.get(), Spec());
    if (fRuns->Shows(key)) {
        Commit(fLayout->picture->Shown(), fRuns->Seed());
        return;
    }
    if (fRuns->TakeOverForApply(key)) {
        // The preview under way is the very run Apply needs.
        fLayout->progress->SetProgress(fLayout->progress->Label(), fRuns->Fraction());
        return;
    }
    StartRun(RunPurpose::kApply);
}

void GuiWindow::DoUndo(bool redo)
{
    if (fRuns->Active())
        CancelRun(false);
    if (!(redo ? fSession->Redo() : fSession->Undo())) {
        SetStatus(redo ? "nothing to redo" : "nothing to undo", true);
        return;
    }
    ShowDocument();
    const UndoHistory& history = fSession->History();
    SetStatus(std::string(redo ? "Redone" : "Undone") + ": " + std::to_string(history.UndoSteps()) +
              " step(s) to undo, " + std::to_string(history.RedoSteps()) + " to redo" +
              (fSession->Unsaved() ? "; not saved" : "; as in the file"));
    SetTitle(fSession->Title().c_str());
    UpdateButtons();
    if (fPanel->PreviewOn())
        StartRun(RunPurpose::kPreview);
}

void GuiWindow::DoReset()
{
    // Each change sends its own preview message; the worker keeps only the
    // newest request.
    fPanel->Reset();
    SetStatus("Settings reset to the add-on's built-in values");
}

void GuiWindow::DoNewSeed()
{
    fRuns->SetSeed(RunController::RandomSeed());
    fLayout->seedField->SetText(std::to_string(fRuns->Seed()).c_str());
    SeedChanged("New seed " + std::to_string(fRuns->Seed()));
}

void GuiWindow::DoSeedEntered()
{
    const std::string text = fLayout->seedField->Text();
    const std::optional<uint32> seed = RunController::ParseSeed(text);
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
    if (fPanel->PreviewOn() && fSession->Document())
        StartRun(RunPurpose::kPreview);
}

void GuiWindow::DoSaveSettings()
{
    Result<std::string> saved = fPanel->SaveToStore();
    SetStatus(saved ? *saved : saved.failure().message, !saved);
}

void GuiWindow::ViewChanged(BMessage* message)
{
    bool selectionChanged = false;
    const std::string text = message->what == PictureView::kViewChanged
                                 ? fViewCommands->ViewChanged(message, &selectionChanged)
                                 : fViewCommands->Handle(message, &selectionChanged);
    if (!text.empty())
        SetStatus(text);
    UpdateButtons();
    if (selectionChanged)
        HandlePreviewRequest(nullptr);
}

// Questions and status.

void GuiWindow::Present(const DocumentSession::Step& step)
{
    if (step.fileJobStarted)
        fIdle.SetIdle(false);
    if (step.ask != DocumentSession::Question::kNone)
        fLayout->question->Ask(step.question, step.yesLabel);
    else
        SetStatus(step.status, step.error);
    if (step.fileJobStarted)
        UpdateButtons();
}

void GuiWindow::Answer(bool yes)
{
    const DocumentSession::Question question = fSession->TakeQuestion();
    fLayout->question->Dismiss();
    TopView()->Invalidate();
    if (!yes)
        return;
    switch (question) {
    case DocumentSession::Question::kClose:
        fSession->ConfirmClose();
        PostMessage(B_QUIT_REQUESTED);
        break;
    case DocumentSession::Question::kOpen:
        fLayout->pathField->SetText(fSession->AskedPath().c_str());
        Present(fFiles->Open(true));
        break;
    case DocumentSession::Question::kReplace:
        Present(fFiles->SaveReplacing(fSession->AskedPath()));
        break;
    case DocumentSession::Question::kNone:
        break;
    }
}

std::string GuiWindow::Notes() const
{
    std::string notes = fOpenNotes;
    if (const std::string panel = fPanel->LastingNote(); !panel.empty())
        notes += (notes.empty() ? "" : "; ") + panel;
    return notes;
}

void GuiWindow::SetStatus(const std::string& given, bool error)
{
    std::string notes = Notes();
    // A note given as the status itself (a number typed past a slider's
    // end) is not said twice.
    if (const size_t at = given.empty() ? std::string::npos : notes.find(given); at != std::string::npos) {
        notes.erase(at, given.size());
        if (notes.compare(0, 2, "; ") == 0)
            notes.erase(0, 2);
        else if (notes.size() >= 2 && notes.compare(notes.size() - 2, 2, "; ") == 0)
            notes.erase(notes.size() - 2);
        else if (const size_t joint = notes.find("; ; "); joint != std::string::npos)
            notes.erase(joint, 2);
    }
    std::string text = given;
    if (!notes.empty() && given.find(notes) == std::string::npos)
        text += (text.empty() ? "" : "   |   ") + notes;
    ProgressBar* progress = fLayout->progress;
    if (fRuns->Active() && !error) {
        // Keep the bar; the text shows once the run is over.
        progress->SetStatus(text.c_str(), false);
        progress->SetProgress(progress->Label(), fRuns->Fraction());
        return;
    }
    progress->SetStatus(text.c_str(), error);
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
    GuiMenus::Enabled state;
    state.document = document;
    state.fileBusy = fSession->FileBusy();
    state.canUndo = history.CanUndo();
    state.canRedo = history.CanRedo();
    state.split = picture->Split();
    state.selectTool = picture->SelectToolOn();
    state.selection = picture->CurrentSelection().has_value();
    fLayout->menus->Update(state);
}

void GuiWindow::NoteIdle()
{
    fIdle.SetIdle(fRuns->Active() == 0 && !fSession->FileBusy());
}

// Cross-thread queries.

GuiWindow::State GuiWindow::CurrentState()
{
    State state;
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
    SettleMessages(timeout);
    return fIdle.WaitUntilIdle(timeout);
}

bool GuiWindow::WaitUntilRunReports(bigtime_t timeout)
{
    SettleMessages(timeout);
    return fIdle.WaitUntilRunReports(timeout);
}
