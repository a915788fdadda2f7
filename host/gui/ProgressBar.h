#pragma once
// ProgressBar: the phase label of the running effect ("Generating nubrel",
// "Applying repetitions") over a bar that fills with the fraction done.
// Idle, it shows a plain status text instead (an error in red); a text
// too long for the view ends in an ellipsis and is whole in the tooltip.
//
// Threads: as BView (the window's).

#include <interface/View.h>
#include <support/String.h>

class ProgressBar : public BView {
public:
    ProgressBar(BRect frame, const char* name, uint32 resizingMode);

    void Draw(BRect updateRect) override;
    void FrameResized(float newWidth, float newHeight) override;

    // Shows the bar with label and fraction (0 to 1, clamped).
    void SetProgress(const char* label, float fraction);
    void SetFraction(float fraction);
    // Hides the bar and shows text; error draws it in red.
    void SetStatus(const char* text, bool error = false);

    bool Running() const { return fRunning; }
    const char* Label() const { return fLabel.String(); }
    const char* Status() const { return fStatus.String(); }
    bool StatusIsError() const { return fError; }
    float Fraction() const { return fFraction; }
    // The status as drawn: whole, or cut to the width with an ellipsis.
    BString ShownStatus() const;

private:
    void UpdateToolTip();

    BString fLabel;
    BString fStatus;
    float fFraction = 0;
    bool fRunning = false;
    bool fError = false;
};
