#pragma once
// ToolTipView: the box a window shows a tooltip in: the text on a pale
// background with a thin border, sized to the text.

#include <interface/View.h>
#include <support/String.h>

class ToolTipView : public BView {
public:
    ToolTipView();
    void SetText(const char* text);
    const char* Text() const { return fText.String(); }
    void Draw(BRect updateRect) override;

private:
    BString fText;
};
