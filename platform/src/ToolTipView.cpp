#include "ToolTipView.h"

#include <cmath>

ToolTipView::ToolTipView() : BView(BRect(0, 0, 10, 10), "tool tip", B_FOLLOW_NONE, B_WILL_DRAW)
{
    SetViewColor(make_color(255, 252, 214));
}

void ToolTipView::SetText(const char* text)
{
    fText.SetTo(text ? text : "");
    font_height fh;
    GetFontHeight(&fh);
    ResizeTo(std::ceil(StringWidth(fText.String())) + 11, std::ceil(fh.ascent + fh.descent) + 7);
    Invalidate();
}

void ToolTipView::Draw(BRect)
{
    SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
    StrokeRect(Bounds());
    font_height fh;
    GetFontHeight(&fh);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    DrawString(fText.String(), BPoint(5, std::floor(3 + fh.ascent)));
}
