/*
 * Runs an open or save dialog as one view. Its controls post the codes below to the panel, and
 * MessageReceived turns them into navigation, a question or an answer, while the file list reports
 * through callbacks. A folder change goes from SetPanelDirectory to a background listing, whose
 * kListed message reaches Listed, so the list and path field keep showing the former folder until
 * then. In a save panel, fAsking with fAskFolder and fAskName holds a pending replace question,
 * which navigation or a changed name withdraws. Answers leave through Send, to the handler given
 * to SetTarget.
 */
#include <interface/FilePanel.h>

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/FileListView.h>
#include <interface/ScrollBar.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

enum : uint32 {
    kUp = B_FOURCC('f', 'p', 'u', 'p'),
    kHome = B_FOURCC('f', 'p', 'h', 'm'),
    kPathEntered = B_FOURCC('f', 'p', 'p', 'e'),
    kNameEntered = B_FOURCC('f', 'p', 'n', 'e'),
    kNameChanged = B_FOURCC('f', 'p', 'n', 'c'),
    kOK = B_FOURCC('f', 'p', 'o', 'k'),
    kCancel = B_FOURCC('f', 'p', 'c', 'n'),
    kListed = B_FOURCC('f', 'p', 'l', 's'),
    kScrolled = B_FOURCC('f', 'p', 's', 'c'),
};

// Frames include both edges, so something n pixels wide is resized to n - 1, as in kScrollWidth -
// 1.
constexpr float kMargin = 8;
constexpr float kGap = 6;
constexpr float kScrollWidth = 14;

// The path field: Tab completes instead of moving the focus.
class PathEntryField : public BTextControl {
public:
    PathEntryField(BRect frame, BFilePanel* panel)
        : BTextControl(frame, "path", nullptr, "", new BMessage(kPathEntered), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP),
          fPanel(panel)
    {
    }

protected:
    bool TabPressed(bool backward) override
    {
        // Backward Tab is declined, so it keeps its usual focus movement; forward Tab is used up
        // even when nothing matches.
        if (backward)
            return false;
        fPanel->CompletePath();
        return true;
    }

private:
    BFilePanel* fPanel;
};

BString HomeFolder()
{
    // An unset or empty HOME gives the root, so callers get a non-empty folder either way.
    const char* home = std::getenv("HOME");
    return BString(home && *home ? home : "/");
}

// "~" and "~/..." to the home folder; relative paths to base.
BString Absolute(const BString& typed, const char* base)
{
    std::string text = typed.String();
    // With HOME=/srv, "~/docs" becomes "/srv/docs", because substr(1) keeps the slash. "~docs"
    // does not match and is taken as a relative name.
    if (text == "~" || text.rfind("~/", 0) == 0)
        text = std::string(HomeFolder().String()) + text.substr(1);
    std::filesystem::path p(text);
    if (p.is_relative())
        p = std::filesystem::path(base) / p;
    std::error_code error;
    // The weak form accepts paths whose tail does not exist yet, which a new file's name needs. It
    // resolves links in the existing part and folds "." and ".." in the rest. If even that fails,
    // the fallback works on the text alone.
    std::filesystem::path normal = std::filesystem::weakly_canonical(p, error);
    if (error)
        normal = p.lexically_normal();
    std::string result = normal.string();
    // "/a/b/" stays a folder's path without its slash.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return BString(result.c_str());
}

bool IsFolder(const char* path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

BString ParentOf(const BString& path)
{
    std::filesystem::path p(path.String());
    std::string parent = p.parent_path().string();
    // "/a/b" gives "/a" and "/a" gives "/". A bare name has no parent part and also gives "/".
    return BString(parent.empty() ? "/" : parent.c_str());
}

BString NameOf(const BString& path)
{
    return BString(std::filesystem::path(path.String()).filename().string().c_str());
}

BString WithSlash(const char* folder)
{
    BString text(folder);
    // The root already ends in a slash and gets no second one. Listed writes the path field in
    // this form and OKPressed compares against it, so both must keep using this function.
    if (text.Length() == 0 || text.String()[text.Length() - 1] != '/')
        text += "/";
    return text;
}

const char* Reason(status_t status)
{
    if (status == B_ENTRY_NOT_FOUND)
        return "no such folder";
    if (status == B_PERMISSION_DENIED)
        return "permission denied";
    if (status == B_NOT_A_DIRECTORY)
        return "not a folder";
    if (status == B_NO_MEMORY)
        return "out of memory";
    return "cannot be read";
}

}  // namespace

