/*
 * Breaks a text into lines that fit a given width, sizes the view around them, and draws them
 * inside a border. SetText does the measuring and keeps the finished lines; Draw only paints
 * those, so both must work out the same line height from the same font.
 */
#include "ToolTipView.h"

#include <algorithm>
#include <cmath>
#include <string_view>

ToolTipView::ToolTipView() : BView(BRect(0, 0, 10, 10), "tool tip", B_FOLLOW_NONE, B_WILL_DRAW)
{
    SetViewColor(make_color(255, 252, 214));
}

void ToolTipView::SetText(const char* text, float maxWidth)
{
    fText.SetTo(text ? text : "");
    fLines.clear();
    // The 11 is what the box needs beyond its text, added back in ResizeTo: a width of 211 leaves
    // 200 for a line. A width of 11 or less leaves no room and so turns breaking off.
    const float room = maxWidth > 0 ? maxWidth - 11 : 0;
    const char* all = fText.String();
    const int32 length = fText.Length();
    int32 start = 0;
    float widest = 0;
    while (start < length) {
        int32 end = length;
        if (room > 0 && StringWidth(all + start, end - start) > room) {
            // The last space that still fits; a word longer than the room
            // stands alone on its line.
            int32 fits = -1;
            for (int32 i = start + 1; i < length; ++i)
                if (all[i] == ' ') {
                    if (StringWidth(all + start, i - start) > room)
                        break;
                    fits = i;
                }
            if (fits < 0) {
                const size_t space = std::string_view(all, length).find(' ', start + 1);
                fits = space == std::string_view::npos ? length : int32(space);
            }
            end = fits;
        }
        BString line;
        line.SetTo(all + start, end - start);
        widest = std::max(widest, StringWidth(line.String()));
        fLines.push_back(line);
        start = end;
        while (start < length && all[start] == ' ')
            ++start;
    }
    if (fLines.empty())
        fLines.emplace_back();
    font_height fh;
    GetFontHeight(&fh);
    const float lineHeight = std::ceil(fh.ascent + fh.descent + fh.leading);
    // The last line counts without its leading: with ascent 9, descent 3 and leading 2, two lines
    // take 28 + 12 - 14 + 7 = 33.
    ResizeTo(std::ceil(widest) + 11, lineHeight * float(fLines.size()) + std::ceil(fh.ascent + fh.descent) -
                                          lineHeight + 7);
    Invalidate();
}

void ToolTipView::Draw(BRect)
{
    SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
    StrokeRect(Bounds());
    font_height fh;
    GetFontHeight(&fh);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    const float lineHeight = std::ceil(fh.ascent + fh.descent + fh.leading);
    for (size_t i = 0; i < fLines.size(); ++i)
        DrawString(fLines[i].String(), BPoint(5, std::floor(3 + fh.ascent + lineHeight * float(i))));
}
