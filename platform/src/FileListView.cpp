/*
 * Shows a folder listing as rows of equal height, with one selection, keyboard and mouse control,
 * and search by typing. The view scrolls by whole rows: fFirst is the entry at the top, and
 * RowFrame(), IndexAt() and Draw() all count from it. Select() and ScrollTo() clamp what they are
 * given, so key and wheel handling can pass targets beyond either end. SyncScrollBar() carries the
 * position to the bar. What happens on opening, going up or escaping is left to the callbacks.
 */
#include <interface/FileListView.h>

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/FolderListing.h>
#include <interface/ScrollBar.h>
#include <interface/ViewHost.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

namespace {

constexpr bigtime_t kTypingPause = 1000000;

}  // namespace

BFileListView::BFileListView(BRect frame, const char* name, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS)
{
    SetViewColor(make_color(255, 255, 255));
}

void BFileListView::SetListing(const BFolderListing* listing)
{
    // Only the pointer is kept and nothing here deletes it, so the listing must outlive its use by
    // this view. After its entries change, Reload() is needed, as fSelection and fFirst are plain
    // indexes.
    fListing = listing;
    Reload();
}

void BFileListView::SetScrollBar(BScrollBar* bar)
{
    fScrollBar = bar;
    SyncScrollBar();
}

int32 BFileListView::Count() const
{
    return fListing ? fListing->CountEntries() : 0;
}

float BFileListView::RowHeight() const
{
    font_height fh;
    GetFontHeight(&fh);
    // Rounded up so that rows begin on whole pixels: a text height of 13.2 gives 14 + 4 = 18.
    return std::ceil(fh.ascent + fh.descent + fh.leading) + 4;
}

int32 BFileListView::RowsShown() const
{
    // Counts only rows that fit completely: bounds of height 179 are 180 pixels, or 10 rows of 18.
    // At least 1, even in a tiny view, so that paging and scrolling still move.
    return std::max(int32(1), int32((Bounds().Height() + 1) / RowHeight()));
}

BRect BFileListView::RowFrame(int32 index) const
{
    float h = RowHeight();
    float top = float(index - fFirst) * h;
    return BRect(0, top, Bounds().right, top + h - 1);
}

int32 BFileListView::IndexAt(BPoint where) const
{
    if (!Bounds().Contains(where))
        return -1;
    // With fFirst 5 and rows of 18, y = 40 gives 5 + 2 = 7. Space below the last entry gives -1.
    int32 index = fFirst + int32(where.y / RowHeight());
    return index < Count() ? index : -1;
}

void BFileListView::Reload(const char* select)
{
    fSelection = -1;
    fFirst = 0;
    fTyped = "";
    if (Count() > 0) {
        // The first entry is selected when the name is null or not found. onSelect isn't called
        // from here, so a caller that needs to know the selection has to read it afterwards.
        int32 found = select ? fListing->IndexOf(select) : -1;
        fSelection = found >= 0 ? found : 0;
        int32 rows = RowsShown();
        // Puts a selection from further down near the middle, without leaving blank rows at the
        // end. With 10 rows and 100 entries, entry 50 gives min(45, 90) = 45 and entry 97 gives
        // min(92, 90) = 90.
        if (fSelection >= rows)
            fFirst = std::min(fSelection - rows / 2, std::max(int32(0), Count() - rows));
    }
    SyncScrollBar();
    Invalidate();
}

void BFileListView::Select(int32 index)
{
    int32 count = Count();
    // An empty list gives -1; otherwise any index is moved to the nearest entry.
    index = count == 0 ? -1 : std::clamp(index, int32(0), count - 1);
    bool changed = index != fSelection;
    fSelection = index;
    if (index >= 0) {
        // Scrolls as little as possible: with 10 rows shown, selecting entry 25 from above makes
        // 16 the first row, so 25 is the last.
        int32 rows = RowsShown();
        if (index < fFirst)
            ScrollTo(index);
        else if (index >= fFirst + rows)
            ScrollTo(index - rows + 1);
    }
    Invalidate();
    // Called last, with selection and scroll position already updated, and only if the selection
    // really moved.
    if (changed && onSelect)
        onSelect(index);
}

void BFileListView::ScrollTo(int32 firstRow)
{
    // The highest first row that still fills the view; 0 when all entries fit.
    int32 most = std::max(int32(0), Count() - RowsShown());
    firstRow = std::clamp(firstRow, int32(0), most);
    if (firstRow == fFirst)
        return;
    // Stored before the bar is updated, so a nested call for the same row stops at the test above.
    fFirst = firstRow;
    SyncScrollBar();
    Invalidate();
}

void BFileListView::SyncScrollBar()
{
    if (!fScrollBar)
        return;
    int32 rows = RowsShown();
    int32 count = Count();
    // The bar counts in rows, not pixels, and its maximum is the same limit that ScrollTo() uses.
    fScrollBar->SetRange(0, float(std::max(int32(0), count - rows)));
    fScrollBar->SetProportion(count > 0 ? std::min(1.0f, float(rows) / float(count)) : 1.0f);
    fScrollBar->SetSteps(1, float(std::max(int32(1), rows - 1)));
    fScrollBar->SetValue(float(fFirst));
}

void BFileListView::FrameResized(float, float)
{
    // A taller view may have to scroll back to stay filled. ScrollTo() returns early if the first
    // row stays, so the bar needs its own update for the new page size.
    ScrollTo(fFirst);
    SyncScrollBar();
}

void BFileListView::MakeFocus(bool focus)
{
    bool was = IsFocus();
    BView::MakeFocus(focus);
    if (was != IsFocus())
        Invalidate();
}

