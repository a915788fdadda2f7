#pragma once
// ProgressBar: the phase label of the running effect ("Generating nubrel",
// "Applying repetitions") over a bar that fills with the fraction done.
// Idle, it shows a plain status text instead (an error in red); a text
// too long for the view ends in an ellipsis and is whole in the tooltip.
//
// Threads: as BView (the window's).

#include <interface/View.h>

#include <vector>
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
    // The status as drawn: whole, or (on a bar of one line's height) cut
    // to the width with an ellipsis.
    BString ShownStatus() const;
    // The status as drawn on as many lines as the bar's height holds (one
    // or two): broken at a space where it can be, the last cut with an
    // ellipsis if it still does not fit.
    std::vector<BString> ShownLines() const;

private:
    void UpdateToolTip();
    int LinesThatFit() const;
    // text cut to the width at a character boundary, with an ellipsis.
    BString Cut(const char* text, int32 length) const;

    BString fLabel;
    BString fStatus;
    float fFraction = 0;
    bool fRunning = false;
    bool fError = false;
};
