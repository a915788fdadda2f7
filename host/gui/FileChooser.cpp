/*
 * Puts a file panel into the window's own view tree and restores the window afterwards. ShowOpen
 * and ShowSave each close a panel still up, build a new one and pass it to Show, which hides the
 * other views, takes away the default button and adds the panel. Close undoes this from what Show
 * recorded, so the two must alternate.
 */
#include "FileChooser.h"

#include "PictureFiles.h"
#include "TextLabel.h"

#include <interface/Button.h>
#include <interface/FilePanel.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <cstdlib>

namespace {

constexpr float kMargin = 8;

}  // namespace

FileChooser::FileChooser(BWindow* window, float top) : fWindow(window), fTop(top) {}

FileChooser::~FileChooser() = default;

// Goes by the ending alone; the file itself is not opened.
bool FileChooser::Readable(const char* name)
{
    return CodecForExtension(LowerExtension(name)) != nullptr;
}

std::string FileChooser::FormatHint()
{
    // From the one list of formats, so that a new one shows up here too.
    std::string hint = "The name's ending chooses the format:";
    for (const PictureFormatInfo& info : PictureFormats()) {
        if (!Writes(info))
            continue;
        hint += std::string(&info == &PictureFormats().front() ? " " : "; ") + info.name + " (";
        std::string extensions = info.extensions;
        // Turns "jpg jpeg" into "jpg, .jpeg". The space at 3 becomes three characters with a new
        // space at 4; going on from 3 + 2 = 5 skips it, where a step of 1 would find it again
        // without end.
        for (size_t at = 0; (at = extensions.find(' ', at)) != std::string::npos; at += 2)
            extensions.replace(at, 1, ", .");
        hint += "." + extensions + ")";
    }
    return hint + "; JPEG at the quality below";
}

void FileChooser::ShowOpen(const std::string& folder)
{
    Close();
    const BRect b = fWindow->Bounds();
    auto* panel = new BFilePanel(BRect(kMargin, fTop + kMargin, b.right - kMargin, b.bottom - kMargin), "chooser",
                                 B_OPEN_PANEL);
    panel->SetFilter([](const char* name, const char*) { return Readable(name); });
    Show(panel, folder);
}

void FileChooser::ShowSave(const std::string& folder, const std::string& name, int quality)
{
    Close();
    const BRect b = fWindow->Bounds();
    auto* panel = new BFilePanel(BRect(kMargin, fTop + kMargin, b.right - kMargin, b.bottom - kMargin), "chooser",
                                 B_SAVE_PANEL);
    panel->SetExtraView(MakeSaveExtras(quality));
    panel->SetSaveText(name.c_str());
    Show(panel, folder);
}

BView* FileChooser::MakeSaveExtras(int quality)
{
    auto* extras = new BView(BRect(0, 0, 400, 55), "save extras", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, 0);
    extras->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    fFormat = new TextLabel(BRect(0, 2, 400, 24), "format", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    fFormat->SetText(FormatHint());
    extras->AddChild(fFormat);
    fQuality = new BTextControl(BRect(0, 30, 200, 53), "quality", "JPEG quality (1-100):",
                                std::to_string(quality).c_str(), nullptr);
    // Digits and length alone still let through an empty field, 0 or 999; Quality() checks the
    // range.
    fQuality->SetDigitsOnly(true);
    fQuality->SetMaxLength(3);
    extras->AddChild(fQuality);
    return extras;
}

void FileChooser::Show(BFilePanel* panel, const std::string& folder)
{
    BView* top = fWindow->TopView();
    // Runs before the panel is added, so the panel does not hide itself. Views already hidden are
    // left off the list, or Close would bring them up.
    for (int32 i = 0; i < top->CountChildren(); ++i) {
        BView* child = top->ChildAt(i);
        if (!child->IsHidden() && std::string(child->Name() ? child->Name() : "") != "menu bar") {
            child->Hide();
            fHidden.push_back(child);
        }
    }
    fPanel = panel;
    // Enter chooses in the panel, never the hidden window's default button.
    fDefault = fWindow->DefaultButton();
    fWindow->SetDefaultButton(nullptr);
    fPanel->SetTarget(fWindow);
    fPanel->SetPanelDirectory(folder.empty() ? nullptr : folder.c_str());
    fWindow->AddChild(fPanel);
    // Done after AddChild, since a view can take the focus once it is in a window.
    if (fPanel->Mode() == B_SAVE_PANEL)
        fPanel->NameField()->MakeFocus(true);
    else
        fPanel->PathField()->MakeFocus(true);
}

void FileChooser::Close()
{
    if (!fPanel)
        return;
    // A view has to leave its window before it is deleted.
    fPanel->RemoveSelf();
    delete fPanel;
    fPanel = nullptr;
    fQuality = nullptr;
    fFormat = nullptr;
    for (BView* view : fHidden)
        view->Show();
    fHidden.clear();
    fWindow->SetDefaultButton(fDefault);
    fDefault = nullptr;
    fWindow->TopView()->Invalidate();
}

// Without a save panel the text counts as "90" and succeeds. On failure, as for an empty field, 0
// or 101, the caller's quality is left untouched and typed holds the text for the error line.
bool FileChooser::Quality(int* quality, std::string* typed) const
{
    *typed = fQuality ? fQuality->Text() : "90";
    const int value = std::atoi(typed->c_str());
    if (typed->empty() || value < 1 || value > 100)
        return false;
    *quality = value;
    return true;
}
