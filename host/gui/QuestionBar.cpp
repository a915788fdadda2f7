#include "QuestionBar.h"

#include "TextLabel.h"

#include <interface/Button.h>

namespace {

constexpr float kMargin = 8;
constexpr float kRowHeight = 24;

}  // namespace

QuestionBar::QuestionBar(BRect frame, const char* name, uint32 resizingMode, BLooper* target)
    : BView(frame, name, resizingMode, B_WILL_DRAW)
{
    SetViewColor(make_color(255, 236, 180));
    const float width = frame.Width();
    fText = new TextLabel(BRect(kMargin, 4, width - 420, 4 + kRowHeight - 1), "ask_text",
                          B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    AddChild(fText);
    fYes = new BButton(BRect(width - 250, 4, width - 100, 4 + kRowHeight - 1), "ask_yes", "Yes",
                       new BMessage(kYesMessage), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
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
    Hide();
}

void QuestionBar::Ask(const std::string& question, const char* yesLabel, const char* saveLabel)
{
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

uint32 QuestionBar::EnterAnswer() const
{
    return fSave->IsHidden() ? kNoMessage : kSaveMessage;
}

void QuestionBar::Dismiss()
{
    if (!IsHidden())
        Hide();
}