BFilePanel::BFilePanel(BRect frame, const char* name, file_panel_mode mode, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS), fMode(mode)
{
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    fUp = new BButton(BRect(0, 0, 43, 23), "up", "Up", new BMessage(kUp));
    fHome = new BButton(BRect(0, 0, 55, 23), "home", "Home", new BMessage(kHome));
    fPath = new PathEntryField(BRect(0, 0, 100, 23), this);
    fPath->SetEscapeMessage(new BMessage(kCancel));
    fList = new BFileListView(BRect(0, 0, 100, 100), "files");
    fScroll = new BScrollBar(BRect(0, 0, kScrollWidth - 1, 100), "files scroll bar", new BMessage(kScrolled), 0, 0,
                             B_VERTICAL);
    fCancel = new BButton(BRect(0, 0, 79, 23), "cancel", "Cancel", new BMessage(kCancel));
    fOK = new BButton(BRect(0, 0, 79, 23), "ok", mode == B_SAVE_PANEL ? "Save" : "Open", new BMessage(kOK));
    for (BView* v : {static_cast<BView*>(fUp), static_cast<BView*>(fHome), static_cast<BView*>(fPath),
                     static_cast<BView*>(fList), static_cast<BView*>(fScroll)})
        AddChild(v);
    // fName exists only in a save panel. Methods that run in both modes test it for null; those
    // that have already established save mode use it directly.
    if (mode == B_SAVE_PANEL) {
        fName = new BTextControl(BRect(0, 0, 100, 23), "name", "Name:", "", new BMessage(kNameEntered),
                                 B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
        fName->SetModificationMessage(new BMessage(kNameChanged));
        fName->SetEscapeMessage(new BMessage(kCancel));
        AddChild(fName);
    }
    AddChild(fCancel);
    AddChild(fOK);
    // The list reads the panel's own fListing through this pointer, so after Adopt changes the
    // entries the list must be reloaded, as Listed does.
    fList->SetListing(&fListing);
    fList->SetScrollBar(fScroll);
    fList->onInvoke = [this](int32 index) { Invoked(index); };
    fList->onSelect = [this](int32 index) { Selected(index); };
    fList->onUp = [this] { GoUp(); };
    fList->onEscape = [this] { Send(new BMessage(B_CANCEL)); };
    // There is no looper yet to receive a listing's answer, so the home folder is only noted here
    // and opened by AllAttached, unless SetPanelDirectory replaces it first.
    fWanted = HomeFolder();
    Layout();
}

BFilePanel::~BFilePanel() = default;

void BFilePanel::AttachedToWindow()
{
    for (BControl* c : {static_cast<BControl*>(fUp), static_cast<BControl*>(fHome), static_cast<BControl*>(fPath),
                        static_cast<BControl*>(fCancel), static_cast<BControl*>(fOK)})
        c->SetTarget(this);
    if (fName)
        fName->SetTarget(this);
    fScroll->SetTarget(this);
    BView::AttachedToWindow();
}

void BFilePanel::AllAttached()
{
    Layout();
    if (fWanted.Length() > 0) {
        // fWanted is copied and cleared before the call, so attaching the panel again does not
        // jump back to the starting folder.
        BString folder = fWanted;
        fWanted = "";
        SetPanelDirectory(folder.String());
    }
    if (fName)
        fName->MakeFocus(true);
    else
        fList->MakeFocus(true);
    // Enter in a field of the extra view (the JPEG quality, say) confirms,
    // as it does in the name and path fields.
    fOK->MakeDefault(true);
    BView::AllAttached();
}

void BFilePanel::SetTarget(BHandler* target)
{
    fAnswer.SetTarget(target);
}

void BFilePanel::SetFilter(BFolderListing::Filter filter)
{
    fListing.SetFilter(std::move(filter));
}

void BFilePanel::SetShowHidden(bool show)
{
    fListing.SetShowHidden(show);
}

void BFilePanel::SetSaveText(const char* name)
{
    if (fName)
        fName->SetText(name);
    // The pending question was about the former name, so a new one withdraws it.
    StopAsking();
}

const char* BFilePanel::SaveText() const
{
    return fName ? fName->Text() : "";
}

void BFilePanel::SetExtraView(BView* view)
{
    // The panel owns the extra view and deletes the former one when it is replaced. Null just
    // removes it, and the layout then closes the space.
    if (fExtra) {
        RemoveChild(fExtra);
        delete fExtra;
    }
    fExtra = view;
    // Inserted ahead of Cancel, so among the children it comes before the two buttons.
    if (view)
        AddChild(view, fCancel);
    Layout();
}

// Layout and drawing.

void BFilePanel::Layout()
{
    // The top row is placed from the left, then the button row, extra view, name field and status
    // line are stacked upwards from the bottom, and the list takes what remains. With the fixed
    // widths, Up starts at x = 8, Home at 8 + 44 + 6 = 58 and the path field at 58 + 56 + 6 = 120.
    const BRect b = Bounds();
    float rowH = 0;
    fPath->GetPreferredSize(nullptr, &rowH);
    rowH = std::max(rowH, 24.0f);
    float x = kMargin;
    fUp->MoveTo(x, kMargin);
    fUp->ResizeTo(43, rowH - 1);
    x += 44 + kGap;
    fHome->MoveTo(x, kMargin);
    fHome->ResizeTo(55, rowH - 1);
    x += 56 + kGap;
    fPath->MoveTo(x, kMargin);
    fPath->ResizeTo(std::max(10.0f, b.right - kMargin - x), rowH - 1);

    float bottom = b.bottom - kMargin;
    fOK->MoveTo(b.right - kMargin - 79, bottom - rowH + 1);
    fOK->ResizeTo(79, rowH - 1);
    // With r as the right edge, OK spans r - 87 to r - 8 and Cancel r - 173 to r - 94, which
    // leaves kGap pixels between them.
    fCancel->MoveTo(b.right - kMargin - 79 - kGap - 80, bottom - rowH + 1);
    fCancel->ResizeTo(79, rowH - 1);
    bottom -= rowH + kGap;
    if (fExtra) {
        // The extra view keeps its own height and is only stretched in width. Height() is one less
        // than its pixel count, hence the + 1 when bottom moves up.
        float h = fExtra->Bounds().Height();
        fExtra->MoveTo(kMargin, bottom - h);
        fExtra->ResizeTo(std::max(10.0f, b.Width() - 2 * kMargin), h);
        bottom -= h + 1 + kGap;
    }
    if (fName) {
        fName->MoveTo(kMargin, bottom - rowH + 1);
        fName->ResizeTo(std::max(10.0f, b.Width() - 2 * kMargin), rowH - 1);
        bottom -= rowH + kGap;
    }
    // The status line.
    font_height fh;
    GetFontHeight(&fh);
    // The status line is no view: this space is only left free, and Draw paints the text there
    // relative to the list's frame.
    bottom -= std::ceil(fh.ascent + fh.descent) + kGap;
    float top = kMargin + rowH + kGap;
    float listRight = b.right - kMargin - kScrollWidth;
    fList->MoveTo(kMargin, top);
    // The minimum of 10 keeps sizes positive when the panel is too small for all its rows.
    fList->ResizeTo(std::max(10.0f, listRight - kMargin), std::max(10.0f, bottom - top));
    fScroll->MoveTo(listRight + 1, top);
    fScroll->ResizeTo(kScrollWidth - 1, std::max(10.0f, bottom - top));
    Invalidate();
}

void BFilePanel::FrameResized(float, float)
{
    Layout();
}

void BFilePanel::Draw(BRect)
{
    BRect list = fList->Frame();
    SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
    // One outline, a pixel outside, encloses list and scroll bar together, so it is drawn by the
    // panel and not by either child.
    StrokeRect(BRect(list.left - 1, list.top - 1, fScroll->Frame().right + 1, list.bottom + 1));
    if (fStatus.Length() == 0)
        return;
    font_height fh;
    GetFontHeight(&fh);
    // A question uses the normal text colour; other status texts, errors and hints alike, are dark
    // red.
    SetHighColor(fAsking ? ui_color(B_PANEL_TEXT_COLOR) : make_color(160, 0, 0));
    DrawString(fStatus.String(), BPoint(kMargin, list.bottom + 2 + kGap / 2 + std::ceil(fh.ascent)));
}

void BFilePanel::SetStatus(const char* text)
{
    fStatus.SetTo(text ? text : "");
    Invalidate();
}

// Listing and navigation.

void BFilePanel::SetPanelDirectory(const char* folder)
{
    // Null or empty means the home folder. A relative path starts at the folder now listed, or at
    // the root before a first listing has been adopted.
    BString wanted = Absolute(BString(folder && *folder ? folder : HomeFolder().String()),
                              fListing.Folder()[0] ? fListing.Folder() : "/");
    StopAsking();
    // Without a looper the kListed answer could not arrive. The wish is kept, already absolute,
    // and AllAttached calls this method again.
    if (!Looper()) {
        fWanted = wanted;
        return;
    }
    SetStatus("");
    // Remembered so that BaseFolder can resolve a typed name while the first listing is still
    // under way.
    fListingTo = wanted;
    fListing.ListInBackground(wanted.String(), this, kListed);
}

const char* BFilePanel::BaseFolder() const
{
    return fListing.Folder()[0] ? fListing.Folder() : fListingTo.String();
}

void BFilePanel::Listed(BMessage* message)
{
    int64 generation = -1;
    message->FindInt64("generation", &generation);
    const char* folder = message->GetString("folder", "");
    // Adopt decides whether this answer is still current. An overtaken one returns before touching
    // the status or fSelectAfter, because the newer listing may still need them.
    status_t status = fListing.Adopt(generation);
    if (status == B_CANCELED)
        return;
    if (status != B_OK) {
        BString text;
        text.SetToFormat("Cannot open \xe2\x80\x9c%s\xe2\x80\x9d: %s", folder, Reason(status));
        // After a failure fListing, the list and the path field keep the former folder; only the
        // status line changes.
        SetStatus(text.String());
        // Dropped on failure, or a later visit to some other folder would try to select this name.
        fSelectAfter = "";
        return;
    }
    // The field shows the folder as adopted, which also discards text typed since the request.
    fPath->SetText(WithSlash(fListing.Folder()).String());
    fList->Reload(fSelectAfter.Length() > 0 ? fSelectAfter.String() : nullptr);
    fSelectAfter = "";
}

void BFilePanel::GoUp()
{
    BString here(fListing.Folder());
    if (here.Length() == 0 || here == "/")
        return;
    // Set before listing the parent so the user lands on the folder just left: from "/srv/data"
    // the panel opens "/srv" and selects "data".
    fSelectAfter = NameOf(here);
    SetPanelDirectory(ParentOf(here).String());
}

void BFilePanel::Invoked(int32 index)
{
    if (index < 0 || index >= fListing.CountEntries())
        return;
    const folder_entry& entry = fListing.EntryAt(index);
    BString path = fListing.PathOf(index);
    if (entry.isFolder) {
        SetPanelDirectory(path.String());
        return;
    }
    if (fMode == B_OPEN_PANEL) {
        Choose(path);
        return;
    }
    // Invoking a file in a save panel picks its name and tries to save at once; as the file
    // normally exists, Save then asks before replacing it.
    fName->SetText(entry.name.String());
    Save(BString(fListing.Folder()), entry.name, false);
}

void BFilePanel::Selected(int32 index)
{
    if (fMode != B_SAVE_PANEL || index < 0 || index >= fListing.CountEntries())
        return;
    const folder_entry& entry = fListing.EntryAt(index);
    // Selecting a folder leaves a typed name alone, so the user can look for a place to save
    // without losing it.
    if (!entry.isFolder) {
        fName->SetText(entry.name.String());
        StopAsking();
    }
}

void BFilePanel::PathEntered()
{
    BString typed(fPath->Text());
    if (typed.Length() == 0)
        return;
    BString path = Absolute(typed, fListing.Folder()[0] ? fListing.Folder() : "/");
    // The folder test comes first in both modes: a folder's path navigates and is not itself an
    // answer.
    if (IsFolder(path.String())) {
        SetPanelDirectory(path.String());
        return;
    }
    if (fMode == B_OPEN_PANEL) {
        if (Exists(path.String())) {
            Choose(path);
        } else {
            BString text;
            text.SetToFormat("No such file or folder: \xe2\x80\x9c%s\xe2\x80\x9d", path.String());
            SetStatus(text.String());
        }
        return;
    }
    // In a save panel the path may name a new file: "/srv/out/a.png" saves as "a.png" in
    // "/srv/out", and true puts that name into the name field.
    SaveAs(path, true);
}

void BFilePanel::OKPressed()
{
    if (fMode == B_OPEN_PANEL) {
        int32 index = fList->CurrentSelection();
        // A path typed but not entered yet counts first.
        BString shown = WithSlash(fListing.Folder());
        // Listed leaves exactly this text in the field, so a difference means the user has edited
        // it. Otherwise the selection is invoked, and with none the button does nothing.
        if (shown != fPath->Text()) {
            PathEntered();
            return;
        }
        if (index >= 0)
            Invoked(index);
        return;
    }
    BString name(fName->Text());
    // The second press answers the question with the folder and name that were asked about, not
    // with the current contents of the field.
    if (fAsking) {
        Save(fAskFolder, fAskName, true);
        return;
    }
    if (name.Length() == 0) {
        SetStatus("Type a name for the file.");
        return;
    }
    // The name may hold a path: "sub/a.txt" under "/srv" becomes "/srv/sub/a.txt", and SaveAs
    // splits it again into folder and name.
    BString path = Absolute(name, BaseFolder());
    if (IsFolder(path.String())) {
        fName->SetText("");
        SetPanelDirectory(path.String());
        return;
    }
    SaveAs(path, false);
}

void BFilePanel::SaveAs(const BString& path, bool showName)
{
    BString parent = ParentOf(path);
    // Missing folders are not created; saving stops here with a message.
    if (!IsFolder(parent.String())) {
        BString text;
        text.SetToFormat("No such folder: \xe2\x80\x9c%s\xe2\x80\x9d", parent.String());
        SetStatus(text.String());
        return;
    }
    if (showName)
        fName->SetText(NameOf(path).String());
    Save(parent, NameOf(path), false);
}

void BFilePanel::Save(const BString& folder, const BString& name, bool confirmed)
{
    BString path = WithSlash(folder.String());
    path += name.String();
    // Checked again on the confirmed call too, so "replace" in the answer reflects the disk at
    // that moment and not when the question was asked.
    bool exists = Exists(path.String());
    if (exists && IsFolder(path.String())) {
        SetPanelDirectory(path.String());
        return;
    }
    // The first call stores the question and returns without an answer. The next OK comes back
    // with confirmed set and passes this test. With fAskToReplace off, the answer goes out
    // directly, with "replace" true.
    if (exists && !confirmed && fAskToReplace) {
        fAsking = true;
        fAskFolder = folder;
        fAskName = name;
        BString text;
        text.SetToFormat("\xe2\x80\x9c%s\xe2\x80\x9d already exists. Replace it?", name.String());
        SetStatus(text.String());
        fOK->SetLabel("Replace");
        return;
    }
    StopAsking();
    auto* message = new BMessage(B_SAVE_REQUESTED);
    message->AddString("directory", folder.String());
    message->AddString("name", name.String());
    message->AddString("path", path.String());
    message->AddBool("replace", exists);
    Send(message);
}

void BFilePanel::StopAsking()
{
    // Without a pending question nothing may change: this also runs in open panels, whose button
    // says "Open", and it would otherwise wipe unrelated status texts.
    if (!fAsking)
        return;
    fAsking = false;
    fOK->SetLabel("Save");
    SetStatus("");
}

void BFilePanel::Choose(const BString& path)
{
    auto* message = new BMessage(B_REFS_RECEIVED);
    message->AddString("path", path.String());
    Send(message);
}

void BFilePanel::Send(BMessage* message)
{
    // Send takes ownership, so callers pass a fresh message and must not use it afterwards; it is
    // deleted when this returns.
    std::unique_ptr<BMessage> owned(message);
    owned->AddInt64("when", system_time());
    owned->AddPointer("source", this);
    fAnswer.Invoke(owned.get());
}

void BFilePanel::CompletePath()
{
    std::string text = fPath->Text();
    std::string folder, part;
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        folder = fListing.Folder();
        part = text;
    } else {
        // "/usr/lo" splits into folder "/usr/" and part "lo". Text without a slash is completed
        // within the listed folder.
        folder = text.substr(0, slash + 1);
        part = text.substr(slash + 1);
    }
    BString base = Absolute(BString(folder.empty() ? "/" : folder.c_str()), fListing.Folder()[0] ? fListing.Folder() : "/");
    std::vector<folder_entry> entries;
    // Read directly, on the calling thread, and without the panel's filter, so files the list
    // leaves out can still be completed. A part starting with "." brings in hidden names.
    if (BFolderListing::Read(base.String(), nullptr, fListing.ShowsHidden() || (!part.empty() && part[0] == '.'),
                             &entries) != B_OK) {
        SetStatus("Nothing to complete here.");
        return;
    }
    std::vector<const folder_entry*> matches;
    for (const folder_entry& e : entries)
        if (std::strncmp(e.name.String(), part.c_str(), part.size()) == 0)
            matches.push_back(&e);
    if (matches.empty()) {
        SetStatus("No match.");
        return;
    }
    std::string common = matches[0]->name.String();
    // Shrinks common to the prefix shared by all matches: for "li" with "lib", "lib64" and
    // "libexec" it ends as "lib". A shorter name stops the loop at its terminator.
    for (const folder_entry* e : matches) {
        size_t n = 0;
        while (n < common.size() && e->name.String()[n] == common[n])
            n++;
        common.resize(n);
    }
    std::string completed = (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + common;
    // A single folder gets its slash, so the next Tab completes inside it.
    if (matches.size() == 1 && matches[0]->isFolder)
        completed += "/";
    if (matches.size() > 1) {
        BString list;
        list.SetToFormat("%d matches", int(matches.size()));
        SetStatus(list.String());
    } else {
        SetStatus("");
    }
    fPath->SetText(completed.c_str());
}

// Messages.

void BFilePanel::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case kListed: Listed(message); return;
        case kUp: GoUp(); return;
        case kHome: SetPanelDirectory(HomeFolder().String()); return;
        case kPathEntered: PathEntered(); return;
        case kNameEntered:
        case kOK: OKPressed(); return;
        case kNameChanged: StopAsking(); return;
        case kCancel:
            // While a question is pending, Cancel or Escape in a field only withdraws it; the next
            // one closes with B_CANCEL.
            if (fAsking) {
                StopAsking();
                return;
            }
            Send(new BMessage(B_CANCEL));
            return;
        // The bar's float value is rounded, not cut: 2.6 becomes 3.
        case kScrolled: fList->ScrollTo(int32(std::lround(message->GetFloat("value", 0)))); return;
        default: break;
    }
    BView::MessageReceived(message);
}
