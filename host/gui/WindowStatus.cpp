/*
 * Builds the bottom line's text from a given message and the lasting notes, and hands it to the
 * bar. Set gathers the notes afresh each time, so a changed note shows only at the next Set.
 * During a run the bar itself stores the waiting text, and RunEnded makes it show.
 */
#include "WindowStatus.h"

#include "AddOnPanel.h"
#include "ProgressBar.h"
#include "RunController.h"

WindowStatus::WindowStatus(ProgressBar* bar, const AddOnPanel& panel, const RunController& runs)
    : fBar(bar), fPanel(panel), fRuns(runs)
{
}

std::string WindowStatus::Notes() const
{
    std::string notes = fOpenNotes;
    if (!fPresetNote.empty())
        notes += (notes.empty() ? "" : "; ") + fPresetNote;
    if (const std::string panel = fPanel.LastingNote(); !panel.empty())
        notes += (notes.empty() ? "" : "; ") + panel;
    return notes;
}

std::string WindowStatus::Compose(const std::string& given, std::string notes)
{
    // A note given as the status itself (a number typed past a slider's
    // end) is not said twice.
    if (const size_t at = given.empty() ? std::string::npos : notes.find(given); at != std::string::npos) {
        // Cutting a note out leaves a separator over: "a; given; b" becomes "a; ; b", and dropping
        // two characters at the joint gives "a; b".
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
    return text;
}

void WindowStatus::Set(const std::string& given, bool error)
{
    const std::string text = Compose(given, Notes());
    // An error skips this branch and shows at once, even during a run.
    if (fRuns.Active() && !error) {
        // Keep the bar; the text shows once the run is over.
        fBar->SetStatus(text.c_str(), false);
        // Setting the progress again with the bar's own label brings it back over the text just
        // stored.
        fBar->SetProgress(fBar->Label(), fRuns.Fraction());
        return;
    }
    fBar->SetStatus(text.c_str(), error);
}

void WindowStatus::RunEnded()
{
    // Other runs may still be active; the bar gives way only after the last.
    if (fRuns.Active() == 0 && fBar->Running())
        fBar->SetStatus(fBar->Status(), fBar->StatusIsError());
}
