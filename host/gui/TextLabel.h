#pragma once
// TextLabel: one line of text on its parent's background, centred
// vertically in the view; a text too wide for it ends in an ellipsis and is
// whole in its tooltip.
//
// Threads: as BView (the window's).

#include <interface/View.h>

#include <string>

class TextLabel : public BView {
public:
    TextLabel(BRect frame, const char* name, uint32 resizingMode);

    void SetText(const std::string& text);
    const std::string& Text() const { return fText; }

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;

private:
    std::string fText;
};
