/*
 * Carries out the answer to the session's pending question. Key turns Enter and Escape into a call
 * of Answer, which hides the bar, acts on the session or the file commands and hands any step that
 * results to fPresent. fCloseAfterSave links calls that lie apart: Answer sets it, and
 * CloseAfterFileEnd reads it when the file job ends.
 */
#include "QuestionAnswers.h"

#include "FileCommands.h"
#include "QuestionBar.h"

#include <app/AppDefs.h>
#include <interface/TextControl.h>
#include <interface/View.h>

#include <utility>

QuestionAnswers::QuestionAnswers(Parts parts, std::function<void(const DocumentSession::Step&)> present,
                                 std::function<void()> quit)
    : fParts(parts), fPresent(std::move(present)), fQuit(std::move(quit))
{
}

bool QuestionAnswers::Asking() const
{
    return fParts.session.Pending() != DocumentSession::Question::kNone && fParts.bar->Asking();
}

bool QuestionAnswers::Key(const char* bytes, bool down)
{
    // While a question shows, the keys answer it and do nothing else: an
    // Enter meant for the question must not apply once more under it.
    if (!down)
        return true;
    if (bytes[1] == 0 && bytes[0] == char(B_TAB))
        return false;  // moves the focus between the question's buttons
    if (bytes[1] == 0 && (bytes[0] == char(B_ESCAPE) || bytes[0] == char(B_ENTER)))
        Answer(bytes[0] == char(B_ENTER) ? fParts.bar->EnterAnswer() : QuestionBar::kNoMessage);
    else if (bytes[1] == 0 && bytes[0] == ' ')
        return false;  // presses the focused button
    return true;
}

void QuestionAnswers::Answer(uint32 answer)
{
    DocumentSession& session = fParts.session;
    // Kept in a local so that the switch goes by the question answered, whatever the calls below
    // do to the pending one.
    const DocumentSession::Question question = session.Pending();
    fParts.bar->Dismiss();
    fParts.top->Invalidate();
    // An answer that arrives with no question pending is treated as a No.
    if (answer == QuestionBar::kNoMessage || question == DocumentSession::Question::kNone) {
        session.TakeQuestion();
        fCloseAfterSave = false;
        fParts.files.ShowOwnPath();
        return;
    }
    std::optional<DocumentSession::Step> step;
    switch (question) {
    case DocumentSession::Question::kClose:
        session.TakeQuestion();
        if (answer == QuestionBar::kSaveMessage) {
            // Set before the step is presented, since the save may first ask something more, and
            // the wish to close must last through that.
            fCloseAfterSave = true;
            step = fParts.files.Save();
            break;
        }
        CloseNow();
        break;
    case DocumentSession::Question::kOpen:
        session.TakeQuestion();
        // Open is given no path, so the path asked about goes into the field first.
        fParts.pathField->SetText(session.AskedPath().c_str());
        step = fParts.files.Open(true);
        break;
    case DocumentSession::Question::kReplace:
    case DocumentSession::Question::kChanged:
    case DocumentSession::Question::kLoses:
        if (answer == QuestionBar::kSaveMessage) {
            session.TakeQuestion();
            step = fParts.files.ShowSaveAs();
        } else {
            // The question is not taken here first, unlike in the other branches.
            step = session.SaveAgreed();
        }
        break;
    case DocumentSession::Question::kNone:
        break;
    }
    if (step)
        fPresent(*step);
    // A step that neither asks nor started a file job leaves nothing to wait for, so the wish to
    // close ends with it.
    if (step && step->ask == DocumentSession::Question::kNone && !step->fileJobStarted)
        fCloseAfterSave = false;
}

bool QuestionAnswers::CloseAfterFileEnd(DocumentSession::FileEnd::Kind kind)
{
    // Read before the flag is cleared below. Changes still unsaved when the save ends keep the
    // window open, and kAsked keeps the flag for the next answer.
    const bool closeNow = fCloseAfterSave && kind == DocumentSession::FileEnd::kSaved && !fParts.session.Unsaved();
    if (kind != DocumentSession::FileEnd::kAsked)
        fCloseAfterSave = false;
    return closeNow;
}

void QuestionAnswers::CloseNow()
{
    fParts.session.ConfirmClose();
    fQuit();
}
