#pragma once
// ViewCommands: the window's commands on how the picture is seen (zoom
// steps, Fit, 100 %, the split view, the select tool, clearing the
// selection) carried out on its PictureView, with the status line's text
// for each and for the view's own changes (a zoom by the wheel, a selection
// drawn), and the zoom button's label kept in step.
//
// Borrows the picture view and the zoom button (views of the window).
// Threads: the window's.

#include <support/SupportDefs.h>

#include <string>

class BButton;
class BMessage;
class PictureView;

class ViewCommands {
public:
    ViewCommands(PictureView* picture, BButton* zoomButton);

    // Carries the command out; the status line's text (empty: none). The
    // selection changed when *selectionChanged comes back true.
    std::string Handle(const BMessage* message, bool* selectionChanged);
    // For PictureView::kViewChanged, as Handle.
    std::string ViewChanged(const BMessage* message, bool* selectionChanged);
    // A newly opened picture starts at Fit (said by the button, not the
    // status line, which says what was opened).
    void FitOpened();
    // The zoom button names the zoom shown ("Fit: 23 %", "Zoom 150 %").
    void ShowZoom();

private:
    std::string SelectionText() const;

    PictureView* fPicture;
    BButton* fZoomButton;
};
