/*
 * Carries out view commands on the PictureView and gives back the status line's words. The zoom,
 * split and selection state stays in the view, so each text is made from what the view reports
 * after the call. Handle returns nothing for a zoom, because the view's own change message comes
 * back through ViewChanged, which relabels the button and words the zoom. Both set
 * *selectionChanged on every path, so the caller need not initialise it.
 */
#include "ViewCommands.h"

#include "GuiCommands.h"
#include "PictureView.h"

#include <app/Message.h>
#include <interface/Button.h>

ViewCommands::ViewCommands(PictureView* picture, BButton* zoomButton) : fPicture(picture), fZoomButton(zoomButton) {}

std::string ViewCommands::Handle(const BMessage* message, bool* selectionChanged)
{
    *selectionChanged = false;
    switch (message->what) {
    case kCmdZoomToggle:
        if (fPicture->IsFit())
            fPicture->ActualSize();
        else
            fPicture->Fit();
        return "";  // the view's change message says the zoom
    case kCmdFit:
        fPicture->Fit();
        return "";
    case kCmdActualSize:
        fPicture->ActualSize();
        return "";
    case kCmdZoomIn:
        fPicture->ZoomIn();
        return "";
    case kCmdZoomOut:
        fPicture->ZoomOut();
        return "";
    case kCmdSplit:
        fPicture->SetSplit(!fPicture->Split());
        // Split() is read again after the toggle, so the text tells the state the view now holds.
        return fPicture->Split() ? "Split view: the original left of the divider (drag it), the result right"
                                 : "Split view off";
    case kCmdSelectTool:
        fPicture->SetSelectTool(!fPicture->SelectToolOn());
        return fPicture->SelectToolOn() ? "Drag a rectangle on the picture; its handles adjust it"
                                        : "Dragging the picture pans it again";
    case kCmdClearSelection:
        fPicture->SetSelection(std::nullopt);
        *selectionChanged = true;
        return SelectionText();
    default:
        return "";
    }
}

std::string ViewCommands::ViewChanged(const BMessage* message, bool* selectionChanged)
{
    *selectionChanged = false;
    // A change message without a true "zoom" field is taken as a change of the selection.
    if (message->GetBool("zoom", false)) {
        ShowZoom();
        // Adding 0.5 before the cut to int rounds to the nearest percent: a scale of 2/3 gives
        // 67.17 and shows 67.
        return "Zoom " + std::to_string(int(fPicture->Scale() * 100 + 0.5f)) + " %" +
               (fPicture->IsFit() ? " (fit)" : "");
    }
    *selectionChanged = true;
    return SelectionText();
}

void ViewCommands::FitOpened()
{
    fPicture->Fit(false);
    // The label is set directly here, so it is right without waiting for ViewChanged.
    ShowZoom();
}

void ViewCommands::ShowZoom()
{
    // The button names the zoom shown; a click toggles Fit and 100 %.
    const std::string percent = std::to_string(int(fPicture->Scale() * 100 + 0.5f)) + " %";
    fZoomButton->SetLabel((fPicture->IsFit() ? "Fit: " + percent : "Zoom " + percent).c_str());
}

std::string ViewCommands::SelectionText() const
{
    const std::optional<Selection>& s = fPicture->CurrentSelection();
    if (!s)
        return "No selection: the effect covers the whole picture";
    // Right and bottom belong to the selection, hence the + 1: left 10 and right 19 make 10
    // columns.
    return "Selection " + std::to_string(s->left) + "," + std::to_string(s->top) + "," + std::to_string(s->right) +
           "," + std::to_string(s->bottom) + " (" + std::to_string(s->right - s->left + 1) + " x " +
           std::to_string(s->bottom - s->top + 1) + "): the effect covers only it";
}
