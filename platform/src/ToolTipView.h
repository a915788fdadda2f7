#pragma once
// ToolTipView: the box a window shows a tooltip in: the text on a pale
// background with a thin border, sized to the text; a text wider than the
// room it is given breaks at spaces into several lines.

#include <interface/View.h>
#include <support/String.h>

#include <vector>

class ToolTipView : public BView {
public:
    ToolTipView();
    // maxWidth: the widest the box may be (the window's width), 0 for any.
    void SetText(const char* text, float maxWidth = 0);
    const char* Text() const { return fText.String(); }
    void Draw(BRect updateRect) override;

private:
    BString fText;
    std::vector<BString> fLines;
};
