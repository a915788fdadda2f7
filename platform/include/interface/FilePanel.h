#pragma once
// BFilePanel: the kit's file chooser, for opening a file or naming one to
// save, as a view a host places in a window of its choice.
//
// At the top: Up, Home, and the path field, which shows the folder listed
// and takes a typed path (Enter goes there, or chooses the file; Tab
// completes the last part from the folder's entries). Below it the folder's
// folders and then its files (only those the filter lets through; hidden
// ones only when asked for), listed in the background so that large folders
// keep the window answering. In save mode a name field follows; a host may
// add a view of its own above the buttons (a format choice, a quality), then
// the Cancel and Open/Save buttons.
//
// Answers go to the target as messages: B_REFS_RECEIVED with "path" (a file
// chosen to open); B_SAVE_REQUESTED with "directory", "name", "path" and
// "replace" (bool: the file exists and the user agreed to replace it);
// B_CANCEL when the user gave up (Cancel, Escape). In save mode, a name that
// exists asks first (the status line asks, the Save button reads Replace)
// unless SetAskToReplace(false), when the host asks itself on "replace".
// Folders can never be chosen; typing or choosing one goes into it.
//
// Owns its children and the extra view. Threads: as BView; the filter is
// called in the listing's background thread (see BFolderListing).

#include <app/Invoker.h>
#include <interface/FolderListing.h>
#include <interface/View.h>
#include <support/String.h>

class BButton;
class BFileListView;
class BScrollBar;
class BTextControl;

enum file_panel_mode : uint32 {
    B_OPEN_PANEL = 0,
    B_SAVE_PANEL = 1,
};

class B_EXPORT BFilePanel : public BView {
public:
    BFilePanel(BRect frame, const char* name, file_panel_mode mode, uint32 resizingMode = B_FOLLOW_ALL);
    ~BFilePanel() override;

    void AttachedToWindow() override;
    void AllAttached() override;
    void MessageReceived(BMessage* message) override;
    void FrameResized(float newWidth, float newHeight) override;
    void Draw(BRect updateRect) override;

    file_panel_mode Mode() const { return fMode; }
    // Where answers go (in a looper); borrowed.
    void SetTarget(BHandler* target);
    void SetFilter(BFolderListing::Filter filter);
    void SetShowHidden(bool show);

    // Lists that folder (the home folder when null); the folder shown stays
    // until the new one is read, and stays on when it cannot be.
    void SetPanelDirectory(const char* folder);
    // The folder listed now (absolute).
    const char* PanelDirectory() const { return fListing.Folder(); }
    // The name field's text (save mode).
    void SetSaveText(const char* name);
    const char* SaveText() const;
    void SetAskToReplace(bool ask) { fAskToReplace = ask; }

    // Takes ownership of view; it keeps its height and spans the panel's
    // width above the buttons. Null removes (and deletes) the one there was.
    void SetExtraView(BView* view);
    BView* ExtraView() const { return fExtra; }

    // The parts, for the host and for tests.
    BTextControl* PathField() const { return fPath; }
    BTextControl* NameField() const { return fName; }
    BFileListView* ListView() const { return fList; }
    BButton* OKButton() const { return fOK; }
    const BFolderListing& Listing() const { return fListing; }
    // The status line: an error, a question, or empty.
    const char* StatusText() const { return fStatus.String(); }
    bool IsAskingToReplace() const { return fAsking; }
    // Whether a folder is being read.
    bool IsListing() const { return fListing.IsListing(); }

    // Completes the path field's last part from its folder's entries (Tab):
    // to the longest common beginning; a single folder gets its "/".
    void CompletePath();

private:
    void Layout();
    // The folder names typed are taken in: the one listed, else (before
    // any listing arrived) the one being listed.
    const char* BaseFolder() const;
    void SetStatus(const char* text);
    void Listed(BMessage* message);
    void GoUp();
    void Invoked(int32 index);
    void Selected(int32 index);
    void PathEntered();
    void OKPressed();
    // Saves as path when its folder exists (showName: the name field shows
    // the name first), else says which folder is missing.
    void SaveAs(const BString& path, bool showName);
    void Save(const BString& folder, const BString& name, bool confirmed);
    void Choose(const BString& path);
    void Send(BMessage* message);
    void StopAsking();

    file_panel_mode fMode;
    BFolderListing fListing;
    BInvoker fAnswer;
    BString fWanted;        // a folder asked for before the panel was in a window
    BString fListingTo;     // the folder asked for last, until one is listed
    BString fSelectAfter;   // the entry to select once the folder is listed
    BString fStatus;
    bool fAskToReplace = true;
    bool fAsking = false;
    BString fAskFolder;
    BString fAskName;
    BButton* fUp;
    BButton* fHome;
    BTextControl* fPath;
    BFileListView* fList;
    BScrollBar* fScroll;
    BTextControl* fName = nullptr;
    BView* fExtra = nullptr;
    BButton* fCancel;
    BButton* fOK;
};
