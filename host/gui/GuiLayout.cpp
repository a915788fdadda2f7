#include "GuiLayout.h"

#include "PictureView.h"
#include "ProgressBar.h"
#include "QuestionBar.h"
#include "TextField.h"

#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/Window.h>

#include <algorithm>
#include <string>

namespace {

constexpr float kMargin = 8;
constexpr float kRowHeight = 24;

}  // namespace

GuiLayout::GuiLayout(BWindow* window, BView* panel, uint32 seed)
{
    const BRect b = window->Bounds();
    BView* top = window->TopView();
    BuildButtonRow(window, seed);

    const float row2 = kMargin + kRowHeight + 6;
    pathField = new TextField(BRect(kMargin, row2, b.right - kMargin, row2 + kRowHeight - 1), "path", "File",
                              new BMessage(kOpen), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    pathField->SetTarget(nullptr, window);
    top->AddChild(pathField);

    float panelRight = kMargin;
    if (panel) {
        panel->MoveTo(kMargin, row2 + kRowHeight + 10);
        top->AddChild(panel);
        panelRight = panel->Frame().right + kMargin;
    }

    const float bottomTop = b.bottom - kMargin - kRowHeight + 1;
    picture = new PictureView(BRect(panelRight + 2, row2 + kRowHeight + 6, b.right - kMargin, bottomTop - 6),
                              "picture", B_FOLLOW_ALL);
    picture->SetHint("Type a picture's path in File and press Open (or Enter)");
    top->AddChild(picture);

    cancelButton = new BButton(BRect(b.right - kMargin - 80, bottomTop, b.right - kMargin, b.bottom - kMargin),
                               "cancel", "Cancel", new BMessage(kCancelRun), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    cancelButton->SetTarget(nullptr, window);
    top->AddChild(cancelButton);
    progress = new ProgressBar(BRect(kMargin, bottomTop, b.right - kMargin - 90, b.bottom - kMargin), "progress",
                               B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
    top->AddChild(progress);

    question = new QuestionBar(BRect(0, bottomTop - 4, b.right, b.bottom), "ask",
                               B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, window);
    top->AddChild(question);
}

void GuiLayout::BuildButtonRow(BWindow* window, uint32 seed)
{
    BView* top = window->TopView();
    float x = kMargin;
    auto button = [&](const char* name, const char* label, uint32 what) {
        BButton* made = new BButton(BRect(0, 0, 10, kRowHeight - 1), name, label, new BMessage(what));
        made->ResizeToPreferred();
        made->ResizeTo(std::max(made->Bounds().Width(), be_plain_font->StringWidth(label) + 20), kRowHeight - 1);
        made->MoveTo(x, kMargin);
        made->SetTarget(nullptr, window);
        top->AddChild(made);
        x += made->Bounds().Width() + 6;
        return made;
    };
    openButton = button("open", "Open", kOpen);
    saveAsButton = button("save_as", "Save As", kSaveAs);
    applyButton = button("apply", "Apply", kApply);
    button("reset", "Reset", kReset);
    button("new_seed", "New seed", kNewSeed);
    seedField = new TextField(BRect(x, kMargin, x + 150, kMargin + kRowHeight - 1), "seed", "Seed",
                              new BMessage(kSeedEntered), B_FOLLOW_LEFT | B_FOLLOW_TOP, true, 10);
    seedField->SetTarget(nullptr, window);
    seedField->SetText(std::to_string(seed).c_str());
    top->AddChild(seedField);
    x += 156;
    button("save_settings", "Save settings", kSaveSettings);
    zoomButton = button("zoom", "View 100 %", kZoom);
}
