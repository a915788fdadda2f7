#pragma once
// WindowStatus: what the window says on its bottom line (a ProgressBar): a
// text, an error in red, followed by the notes still worth reading: the
// open's notes until the next open, the preset in use while the sliders hold
// its values (with the values before it), and the panel's lasting note while
// its cause lasts. A note given as the text itself is not said twice. While a
// run is under way, a text that is not an error waits under the bar and
// shows once the run is over.
//
// Borrows the bar (a view of the window), the panel and the run controller,
// which outlive it. Threads: the window's.

#include <string>
#include <utility>

class AddOnPanel;
class ProgressBar;
class RunController;

class WindowStatus {
public:
    WindowStatus(ProgressBar* bar, const AddOnPanel& panel, const RunController& runs);

    void Set(const std::string& text, bool error = false);
    // The notes of the picture opened last (empty: none).
    void SetOpenNotes(std::string notes) { fOpenNotes = std::move(notes); }
    // The preset in use ("using preset \"linen\""; empty: none).
    void SetPresetNote(std::string note) { fPresetNote = std::move(note); }
    // A run ended: the bar gives way to the text kept under it.
    void RunEnded();

    // given, then notes after "   |   ", with a note that given already
    // says taken out of notes.
    static std::string Compose(const std::string& given, std::string notes);

private:
    std::string Notes() const;

    ProgressBar* fBar;
    const AddOnPanel& fPanel;
    const RunController& fRuns;
    std::string fOpenNotes;
    std::string fPresetNote;
};
