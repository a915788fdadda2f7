#pragma once
// QuestionBar: a yellow strip that asks the user one yes-or-no question
// ("The applied result is not saved. Save it before closing?") with a Yes
// button labelled for the action, a Cancel button and, when asked for, a
// third answer ("Save", "Save As…") before them, which is then Enter's;
// else Enter, as Escape, is Cancel. It starts hidden; the window
// lays it over the progress line and shows it while it asks. The buttons
// post kSaveMessage, kYesMessage and kNoMessage to the target given at construction; what
// was asked, and what an answer does, is the window's business.
//
// AskText asks for a line of text instead (a name): an entry with the focus
// and, when asked for, a check box, before the Yes button.
//
// Owns its children (as every BView). Threads: as BView (the window's).

#include <interface/View.h>

#include <string>

class BButton;
class BCheckBox;
class BLooper;
class BTextControl;
class TextLabel;

class QuestionBar : public BView {
public:
    static constexpr uint32 kYesMessage = B_FOURCC('g', 'y', 'e', 's');
    static constexpr uint32 kNoMessage = B_FOURCC('g', 'n', 'o', ' ');
    static constexpr uint32 kSaveMessage = B_FOURCC('g', 'a', 's', 'v');

    QuestionBar(BRect frame, const char* name, uint32 resizingMode, BLooper* target);

    // Shows the bar with question, a Yes button labelled yesLabel and,
    // when saveLabel is not null, a third button labelled so.
    void Ask(const std::string& question, const char* yesLabel, const char* saveLabel = nullptr);
    // Shows the bar with question, an entry holding initial (all of it
    // selected, with the focus), a Yes button labelled yesLabel and, when
    // checkLabel is not null, a check box so labelled (ticked when checked).
    void AskText(const std::string& question, const std::string& initial, const char* yesLabel,
                 const char* checkLabel = nullptr, bool checked = false);
    // Says question in place of the one shown, the entry as it is.
    void SetQuestion(const std::string& question);
    bool AskingText() const;
    std::string EntryText() const;
    bool Checked() const;
    // The answer Enter gives: the third button's, else Cancel's.
    uint32 EnterAnswer() const;
    // Hides the bar (if shown); the entry gives up the focus.
    void Dismiss();
    bool Asking() const { return !IsHidden(); }

private:
    void ShowEntry(bool entry, bool check);

    TextLabel* fText;
    BButton* fYes;
    BButton* fSave;
    BTextControl* fEntry;
    BCheckBox* fCheck;
};
