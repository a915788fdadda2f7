#include "GuiWindow.h"

#include "AddOn.h"
#include "PictureView.h"
#include "PrefsStore.h"
#include "ProgressBar.h"
#include "TextField.h"

#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/Control.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <random>
#include <sys/stat.h>

namespace {

enum : uint32 {
    kOpen = B_FOURCC('g', 'o', 'p', 'n'),
    kOpenPath = B_FOURCC('g', 'o', 'p', 'p'),
    kSaveAs = B_FOURCC('g', 's', 'a', 'v'),
    kApply = B_FOURCC('g', 'a', 'p', 'l'),
    kReset = B_FOURCC('g', 'r', 's', 't'),
    kNewSeed = B_FOURCC('g', 'n', 's', 'd'),
    kSeedEntered = B_FOURCC('g', 's', 'e', 'd'),
    kSaveSettings = B_FOURCC('g', 's', 's', 't'),
    kZoom = B_FOURCC('g', 'z', 'o', 'm'),
    kCancelRun = B_FOURCC('g', 'c', 'n', 'l'),
    kAskYes = B_FOURCC('g', 'y', 'e', 's'),
    kAskNo = B_FOURCC('g', 'n', 'o', ' '),
};

constexpr float kMargin = 8;
constexpr float kRowHeight = 24;

// A line of text on the panel background.
class Label : public BView {
public:
    Label(BRect frame, const char* name, uint32 resizingMode) : BView(frame, name, resizingMode, B_WILL_DRAW) {}
    void SetText(const std::string& text)
    {
        fText = text;
        Invalidate();
    }
    void AttachedToWindow() override
    {
        if (Parent())
            SetViewColor(Parent()->ViewColor());
    }
    void Draw(BRect) override
    {
        font_height fh;
        GetFontHeight(&fh);
        SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
        DrawString(fText.c_str(), BPoint(0, std::floor((Bounds().Height() + fh.ascent - fh.descent) / 2)));
    }

private:
    std::string fText;
};

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

uint32 RandomSeed()
{
    return std::random_device{}();
}

}  // namespace

GuiWindow::GuiWindow(BRect frame, const AddOn& addOn, const Settings& settings, uint32 seed, uint32 flags)
    : BWindow(frame, "Nubrel", B_TITLED_WINDOW, flags), fAddOn(addOn), fSettings(settings), fSeed(seed)
{
    fWorker = std::make_unique<PreviewWorker>(addOn, this);
    fFiles = std::make_unique<FileWorker>(this);
    BuildViews(seed);
    UpdateButtons();
    UpdateTitle();
}

GuiWindow::~GuiWindow()
{
    // The window's thread first, so that no hook runs on a half-destroyed
    // window; then the workers, whose last messages to us are dropped.
    Quit();
    fWorker.reset();
    fFiles.reset();
    if (fConfigView) {
        Lock();
        fConfigView->RemoveSelf();
        Unlock();
        delete fConfigView;
    }
    fPreviewInvoker.reset();
    if (fModule)
        ::dlclose(fModule);
}