void BFileListView::Draw(BRect updateRect)
{
    if (!fListing)
        return;
    font_height fh;
    GetFontHeight(&fh);
    const float h = RowHeight();
    // Limits drawing to the rows touched: with fFirst 5 and rows of 18, an update from 36 to 89
    // draws entries 7 to 9. The max and min keep an update area larger than the rows from reaching
    // other entries.
    int32 from = std::max(fFirst, fFirst + int32(updateRect.top / h));
    int32 to = std::min(Count() - 1, fFirst + int32(updateRect.bottom / h));
    for (int32 i = from; i <= to; i++) {
        const folder_entry& entry = fListing->EntryAt(i);
        BRect r = RowFrame(i);
        bool selected = i == fSelection;
        if (selected) {
            SetHighColor(IsFocus() ? ui_color(B_CONTROL_HIGHLIGHT_COLOR)
                                   : tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_1_TINT));
            FillRect(r);
        }
        float baseline = std::floor(r.top + (r.Height() + fh.ascent - fh.descent) / 2);
        if (entry.isFolder) {
            // A small folder: a tab over a box.
            SetHighColor(make_color(222, 170, 60));
            float x = r.left + 5, y = r.top + 3, bottom = r.bottom - 3;
            FillRect(BRect(x, y + 2, x + 13, bottom));
            FillRect(BRect(x, y, x + 5, y + 2));
        }
        SetHighColor(selected && IsFocus() ? ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR) : ui_color(B_CONTROL_TEXT_COLOR));
        DrawString(entry.name.String(), BPoint(r.left + 24, baseline));
    }
}

void BFileListView::KeyDown(const char* bytes, int32 numBytes)
{
    if (!bytes || numBytes < 1) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    // The key bytes don't carry the modifiers; they come from the message being dispatched, and
    // count as 0 without one.
    int32 modifiers = 0;
    if (ViewHost* host = Host())
        if (BMessage* current = host->DispatchedMessage())
            modifiers = current->GetInt32("modifiers", 0);
    // One row less than a full page, so that a row stays in sight as a landmark.
    const int32 page = std::max(int32(1), RowsShown() - 1);
    switch (uint8(bytes[0])) {
        case B_UP_ARROW:
            if (modifiers & B_COMMAND_KEY) {
                if (onUp)
                    onUp();
            } else {
                Select(fSelection < 0 ? 0 : fSelection - 1);
            }
            return;
        case B_DOWN_ARROW:
            if (modifiers & B_COMMAND_KEY) {
                if (onInvoke && fSelection >= 0)
                    onInvoke(fSelection);
            } else {
                Select(fSelection + 1);
            }
            return;
        case B_PAGE_UP: Select(fSelection - page); return;
        case B_PAGE_DOWN: Select(fSelection + page); return;
        case B_HOME: Select(0); return;
        case B_END: Select(Count() - 1); return;
        // Enter, Backspace and Escape are used up only if their callback is set (Enter also needs
        // a selection); otherwise they go on to BView.
        case B_ENTER:
            if (onInvoke && fSelection >= 0) {
                onInvoke(fSelection);
                return;
            }
            break;
        case B_BACKSPACE:
            if (onUp) {
                onUp();
                return;
            }
            break;
        case B_ESCAPE:
            if (onEscape) {
                onEscape();
                return;
            }
            break;
        default:
            // The uint8 cast lets the bytes of non-ASCII characters, 0x80 and up, count as typing.
            // Space is left out.
            if (uint8(bytes[0]) > 0x20 && uint8(bytes[0]) != 0x7f && !(modifiers & (B_CONTROL_KEY | B_COMMAND_KEY))) {
                FindTyped(bytes, numBytes);
                return;
            }
            break;
    }
    BView::KeyDown(bytes, numBytes);
}

void BFileListView::FindTyped(const char* bytes, int32 numBytes)
{
    bigtime_t now = system_time();
    // After more than a second without typing, the next character starts a new search.
    if (now - fLastTyped > kTypingPause)
        fTyped = "";
    fLastTyped = now;
    fTyped.Append(bytes, numBytes);
    int32 count = Count();
    if (count == 0)
        return;
    // A longer search may stay on the entry found so far; a new one moves on.
    int32 start = fTyped.Length() > numBytes ? std::max(fSelection, int32(0)) : fSelection + 1;
    // Tries each entry once, wrapping at the end. In a list of 5 with entry 4 selected, a new
    // search starts at 5 and tries 0, 1, 2, 3 and then 4 itself. If none fits, the selection stays
    // and the typed text is kept.
    for (int32 step = 0; step < count; step++) {
        int32 i = (start + step + count) % count;
        // Compares only as many bytes as were typed, ignoring case, so "do" finds "Documents".
        if (strncasecmp(fListing->EntryAt(i).name.String(), fTyped.String(), size_t(fTyped.Length())) == 0) {
            Select(i);
            return;
        }
    }
}

void BFileListView::MouseDown(BPoint where)
{
    MakeFocus(true);
    int32 index = IndexAt(where);
    // A click below the entries takes the focus but keeps the selection.
    if (index < 0)
        return;
    Select(index);
    int32 clicks = 1;
    if (ViewHost* host = Host())
        if (BMessage* current = host->DispatchedMessage())
            clicks = current->GetInt32("clicks", 1);
    // Exactly 2, so a third quick click doesn't invoke the entry again.
    if (clicks == 2 && onInvoke)
        onInvoke(index);
}

void BFileListView::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED) {
        // Three rows per wheel unit, rounded to whole rows: a delta of 0.5 gives 1.5 and moves 2
        // rows, while 0.1 gives 0.3 and moves none.
        ScrollTo(fFirst + int32(std::lround(message->GetFloat("be:wheel_delta_y", 0) * 3)));
        return;
    }
    BView::MessageReceived(message);
}
