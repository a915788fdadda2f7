#pragma once
// BFileListView: the rows of a folder listing, one entry each (folders marked
// as such), with one selected entry, for a file panel.
//
// Keys: Up/Down, Page Up/Page Down, Home/End move the selection; typing
// letters selects the next entry whose name starts with what was typed
// (a pause of a second starts a new search); Enter (or a double click) and
// Backspace (or Alt+Up) call the owner's hooks, as does Escape. A click
// selects; the wheel scrolls. Only the rows in sight are drawn, so a folder
// of any size costs the same to draw.
//
// Borrows its listing and its scroll bar (kept in step with the rows shown).
// Threads: as BView.

#include <interface/View.h>
#include <kernel/OS.h>
#include <support/String.h>

#include <functional>

class BFolderListing;
class BScrollBar;

class B_EXPORT BFileListView : public BView {
public:
    BFileListView(BRect frame, const char* name, uint32 resizingMode = B_FOLLOW_ALL);

    void Draw(BRect updateRect) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;
    void MessageReceived(BMessage* message) override;
    void FrameResized(float newWidth, float newHeight) override;
    void MakeFocus(bool focus = true) override;

    void SetListing(const BFolderListing* listing);
    void SetScrollBar(BScrollBar* bar);
    // The listing changed: the selection goes to the entry named select
    // (null or not found: the first entry), scrolled into sight; onSelect is
    // not called (nobody chose it).
    void Reload(const char* select = nullptr);

    // -1: none. Select keeps the index inside the list, scrolls it into
    // sight and calls onSelect when the selection changed.
    int32 CurrentSelection() const { return fSelection; }
    void Select(int32 index);
    int32 FirstShown() const { return fFirst; }
    void ScrollTo(int32 firstRow);
    float RowHeight() const;
    int32 RowsShown() const;
    // The row at where (view coordinates), or -1.
    int32 IndexAt(BPoint where) const;
    BRect RowFrame(int32 index) const;

    // The owner's hooks (any may be empty).
    std::function<void(int32 index)> onInvoke;
    std::function<void(int32 index)> onSelect;
    std::function<void()> onUp;
    std::function<void()> onEscape;

private:
    int32 Count() const;
    void SyncScrollBar();
    void FindTyped(const char* bytes, int32 numBytes);

    const BFolderListing* fListing = nullptr;
    BScrollBar* fScrollBar = nullptr;
    int32 fSelection = -1;
    int32 fFirst = 0;
    BString fTyped;
    bigtime_t fLastTyped = 0;
};
