#include "TextLabel.h"

#include <interface/Font.h>
#include <interface/InterfaceDefs.h>

#include <cmath>

TextLabel::TextLabel(BRect frame, const char* name, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW)
{
}

void TextLabel::SetText(const std::string& text)
{
    fText = text;
    Invalidate();
}

void TextLabel::AttachedToWindow()
{
    if (Parent())
        SetViewColor(Parent()->ViewColor());
}

void TextLabel::Draw(BRect)
{
    font_height fh;
    GetFontHeight(&fh);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    DrawString(fText.c_str(), BPoint(0, std::floor((Bounds().Height() + fh.ascent - fh.descent) / 2)));
}
