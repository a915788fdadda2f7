/*
 * Builds the strip's views once and reuses them for every question. Ask and AskText relabel the
 * same children, and both go through ShowEntry, which places the check box, the entry and the
 * question text from right to left. The bar keeps no record of what was asked: AskingText, Checked
 * and EnterAnswer read it back from which children are hidden and what they hold. An answer only
 * posts its message, so the bar stays up until Dismiss is called.
 */
#include "QuestionBar.h"

#include "TextLabel.h"

#include <algorithm>

#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

namespace {

constexpr float kMargin = 8;
constexpr float kRowHeight = 24;
constexpr float kEntryWidth = 220;
constexpr float kEntryMinimum = 140;
constexpr float kTextRoom = 205;  // a short question's width beside the entry
constexpr float kCheckWidth = 200;

}  // namespace

QuestionBar::QuestionBar(BRect frame, const char* name, uint32 resizingMode, BLooper* target)
    : BView(frame, name, resizingMode, B_WILL_DRAW)
{
    SetViewColor(make_color(255, 236, 180));
    const float width = frame.Width();
    // BRect includes both edges, so a bottom of 4 + kRowHeight - 1 makes a row 24 pixels high,
    // from 4 to 27.
    fText = new TextLabel(BRect(kMargin, 4, width - 420, 4 + kRowHeight - 1), "ask_text",
                          B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    AddChild(fText);
    fYes = new BButton(BRect(width - 250, 4, width - 100, 4 + kRowHeight - 1), "ask_yes", "Yes",
                       new BMessage(kYesMessage), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    // The target is named outright; a control left without one falls back to the window it is
    // attached to.
    fYes->SetTarget(nullptr, target);
    AddChild(fYes);
    fSave = new BButton(BRect(width - 410, 4, width - 260, 4 + kRowHeight - 1), "ask_save", "Save",
                        new BMessage(kSaveMessage), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    fSave->SetTarget(nullptr, target);
    AddChild(fSave);
    auto* no = new BButton(BRect(width - 92, 4, width - kMargin, 4 + kRowHeight - 1), "ask_no", "Cancel",
                           new BMessage(kNoMessage), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    no->SetTarget(nullptr, target);
    AddChild(no);
    // The entry and the check box carry no message, so editing them posts nothing; EntryText and
    // Checked read them instead.
    fEntry = new BTextControl(BRect(0, 4, kEntryWidth, 4 + kRowHeight - 1), "ask_entry", nullptr, "", nullptr,
                              B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    AddChild(fEntry);
    fEntry->Hide();
    fCheck = new BCheckBox(BRect(0, 4, kCheckWidth, 4 + kRowHeight - 1), "ask_check", "", nullptr,
                           B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    AddChild(fCheck);
    fCheck->Hide();
    Hide();
}

// The layout is worked out only here; between calls the resizing modes keep it, the text
// stretching and the rest staying at the right edge. In a bar 660 wide with an entry alone, right
// starts at 400, the entry gets 400 - 16 - 205 = 179 and stands at 221, and the text keeps its
// 205. At 600 the entry stops at its minimum of 140 and the text gives way, to 184.
void QuestionBar::ShowEntry(bool entry, bool check)
{
    // The text, then the entry and the check box, then Yes and Cancel at the
    // right (where the third button stands when there is one). A narrow
    // window narrows the entry before the text.
    const float width = Bounds().Width();
    // A question alone ends at width - 412, just short of the Save button's place at width - 410;
    // an entry or check box uses that place too, up to 10 short of Yes.
    float right = entry || check ? width - 260 : width - 420 + kMargin;
    if (check) {
        float w = 0, h = 0;
        fCheck->GetPreferredSize(&w, &h);
        fCheck->ResizeTo(std::min(w, kCheckWidth), kRowHeight - 1);
        right -= fCheck->Bounds().Width();
        fCheck->MoveTo(right, 4);
        right -= kMargin;
    }
    if (entry) {
        const float entryWidth = std::clamp(right - 2 * kMargin - kTextRoom, kEntryMinimum, kEntryWidth);
        fEntry->ResizeTo(entryWidth, kRowHeight - 1);
        right -= entryWidth;
        fEntry->MoveTo(right, 4);
        right -= kMargin;
    }
    fText->MoveTo(kMargin, 4);
    // The floor of 40 matters in a very narrow bar: at 400 with an entry, right is -8 by now.
    fText->ResizeTo(std::max(right - kMargin, 40.0f), kRowHeight - 1);
    if (entry != !fEntry->IsHidden())
        entry ? fEntry->Show() : fEntry->Hide();
    if (check != !fCheck->IsHidden())
        check ? fCheck->Show() : fCheck->Hide();
    if (!entry && Window() && Window()->CurrentFocus() == fEntry)
        fEntry->MakeFocus(false);
}

void QuestionBar::Ask(const std::string& question, const char* yesLabel, const char* saveLabel)
{
    ShowEntry(false, false);
    fText->SetText(question);
    fYes->SetLabel(yesLabel);
    if (saveLabel) {
        fSave->SetLabel(saveLabel);
        if (fSave->IsHidden())
            fSave->Show();
    } else if (!fSave->IsHidden()) {
        fSave->Hide();
    }
    if (IsHidden())
        Show();
    Invalidate();
}

void QuestionBar::AskText(const std::string& question, const std::string& initial, const char* yesLabel,
                          const char* checkLabel, bool checked)
{
    if (!fSave->IsHidden())
        fSave->Hide();
    if (checkLabel) {
        fCheck->SetLabel(checkLabel);  // before it is sized to it
        fCheck->SetValue(checked ? B_CONTROL_ON : B_CONTROL_OFF);
    }
    ShowEntry(true, checkLabel != nullptr);
    fText->SetText(question);
    fYes->SetLabel(yesLabel);
    fEntry->SetText(initial.c_str());
    if (IsHidden())
        Show();
    fEntry->MakeFocus(true);
    fEntry->SelectAll();
    Invalidate();
}

void QuestionBar::SetQuestion(const std::string& question)
{
    fText->SetText(question);
}

bool QuestionBar::AskingText() const
{
    return Asking() && !fEntry->IsHidden();
}

std::string QuestionBar::EntryText() const
{
    // A copy, so the caller keeps its text when the next AskText refills the entry.
    return fEntry->Text();
}

bool QuestionBar::Checked() const
{
    // A hidden box counts as unticked, whatever value it still holds from an earlier question.
    return !fCheck->IsHidden() && fCheck->Value() == B_CONTROL_ON;
}

uint32 QuestionBar::EnterAnswer() const
{
    return fSave->IsHidden() ? kNoMessage : kSaveMessage;
}

void QuestionBar::Dismiss()
{
    if (Window() && Window()->CurrentFocus() == fEntry)
        fEntry->MakeFocus(false);
    if (!IsHidden())
        Hide();
}
