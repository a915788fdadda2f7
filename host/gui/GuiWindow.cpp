#include "GuiWindow.h"

#include "AddOnPanel.h"
#include "GuiLayout.h"
#include "PictureView.h"
#include "ProgressBar.h"
#include "QuestionBar.h"
#include "TextField.h"

#include <interface/Button.h>

GuiWindow::GuiWindow(BRect frame, const AddOn& addOn, const Settings& settings, uint32 seed, uint32 flags)
    : BWindow(frame, "Nubrel", B_TITLED_WINDOW, flags),
      fRuns(std::make_unique<RunController>(addOn, this, seed)),
      fSession(std::make_unique<DocumentSession>(this)),
      fPanel(std::make_unique<AddOnPanel>(addOn, settings, this)),
      fLayout(std::make_unique<GuiLayout>(this, fPanel->View(), seed))
{
    if (!fPanel->Note().empty())
        SetStatus(fPanel->Note(), !fPanel->View());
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
    const char* bytes = nullptr;
    if (message && message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK && bytes &&
        bytes[0] == char(B_ESCAPE)) {
        if (fSession->Pending() != DocumentSession::Question::kNone)
            Answer(false);
        else
            PostMessage(B_QUIT_REQUESTED);
        return;
    }
    BWindow::DispatchMessage(message, handler);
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
    default:
        if (!DispatchCommand(message))
            BWindow::MessageReceived(message);
        break;
    }
}

bool GuiWindow::DispatchCommand(BMessage* message)
{
    switch (message->what) {
    case GuiLayout::kOpen:
        DoOpen(false);
        return true;
    case GuiLayout::kOpenPath: {
        const char* path = nullptr;
        if (message->FindString("path", &path) == B_OK) {
            fLayout->pathField->SetText(path);
            DoOpen(false);
        }
        return true;
    }
    case GuiLayout::kSaveAs:
        DoSaveAs(false);
        return true;
    case GuiLayout::kApply:
        DoApply();
        return true;
    case GuiLayout::kReset:
        DoReset();
        return true;
    case GuiLayout::kNewSeed:
        DoNewSeed();
        return true;
    case GuiLayout::kSeedEntered:
        DoSeedEntered();
        return true;
    case GuiLayout::kSaveSettings:
        DoSaveSettings();
        return true;
    case GuiLayout::kZoom:
        DoZoom();
        return true;
    case GuiLayout::kCancelRun:
        CancelRun(true);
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
    return BWindow::QuitRequested();
}

void GuiWindow::OpenFile(const std::string& path)
{
    BMessage message(GuiLayout::kOpenPath);
    message.AddString("path", path.c_str());
    PostMessage(&message);
}

std::vector<std::pair<std::string, int32>> GuiWindow::PanelSettings() const
{
    return fPanel->Values();
}

// Runs.

void GuiWindow::HandlePreviewRequest(BMessage* message)
{
    bool on = fPanel->PreviewOn();
    message->FindBool("preview", &on);
    const std::shared_ptr<const Picture>& document = fSession->Document();
    if (on && document) {
        // Nothing to do when the picture shown, or the run under way, is
        // already the one these settings make.
        if (!fRuns->AlreadyMaking(fRuns->KeyFor(document.get(), fPanel->Spec())))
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
    const int64 run = fRuns->Start(purpose, fSession->Document(), fPanel->Spec());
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
        SetStatus(outcome->status);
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
    SetStatus("Applied with seed " + std::to_string(seed) + "; not saved yet (Save As)");
    SetTitle(fSession->Title().c_str());
}

// Files.

void GuiWindow::DoOpen(bool confirmed)
{
    Present(fSession->Open(fLayout->pathField->Text(), confirmed));
}

void GuiWindow::DoSaveAs(bool confirmed)
{
    Present(fSession->SaveAs(fLayout->pathField->Text(), confirmed));
}

void GuiWindow::HandleFileDone(BMessage* message)
{
    const DocumentSession::FileEnd end = fSession->FileDone(message, fRuns->ShowingPreview());
    if (end.kind == DocumentSession::FileEnd::kIgnored)
        return;
    const bool opened = end.kind == DocumentSession::FileEnd::kOpened;
    if (opened) {
        CancelRun(false);
        ShowDocument();
    }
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
    const RunController::Key key = fRuns->KeyFor(document.get(), fPanel->Spec());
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

void GuiWindow::DoZoom()
{
    PictureView* picture = fLayout->picture;
    const bool fit = picture->CurrentZoom() == PictureView::kFit;
    picture->SetZoom(fit ? PictureView::kActualSize : PictureView::kFit);
    fLayout->zoomButton->SetLabel(fit ? "Fit" : "View 100 %");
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
        DoOpen(true);
        break;
    case DocumentSession::Question::kReplace:
        DoSaveAs(true);
        break;
    case DocumentSession::Question::kNone:
        break;
    }
}

void GuiWindow::SetStatus(const std::string& text, bool error)
{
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
    fLayout->cancelButton->SetEnabled(fRuns->Active() != 0);
    fLayout->openButton->SetEnabled(!fSession->FileBusy());
    fLayout->applyButton->SetEnabled(document);
    fLayout->saveAsButton->SetEnabled(document && !fSession->FileBusy());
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
