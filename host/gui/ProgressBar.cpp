/*
 * Draws one of two states, picked by fRunning: a label with its bar, or the status text on one or
 * two lines. SetProgress and SetStatus switch the state, while SetFraction only moves the value.
 * The line breaks are not stored: ShownLines, ShownStatus and Cut measure the text anew for the
 * current width and font, both for drawing and for deciding on the tooltip.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(BRect frame, const char* name, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS)
{
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
}

void ProgressBar::Draw(BRect)
{
    font_height fh;
    GetFontHeight(&fh);
    const BRect b = Bounds();
    // Centres one line of text: height 19, ascent 11 and descent 3 give 13.5, so the baseline is
    // at 13.
    const float baseline = std::floor((b.Height() + fh.ascent - fh.descent) / 2);
    if (!fRunning) {
        SetHighColor(fError ? make_color(190, 0, 0) : ui_color(B_PANEL_TEXT_COLOR));
        const std::vector<BString> lines = ShownLines();
        if (lines.size() < 2) {
            DrawString(lines.empty() ? "" : lines[0].String(), BPoint(2, baseline));
            return;
        }
        const float line = std::ceil(fh.ascent + fh.descent);
        const float first = std::floor((b.Height() - 2 * line) / 2 + fh.ascent);
        for (size_t i = 0; i < lines.size(); ++i)
            DrawString(lines[i].String(), BPoint(2, first + line * float(i)));
        return;
    }
    // Labels up to 140 wide share a bar that starts at 150; a label of 200 pushes it to 210.
    const float labelWidth = std::max(150.0f, std::ceil(StringWidth(fLabel.String())) + 10);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    DrawString(fLabel.String(), BPoint(2, baseline));
    BRect bar(labelWidth, b.top + 3, b.right - 1, b.bottom - 3);
    if (!bar.IsValid())
        return;
    SetHighColor(make_color(255, 255, 255));
    FillRect(bar);
    BRect done = bar.InsetByCopy(1, 1);
    done.right = done.left + std::floor((done.Width()) * fFraction);
    // The test for zero is needed because a BRect whose right equals its left still covers one
    // column of pixels.
    if (fFraction > 0 && done.IsValid()) {
        SetHighColor(ui_color(B_CONTROL_FILL_COLOR));
        FillRect(done);
    }
    SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
    StrokeRect(bar);
}

void ProgressBar::FrameResized(float newWidth, float newHeight)
{
    UpdateToolTip();
    BView::FrameResized(newWidth, newHeight);
}

int ProgressBar::LinesThatFit() const
{
    font_height fh;
    GetFontHeight(&fh);
    // A BRect's Height is one less than its rows of pixels, hence the 1: two lines of 14 fit from
    // a Height of 27.
    return Bounds().Height() + 1 >= 2 * std::ceil(fh.ascent + fh.descent) ? 2 : 1;
}

std::vector<BString> ProgressBar::ShownLines() const
{
    const float room = Bounds().Width() - 4;
    if (LinesThatFit() < 2 || StringWidth(fStatus.String()) <= room)
        return {ShownStatus()};
    // The first line: the longest run of whole words that fits.
    const char* text = fStatus.String();
    const int32 length = fStatus.Length();
    int32 end = 0;
    // The end of the text counts as the end of a word. For "Saved to disk" with room for nine
    // bytes, end goes to 5, then 8, and the loop stops at 13.
    for (int32 i = 0; i <= length; ++i)
        if (i == length || text[i] == ' ') {
            if (StringWidth(text, i) > room)
                break;
            end = i;
        }
    if (end == 0) {
        // One word wider than the line: break it at a character.
        while (end < length && StringWidth(text, end + 1) <= room)
            ++end;
        // The loop above counts bytes, so end may fall inside a character; this steps back to its
        // first byte.
        while (end > 0 && (uint8(text[end]) & 0xc0) == 0x80)
            --end;
    }
    BString first;
    first.SetTo(text, end);
    // The spaces at the break are skipped, so the second line starts with a word.
    int32 rest = end;
    while (rest < length && text[rest] == ' ')
        ++rest;
    return {first, Cut(text + rest, length - rest)};
}

BString ProgressBar::ShownStatus() const
{
    // The exact opposite of the early return in ShownLines. That keeps the two methods from
    // calling each other without end, and guarantees that lines[1] exists.
    if (LinesThatFit() >= 2 && StringWidth(fStatus.String()) > Bounds().Width() - 4) {
        const std::vector<BString> lines = ShownLines();
        BString joined = lines[0];
        // One space stands for the break, so a status broken at a single space and not cut equals
        // fStatus again and gets no tooltip.
        joined += " ";
        joined += lines[1].String();
        return joined;
    }
    return Cut(fStatus.String(), fStatus.Length());
}

BString ProgressBar::Cut(const char* text, int32 length) const
{
    const float room = Bounds().Width() - 4;
    if (StringWidth(text, length) <= room)
        return BString(text, length);
    static const char kEllipsis[] = "\xe2\x80\xa6";
    const float ellipsis = StringWidth(kEllipsis);
    // Cut at a character boundary (never inside a UTF-8 sequence).
    while (length > 0) {
        // Drops one whole character per round. If nothing fits, length reaches 0 and the ellipsis
        // stands alone.
        --length;
        while (length > 0 && (uint8(text[length]) & 0xc0) == 0x80)
            --length;
        if (StringWidth(text, length) + ellipsis <= room)
            break;
    }
    BString shown;
    shown.SetTo(text, length);
    shown += kEllipsis;
    return shown;
}

void ProgressBar::UpdateToolTip()
{
    const bool cut = !fRunning && ShownStatus() != fStatus;
    SetToolTip(cut ? fStatus.String() : nullptr);
}

void ProgressBar::SetProgress(const char* label, float fraction)
{
    fRunning = true;
    fLabel.SetTo(label ? label : "");
    // The finite test comes first because clamp would let a NaN through; NaN and infinity both
    // count as 0.
    fFraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0f, 0.0f, 1.0f);
    UpdateToolTip();
    Invalidate();
}

void ProgressBar::SetFraction(float fraction)
{
    fFraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0f, 0.0f, 1.0f);
    if (fRunning)
        Invalidate();
}

void ProgressBar::SetStatus(const char* text, bool error)
{
    fRunning = false;
    fStatus.SetTo(text ? text : "");
    fError = error;
    UpdateToolTip();
    Invalidate();
}
