/*
 * Carries requests from the panel to the RunController, and the ends of runs back to the picture,
 * the status line and the session. Each request builds its Spec afresh from the panel and the
 * selection, and the key made from it decides whether a run is needed at all. A run reports
 * through Progress and ends in Done, or in Cancel when it had not begun; both close with EndRun.
 * ShowDocument keeps the view and the controller agreed that no preview is shown.
 */
#include "RunPresenter.h"

#include "AddOnPanel.h"
#include "DocumentSession.h"
#include "IdleSignal.h"
#include "PictureView.h"
#include "ProgressBar.h"
#include "WindowStatus.h"

#include <interface/Window.h>

// changed must hold a callable: it is called unchecked, and an empty std::function would throw.
RunPresenter::RunPresenter(Parts parts, std::function<void()> changed)
    : fWindow(parts.window),
      fRuns(parts.runs),
      fSession(parts.session),
      fPanel(parts.panel),
      fPicture(parts.picture),
      fProgress(parts.progress),
      fStatus(parts.status),
      fIdle(parts.idle),
      fChanged(std::move(changed))
{
}

// The seed is not set here: RunController puts in its own, both in the key and in the request.
RunSpec RunPresenter::Spec() const
{
    RunSpec spec = fPanel.Spec();
    spec.selection = fPicture->CurrentSelection();
    return spec;
}

void RunPresenter::PreviewRequested(BMessage* message)
{
    fPanel.ControlsChanged();
    bool on = fPanel.PreviewOn();
    const bool boxChanged = message && message->FindBool("preview", &on) == B_OK;
    const std::shared_ptr<const Picture>& document = fSession.Document();
    if (on && document) {
        if (boxChanged && fSession.History().UndoSteps() > 0)
            fStatus.Set("Preview on the applied picture: the effect again on top of it (Undo goes back to the "
                        "picture before Apply)");
        // Nothing to do when the picture shown, or the run under way, is
        // already the one these settings make.
        if (!fRuns.AlreadyMaking(fRuns.KeyFor(document.get(), Spec())))
            Start(RunPurpose::kPreview);
        return;
    }
    // An Apply under way goes on even with Preview off; only a preview is cancelled. If that
    // preview had already begun, its end still comes through Done.
    if (fRuns.Active() && fRuns.ActivePurpose() == RunPurpose::kPreview)
        Cancel(false);
    if (fRuns.ShowingPreview())
        ShowDocument();
}

void RunPresenter::Start(RunPurpose purpose)
{
    if (!fSession.Document())
        return;
    const int64 run = fRuns.Start(purpose, fSession.Document(), Spec());
    fProgress->SetProgress(purpose == RunPurpose::kApply ? "Applying" : "Preview", 0);
    fIdle.RunStarted(run);
    fChanged();
}

void RunPresenter::Progress(BMessage* message)
{
    int64 run = 0;
    // A late report of a superseded run would otherwise move the bar of the current one.
    if (message->FindInt64("run", &run) != B_OK || run != fRuns.Active())
        return;
    const char* label = nullptr;
    float fraction = 0;
    // A message may carry a label, a percentage or both; a new label keeps the fraction reached so
    // far.
    if (message->FindString("label", &label) == B_OK) {
        fProgress->SetProgress(label, fRuns.Fraction());
        fIdle.RunReported(run);
    }
    if (message->FindFloat("percentage", &fraction) == B_OK) {
        fRuns.SetFraction(fraction);
        fProgress->SetFraction(fraction);
    }
}

void RunPresenter::Done(BMessage* message)
{
    std::optional<RunController::Outcome> outcome = fRuns.Finish(message, fSession.Document());
    // A superseded run, or one that Cancel has closed, must not reach EndRun: a newer run may be
    // active.
    if (!outcome)
        return;
    switch (outcome->show) {
    case RunController::Outcome::kStatusOnly:
        fStatus.Set(outcome->status, outcome->error);
        break;
    case RunController::Outcome::kDocument:
        fStatus.Set(outcome->status, outcome->error);
        ShowDocument();
        break;
    case RunController::Outcome::kPreview:
        fPicture->SetPicture(outcome->picture);
        fStatus.Set(outcome->status + (fSession.History().UndoSteps() > 0
                                           ? " (on the applied picture: the effect again on top of it)"
                                           : ""));
        break;
    case RunController::Outcome::kCommit:
        Commit(outcome->picture, outcome->seed);
        break;
    }
    // Last, so that changed and the idle signal see the outcome already applied.
    EndRun();
}

void RunPresenter::Cancel(bool byUser)
{
    if (!fRuns.Cancel())
        return;  // no run, or its end is still to come
    // Otherwise the caller decides what is shown; PreviewRequested puts the document back itself.
    if (byUser) {
        fStatus.Set("Cancelled; the picture is as it was");
        ShowDocument();
    }
    EndRun();
}

void RunPresenter::EndRun()
{
    fStatus.RunEnded();
    fChanged();
    // Read after fChanged, so that a run started from that callback would count.
    fIdle.SetIdle(fRuns.Active() == 0 && !fSession.FileBusy());
}

void RunPresenter::ShowDocument()
{
    // Without this call Shows could still match the old key, and Apply would commit the document
    // in the view as if it were the preview.
    fRuns.DocumentShown();
    fPicture->SetPicture(fSession.Document());
}

void RunPresenter::Commit(std::shared_ptr<const Picture> picture, uint32 seed)
{
    // The session takes the picture first, as ShowDocument then puts up whatever the session holds
    // as its document.
    fSession.Commit(std::move(picture));
    ShowDocument();
    // A later change must not silently stack the effect on the applied
    // picture: Preview goes off until the user turns it on again.
    const bool wasOn = fPanel.PreviewOn();
    fPanel.SetPreview(false);
    fStatus.Set("Applied with seed " + std::to_string(seed) + "; not saved yet (Save As)" +
                (wasOn ? "; Preview is off now (on again previews on the applied picture)" : "") +
                "; Undo takes it back");
    fWindow->SetTitle(fSession.Title().c_str());
    // Apply can come here without a run, and then no EndRun follows to make this call.
    fChanged();
}

// Tries the cheapest way first: commit the preview shown, then turn a matching preview under way
// into Apply's run, and only then start a new one. One key serves both comparisons.
void RunPresenter::Apply()
{
    const std::shared_ptr<const Picture>& document = fSession.Document();
    if (!document) {
        fStatus.Set("nothing to apply to: open a picture first", true);
        return;
    }
    const RunController::Key key = fRuns.KeyFor(document.get(), Spec());
    if (fRuns.Shows(key)) {
        // The seed is part of the key just matched, so the current seed is the one that made this
        // picture.
        Commit(fPicture->Shown(), fRuns.Seed());
        return;
    }
    if (fRuns.TakeOverForApply(key)) {
        // The preview under way is the very run Apply needs.
        fProgress->SetProgress(fProgress->Label(), fRuns.Fraction());
        return;
    }
    Start(RunPurpose::kApply);
}