void GuiWindow::BuildViews(uint32 seed)
{
    const BRect b = Bounds();
    BView* top = TopView();
    float x = kMargin;
    auto button = [&](const char* name, const char* label, uint32 what) {
        BButton* made = new BButton(BRect(0, 0, 10, kRowHeight - 1), name, label, new BMessage(what));
        made->ResizeToPreferred();
        made->ResizeTo(std::max(made->Bounds().Width(), be_plain_font->StringWidth(label) + 20), kRowHeight - 1);
        made->MoveTo(x, kMargin);
        made->SetTarget(nullptr, this);
        top->AddChild(made);
        x += made->Bounds().Width() + 6;
        return made;
    };
    fOpenButton = button("open", "Open", kOpen);
    fSaveAsButton = button("save_as", "Save As", kSaveAs);
    fApplyButton = button("apply", "Apply", kApply);
    button("reset", "Reset", kReset);
    button("new_seed", "New seed", kNewSeed);
    fSeedField = new TextField(BRect(x, kMargin, x + 150, kMargin + kRowHeight - 1), "seed", "Seed",
                               new BMessage(kSeedEntered), B_FOLLOW_LEFT | B_FOLLOW_TOP, true, 10);
    fSeedField->SetTarget(nullptr, this);
    fSeedField->SetText(std::to_string(seed).c_str());
    top->AddChild(fSeedField);
    x += 156;
    button("save_settings", "Save settings", kSaveSettings);
    fZoomButton = button("zoom", "View 100 %", kZoom);

    const float row2 = kMargin + kRowHeight + 6;
    fPathField = new TextField(BRect(kMargin, row2, b.right - kMargin, row2 + kRowHeight - 1), "path", "File",
                               new BMessage(kOpen), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    fPathField->SetTarget(nullptr, this);
    top->AddChild(fPathField);

    // The add-on's panel, with our preview invoker.
    const float panelTop = row2 + kRowHeight + 10;
    float panelRight = kMargin;
    const std::string openPath = fAddOn.Path().find('/') == std::string::npos ? "./" + fAddOn.Path() : fAddOn.Path();
    fModule = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto makeConfig = fModule ? reinterpret_cast<status_t (*)(BMessage*, BView**)>(::dlsym(fModule, "MakeConfig"))
                              : nullptr;
    fPreviewInvoker = std::make_unique<BInvoker>(new BMessage(kPreviewMessage), this);
    std::string panelNote;
    if (makeConfig) {
        BMessage extension;
        extension.AddPointer("preview_invoker", fPreviewInvoker.get());
        BView* view = nullptr;
        makeConfig(&extension, &view);
        fConfigView = view;
    } else {
        panelNote = fAddOn.Path() + ": the add-on has no MakeConfig; its settings cannot be changed here";
    }
    if (fConfigView) {
        // Start from what a run would use: the stored settings over the
        // add-on's defaults. The controls have no target yet, so this sends
        // no preview.
        std::unique_ptr<PrefsStore> store;
        if (auto opened = PrefsStore::Open(fSettings.SetName()))
            store = std::move(*opened);
        for (const ResolvedSetting& r : fSettings.Resolve({}, store.get())) {
            if (r.spec->type != B_INT32_TYPE)
                continue;
            BView* found = fConfigView->FindView(r.spec->name.c_str());
            if (auto* control = dynamic_cast<BControl*>(found)) {
                control->SetValue(r.value);
                if (control->Value() != r.value)
                    panelNote = "stored " + r.spec->name + " " + std::to_string(r.value) +
                                " is beyond the slider; it starts at " + std::to_string(control->Value());
            }
        }
        fConfigView->MoveTo(kMargin, panelTop);
        top->AddChild(fConfigView);
        panelRight = fConfigView->Frame().right + kMargin;
    }

    const float bottomTop = b.bottom - kMargin - kRowHeight + 1;
    fPictureView = new PictureView(BRect(panelRight + 2, row2 + kRowHeight + 6, b.right - kMargin, bottomTop - 6),
                                   "picture", B_FOLLOW_ALL);
    fPictureView->SetHint("Type a picture's path in File and press Open (or Enter)");
    top->AddChild(fPictureView);

    fCancelButton = new BButton(BRect(b.right - kMargin - 80, bottomTop, b.right - kMargin, b.bottom - kMargin),
                                "cancel", "Cancel", new BMessage(kCancelRun), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    fCancelButton->SetTarget(nullptr, this);
    top->AddChild(fCancelButton);
    fProgress = new ProgressBar(BRect(kMargin, bottomTop, b.right - kMargin - 90, b.bottom - kMargin), "progress",
                                B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
    top->AddChild(fProgress);

    // The question bar covers the progress line while it asks.
    fAskBar = new BView(BRect(0, bottomTop - 4, b.right, b.bottom), "ask", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
                        B_WILL_DRAW);
    fAskBar->SetViewColor(make_color(255, 236, 180));
    const float askWidth = b.right;
    auto* askText = new Label(BRect(kMargin, 4, askWidth - 260, 4 + kRowHeight - 1), "ask_text",
                              B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    fAskBar->AddChild(askText);
    fAskText = askText;
    fAskYes = new BButton(BRect(askWidth - 250, 4, askWidth - 100, 4 + kRowHeight - 1), "ask_yes", "Yes",
                          new BMessage(kAskYes), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    fAskYes->SetTarget(nullptr, this);
    fAskBar->AddChild(fAskYes);
    auto* no = new BButton(BRect(askWidth - 92, 4, askWidth - kMargin, 4 + kRowHeight - 1), "ask_no", "Keep",
                           new BMessage(kAskNo), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    no->SetTarget(nullptr, this);
    fAskBar->AddChild(no);
    fAskBar->Hide();
    top->AddChild(fAskBar);

    if (!panelNote.empty())
        SetStatus(panelNote, !fConfigView);
    else
        SetStatus("Turn Preview on to see the effect; Apply commits it");
}

BControl* GuiWindow::ControlFor(const SettingSpec& setting) const
{
    if (!fConfigView)
        return nullptr;
    BView* found = fConfigView->FindView(setting.name.c_str());
    if (!found)
        found = fConfigView->FindView(setting.key.c_str());
    return dynamic_cast<BControl*>(found);
}

std::vector<std::pair<std::string, int32>> GuiWindow::PanelSettings() const
{
    std::vector<std::pair<std::string, int32>> values;
    for (const SettingSpec& setting : fSettings.Specs()) {
        if (setting.type != B_INT32_TYPE)
            continue;
        BControl* control = ControlFor(setting);
        values.emplace_back(setting.key, control ? control->Value() : setting.defaultValue);
    }
    return values;
}

bool GuiWindow::PreviewOn() const
{
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_BOOL_TYPE && setting.name == "preview")
            if (BControl* control = ControlFor(setting))
                return control->Value() != 0;
    return false;
}

GuiWindow::RunKey GuiWindow::CurrentKey() const
{
    return RunKey{fDocument.get(), PanelSettings(), fSeed};
}

void GuiWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    const char* bytes = nullptr;
    if (message && message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK && bytes &&
        bytes[0] == char(B_ESCAPE)) {
        if (fAsk != kAskNone)
            Answer(false);
        else
            PostMessage(B_QUIT_REQUESTED);
        return;
    }
    BWindow::DispatchMessage(message, handler);
}

void GuiWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case kPreviewMessage:
        HandlePreviewRequest(message);
        break;
    case PreviewWorker::kProgressMessage:
        HandleProgress(message);
        break;
    case PreviewWorker::kRunDoneMessage:
        HandleRunDone(message);
        break;
    case FileWorker::kFileDoneMessage:
        HandleFileDone(message);
        break;
    case kOpen:
        DoOpen(false);
        break;
    case kOpenPath: {
        const char* path = nullptr;
        if (message->FindString("path", &path) == B_OK) {
            fPathField->SetText(path);
            DoOpen(false);
        }
        break;
    }
    case kSaveAs:
        DoSaveAs(false);
        break;
    case kApply:
        DoApply();
        break;
    case kReset:
        DoReset();
        break;
    case kNewSeed:
        DoNewSeed();
        break;
    case kSeedEntered:
        DoSeedEntered();
        break;
    case kSaveSettings:
        DoSaveSettings();
        break;
    case kZoom:
        DoZoom();
        break;
    case kCancelRun:
        CancelRun(true);
        break;
    case kAskYes:
        Answer(true);
        break;
    case kAskNo:
        Answer(false);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool GuiWindow::QuitRequested()
{
    if (fUnsaved && !fCloseConfirmed) {
        AskUser(kAskClose, "The applied result is not saved. Close anyway?", "Close");
        return false;
    }
    fWorker->Cancel();
    return BWindow::QuitRequested();
}

void GuiWindow::OpenFile(const std::string& path)
{
    BMessage message(kOpenPath);
    message.AddString("path", path.c_str());
    PostMessage(&message);
}

// Runs.

void GuiWindow::HandlePreviewRequest(BMessage* message)
{
    bool on = PreviewOn();
    message->FindBool("preview", &on);
    if (on && fDocument) {
        // Nothing to do when the picture shown, or the run under way, is
        // already the one these settings make.
        const RunKey key = CurrentKey();
        const bool running = fActiveRun && !fActiveCancelled && fActiveKey == key;
        const bool shown = !fActiveRun && fShowingPreview && fShownKey == key;
        if (running || shown)
            return;
        StartRun(kPurposePreview);
        return;
    }
    if (fActiveRun && fActivePurpose == kPurposePreview)
        CancelRun(false);
    if (fShowingPreview)
        ShowDocument();
}

void GuiWindow::StartRun(Purpose purpose)
{
    if (!fDocument)
        return;
    RunRequest request;
    request.source = fDocument;
    request.settings = PanelSettings();
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_BOOL_TYPE)
            if (BControl* control = ControlFor(setting))
                request.flags.emplace_back(setting.key, control->Value() != 0);
    request.seed = fSeed;
    request.purpose = purpose;
    fActiveKey = CurrentKey();
    fActivePurpose = purpose;
    fActiveRun = fWorker->Start(std::move(request));
    fActiveCancelled = false;
    fFraction = 0;
    fProgress->SetProgress(purpose == kPurposeApply ? "Applying" : "Preview", 0);
    {
        std::lock_guard<std::mutex> guard(fIdleLock);
        fIdle = false;
        fWaitRun = fActiveRun;
    }
    UpdateButtons();
}

void GuiWindow::HandleProgress(BMessage* message)
{
    int64 run = 0;
    if (message->FindInt64("run", &run) != B_OK || run != fActiveRun)
        return;
    const char* label = nullptr;
    float fraction = 0;
    if (message->FindString("label", &label) == B_OK) {
        fProgress->SetProgress(label, fFraction);
        std::lock_guard<std::mutex> guard(fIdleLock);
        fReportedRun = run;
        fIdleChanged.notify_all();
    }
    if (message->FindFloat("percentage", &fraction) == B_OK) {
        fFraction = fraction;
        fProgress->SetFraction(fraction);
    }
}

void GuiWindow::HandleRunDone(BMessage* message)
{
    int64 run = 0;
    if (message->FindInt64("run", &run) != B_OK)
        return;
    std::unique_ptr<RunResult> result = fWorker->TakeResult(run);
    if (run != fActiveRun)
        return;  // superseded by a newer request, or cancelled and already handled
    const Purpose purpose = fActivePurpose;
    fActiveRun = 0;
    fLastStatus = result ? result->status : B_ERROR;
    ++fRunsEnded;
    const double seconds = result ? double(result->finished - result->requested) / 1e6 : 0;
    char took[64];
    std::snprintf(took, sizeof took, "%.2f s", seconds);

    if (!result) {
        SetStatus("the run's result was lost", true);
    } else if (result->status == B_CANCELED) {
        SetStatus("Cancelled; the picture is as it was");
        ShowDocument();
    } else if (result->status != B_OK) {
        SetStatus(result->error.empty() ? std::string("the effect failed: ") + strstatus(result->status)
                                        : result->error,
                  true);
        ShowDocument();
    } else if (result->source != fDocument) {
        SetStatus("The picture changed while the effect ran; its result was dropped");
    } else {
        std::shared_ptr<const Picture> picture(std::move(result->picture));
        if (purpose == kPurposeApply) {
            Commit(picture, result->seed);
        } else {
            fShowingPreview = true;
            fShownKey = fActiveKey;
            fPictureView->SetPicture(picture);
            SetStatus(std::string("Preview with seed ") + std::to_string(result->seed) + " (" + took +
                      "); Apply commits exactly this");
        }
    }
    EndRun();
}

void GuiWindow::CancelRun(bool byUser)
{
    if (!fActiveRun)
        return;
    const bool wasRunning = fWorker->RunningId() == fActiveRun;
    fWorker->Cancel();
    fActiveCancelled = true;
    if (!wasRunning && fWorker->RunningId() != fActiveRun) {
        // It had not started: it never will, so nothing will report its end.
        fActiveRun = 0;
        fLastStatus = B_CANCELED;
        ++fRunsEnded;
        if (byUser) {
            SetStatus("Cancelled; the picture is as it was");
            ShowDocument();
        }
        EndRun();
    }
}

void GuiWindow::EndRun()
{
    if (fActiveRun == 0 && fProgress->Running())
        fProgress->SetStatus(fProgress->Status(), fProgress->StatusIsError());
    UpdateButtons();
    NoteIdle();
}

void GuiWindow::NoteIdle()
{
    std::lock_guard<std::mutex> guard(fIdleLock);
    fIdle = fActiveRun == 0 && fFileJob == 0;
    fIdleChanged.notify_all();
}

void GuiWindow::ShowDocument()
{
    fShowingPreview = false;
    fShownKey = RunKey{};
    fPictureView->SetPicture(fDocument);
}

void GuiWindow::Commit(std::shared_ptr<const Picture> picture, uint32 seed)
{
    fDocument = std::move(picture);
    fUnsaved = true;
    ++fCommits;
    ShowDocument();
    SetStatus("Applied with seed " + std::to_string(seed) + "; not saved yet (Save As)");
    UpdateTitle();
}

// Buttons.

void GuiWindow::DoOpen(bool confirmed)
{
    if (RefuseWhileFileBusy("Open"))
        return;
    const std::string path = fPathField->Text();
    if (fUnsaved && !confirmed) {
        fAskPath = path;
        AskUser(kAskOpen, "The applied result is not saved. Open " + BaseName(path) + " anyway?", "Open");
        return;
    }
    fCommitsAtOpen = fCommits;
    StartFileJob(FileJob{FileJob::kOpen, path, nullptr}, "Opening " + path + " …");
}

void GuiWindow::DoSaveAs(bool confirmed)
{
    if (RefuseWhileFileBusy("Save As"))
        return;
    if (!fDocument) {
        SetStatus("nothing to save: open a picture first", true);
        return;
    }
    const std::string path = confirmed ? fAskPath : std::string(fPathField->Text());
    struct stat st{};
    if (!confirmed && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !SameFile(path, fDocumentPath)) {
        fAskPath = path;
        AskUser(kAskReplace, path + " exists. Replace it?", "Replace");
        return;
    }
    StartFileJob(FileJob{FileJob::kSave, path, fDocument}, "Saving " + path + " …");
}

bool GuiWindow::RefuseWhileFileBusy(const char* what)
{
    if (!fFileJob)
        return false;
    SetStatus(std::string(fFileKind == FileJob::kOpen ? "Still opening " : "Still saving ") + fFilePath + "; " +
                  what + " once that is done",
              true);
    return true;
}

void GuiWindow::StartFileJob(FileJob job, const std::string& status)
{
    const FileJob::Kind kind = job.kind;
    std::string path = job.path;
    const int64 id = fFiles->Start(std::move(job));
    if (!id) {
        SetStatus("another file is still being read or written; try again once it is done", true);
        return;
    }
    fFileJob = id;
    fFileKind = kind;
    fFilePath = std::move(path);
    {
        std::lock_guard<std::mutex> guard(fIdleLock);
        fIdle = false;
    }
    SetStatus(status);
    UpdateButtons();
}

void GuiWindow::HandleFileDone(BMessage* message)
{
    int64 job = 0;
    if (message->FindInt64("job", &job) != B_OK)
        return;
    std::unique_ptr<FileJobResult> result = fFiles->TakeResult(job);
    if (job != fFileJob)
        return;
    fFileJob = 0;
    if (!result)
        SetStatus("the result of reading or writing " + fFilePath + " was lost", true);
    else if (result->failure)
        SetStatus(result->failure->message, true);
    else if (result->job.kind == FileJob::kOpen)
        Opened(*result);
    else
        Saved(*result);
    UpdateTitle();
    UpdateButtons();
    NoteIdle();
}

void GuiWindow::Opened(FileJobResult& result)
{
    const std::string& path = result.job.path;
    if (fUnsaved && fCommits != fCommitsAtOpen) {
        // Apply committed a result while the file was read: ask before it
        // is dropped, as Open does; Yes reads the file again.
        fAskPath = path;
        AskUser(kAskOpen, "The applied result is not saved. Open " + BaseName(path) + " anyway?", "Open");
        return;
    }
    if (fActiveRun)
        CancelRun(false);
    fDocument = std::shared_ptr<const Picture>(std::move(result.picture));
    fDocumentPath = path;
    fUnsaved = false;
    ShowDocument();
    std::string text = "Opened " + path + ": " + std::to_string(fDocument->Width()) + " x " +
                       std::to_string(fDocument->Height()) + " " + PixelKindName(fDocument->Kind());
    for (const std::string& note : result.notes)
        text += "; " + note;
    SetStatus(text);
    if (PreviewOn())
        StartRun(kPurposePreview);
}

void GuiWindow::Saved(FileJobResult& result)
{
    const std::string& path = result.job.path;
    fDocumentPath = path;
    std::string text = "Saved " + path;
    if (result.job.picture == fDocument) {
        fUnsaved = false;
        if (fShowingPreview)
            text += " (without the preview: Apply commits it)";
    } else {
        // Apply committed a newer result while the file was written.
        text += " as it was before the last Apply; Save As again to keep that";
    }
    for (const std::string& note : result.notes)
        text += "; " + note;
    SetStatus(text);
}

void GuiWindow::DoApply()
{
    if (!fDocument) {
        SetStatus("nothing to apply to: open a picture first", true);
        return;
    }
    const RunKey key = CurrentKey();
    if (fShowingPreview && fShownKey == key) {
        Commit(fPictureView->Shown(), fSeed);
        return;
    }
    if (fActiveRun && !fActiveCancelled && fActivePurpose == kPurposePreview && fActiveKey == key) {
        // The preview under way is the very run Apply needs.
        fActivePurpose = kPurposeApply;
        fProgress->SetProgress(fProgress->Label(), fFraction);
        return;
    }
    StartRun(kPurposeApply);
}

void GuiWindow::DoReset()
{
    // Each change sends its own preview message; the worker keeps only the
    // newest request.
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_INT32_TYPE)
            if (BControl* control = ControlFor(setting))
                control->SetValue(setting.defaultValue);
    SetStatus("Settings reset to the add-on's built-in values");
}

void GuiWindow::DoNewSeed()
{
    fSeed = RandomSeed();
    fSeedField->SetText(std::to_string(fSeed).c_str());
    SetStatus("New seed " + std::to_string(fSeed));
    if (PreviewOn() && fDocument)
        StartRun(kPurposePreview);
}

void GuiWindow::DoSeedEntered()
{
    const std::string text = fSeedField->Text();
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value > 0xffffffffULL) {
        SetStatus("the seed must be a whole number from 0 to 4294967295, not \"" + text + "\"", true);
        return;
    }
    fSeed = uint32(value);
    SetStatus("Seed " + std::to_string(fSeed));
    if (PreviewOn() && fDocument)
        StartRun(kPurposePreview);
}

void GuiWindow::DoSaveSettings()
{
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(fSettings.SetName());
    if (!store) {
        SetStatus(store.failure().message, true);
        return;
    }
    std::string saved;
    for (const SettingSpec& setting : fSettings.Specs()) {
        if (setting.type != B_INT32_TYPE)
            continue;
        BControl* control = ControlFor(setting);
        if (!control)
            continue;
        if (Result<void> set = (*store)->SetInt32(setting.name, control->Value()); !set) {
            SetStatus(set.failure().message, true);
            return;
        }
        saved += (saved.empty() ? "" : ", ") + setting.name + " " + std::to_string(control->Value());
    }
    if (Result<void> done = (*store)->Save(); !done) {
        SetStatus(done.failure().message, true);
        return;
    }
    SetStatus("Saved settings " + saved + " to " + (*store)->Path());
}

void GuiWindow::DoZoom()
{
    const bool fit = fPictureView->CurrentZoom() == PictureView::kFit;
    fPictureView->SetZoom(fit ? PictureView::kActualSize : PictureView::kFit);
    fZoomButton->SetLabel(fit ? "Fit" : "View 100 %");
}

// Questions and status.

void GuiWindow::AskUser(Ask ask, const std::string& question, const char* yesLabel)
{
    fAsk = ask;
    static_cast<Label*>(fAskText)->SetText(question);
    fAskYes->SetLabel(yesLabel);
    if (fAskBar->IsHidden())
        fAskBar->Show();
    fAskBar->Invalidate();
}

void GuiWindow::Answer(bool yes)
{
    const Ask ask = fAsk;
    fAsk = kAskNone;
    if (!fAskBar->IsHidden())
        fAskBar->Hide();
    TopView()->Invalidate();
    if (!yes)
        return;
    switch (ask) {
    case kAskClose:
        fCloseConfirmed = true;
        PostMessage(B_QUIT_REQUESTED);
        break;
    case kAskOpen:
        fPathField->SetText(fAskPath.c_str());
        DoOpen(true);
        break;
    case kAskReplace:
        DoSaveAs(true);
        break;
    case kAskNone:
        break;
    }
}

void GuiWindow::SetStatus(const std::string& text, bool error)
{
    if (fActiveRun && !error) {
        // Keep the bar; the text shows once the run is over.
        fProgress->SetStatus(text.c_str(), false);
        fProgress->SetProgress(fProgress->Label(), fFraction);
        return;
    }
    fProgress->SetStatus(text.c_str(), error);
}

void GuiWindow::UpdateButtons()
{
    fCancelButton->SetEnabled(fActiveRun != 0);
    fOpenButton->SetEnabled(fFileJob == 0);
    fApplyButton->SetEnabled(fDocument != nullptr);
    fSaveAsButton->SetEnabled(fDocument != nullptr && fFileJob == 0);
}

void GuiWindow::UpdateTitle()
{
    std::string title = "Nubrel";
    if (fDocument)
        title += " - " + BaseName(fDocumentPath) + (fUnsaved ? " (applied, not saved)" : "");
    SetTitle(title.c_str());
}

// Cross-thread queries.

GuiWindow::State GuiWindow::CurrentState()
{
    State state;
    Lock();
    state.document = fDocument;
    state.shown = fPictureView->Shown();
    state.showingPreview = fShowingPreview;
    state.unsavedApplied = fUnsaved;
    state.busy = fActiveRun != 0;
    state.fileBusy = fFileJob != 0;
    state.lastStatus = fLastStatus;
    state.runsEnded = fRunsEnded;
    state.seed = fSeed;
    state.status = fProgress->Status();
    state.statusIsError = fProgress->StatusIsError();
    state.phase = fProgress->Running() ? fProgress->Label() : "";
    Unlock();
    return state;
}

void GuiWindow::SettleMessages(bigtime_t timeout)
{
    // A click posts the control's message, which may post the preview
    // message in turn: let every link of such a chain through.
    for (int i = 0; i < 4; ++i)
        Sync(timeout);
}

bool GuiWindow::WaitUntilIdle(bigtime_t timeout)
{
    SettleMessages(timeout);
    std::unique_lock<std::mutex> lock(fIdleLock);
    return fIdleChanged.wait_for(lock, std::chrono::microseconds(timeout), [this] { return fIdle; });
}

bool GuiWindow::WaitUntilRunReports(bigtime_t timeout)
{
    SettleMessages(timeout);
    std::unique_lock<std::mutex> lock(fIdleLock);
    return fIdleChanged.wait_for(lock, std::chrono::microseconds(timeout),
                                 [this] { return fWaitRun != 0 && fReportedRun == fWaitRun; });
}
