#include "ToolTipManager.h"

#include "ToolTipView.h"

#include <algorithm>
#include <cstring>

namespace {

// The view itself or the nearest ancestor with a tooltip.
BView* WithToolTip(BView* view)
{
    for (; view; view = view->Parent())
        if (view->ToolTipText()[0])
            return view;
    return nullptr;
}

}  // namespace

void ToolTipManager::PointerMoved(BView* under, BPoint where, bigtime_t now)
{
    BView* owner = WithToolTip(under);
    if (owner != fOwner) {
        Hide();
        fOwner = owner;
    }
    fWhere = where;
    // Resting is what counts: each move starts the wait again, until shown.
    if (fOwner && !fShowing)
        fDeadline = now + kDelay;
}

void ToolTipManager::Hide()
{
    fDeadline = 0;
    fOwner = nullptr;
    if (fShowing && fTip) {
        fTip->Hide();
        fShowing = false;
    }
}

void ToolTipManager::ViewGone(const BView* view)
{
    if (view == fOwner)
        Hide();
    if (view == fTip && !fMoving) {
        // The top view is going: the box goes with it.
        fTip = nullptr;
        fShowing = false;
    }
}

void ToolTipManager::Tick(bigtime_t now)
{
    // The owner's text changed while its box showed (a status line that
    // says something new): the box says the new text, or goes.
    if (fShowing && fTip && fOwner && std::strcmp(fTip->Text(), fOwner->ToolTipText()) != 0) {
        if (!fOwner->ToolTipText()[0]) {
            Hide();
            return;
        }
        fTip->SetText(fOwner->ToolTipText(), fTop->Bounds().Width());
    }
    if (fDeadline == 0 || now < fDeadline || !fOwner)
        return;
    fDeadline = 0;
    if (!fTip) {
        fTip = new ToolTipView();
        fTip->Hide();
        fTop->AddChild(fTip);
    } else if (fTop->ChildAt(fTop->CountChildren() - 1) != fTip) {
        // Back on top of whatever came since.
        fMoving = true;
        fTop->RemoveChild(fTip);
        fTop->AddChild(fTip);
        fMoving = false;
    }
    BRect bounds = fTop->Bounds();
    fTip->SetText(fOwner->ToolTipText(), bounds.Width());
    BRect box = fTip->Bounds();
    float x = std::min(fWhere.x + 2, bounds.right - box.Width());
    float y = fWhere.y + 20;
    if (y + box.Height() > bounds.bottom)
        y = fWhere.y - 6 - box.Height();
    fTip->MoveTo(std::max(0.0f, x), std::max(0.0f, y));
    fTip->Show();
    fShowing = true;
}

bool ToolTipManager::IsTip(const BView* view) const
{
    return view && view == fTip;
}

const char* ToolTipManager::Shown() const
{
    return fShowing && fTip ? fTip->Text() : nullptr;
}
