/*
 * Draws one line of text, cutting it to the view's width at draw time. fText stays whole, so each
 * Draw measures it afresh.
 */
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
    // Removes the tooltip of the former text; Draw sets one again if the new text has to be cut.
    SetToolTip(nullptr);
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
    std::string shown = fText;
    const float room = Bounds().Width();
    if (StringWidth(shown.c_str()) > room) {
        static const char kEllipsis[] = "\xe2\x80\xa6";
        const float ellipsis = StringWidth(kEllipsis);
        // Length moves back one character at a time until the prefix and ellipsis fit; if none
        // fits it reaches 0 and the ellipsis stands alone.
        size_t length = shown.size();
        // Cut at a character boundary (never inside a UTF-8 sequence).
        while (length > 0) {
            --length;
            while (length > 0 && (uint8(shown[length]) & 0xc0) == 0x80)
                --length;
            if (StringWidth(shown.c_str(), int32(length)) + ellipsis <= room)
                break;
        }
        shown = shown.substr(0, length) + kEllipsis;
        SetToolTip(fText.c_str());
    }
    DrawString(shown.c_str(), BPoint(0, std::floor((Bounds().Height() + fh.ascent - fh.descent) / 2)));
}
