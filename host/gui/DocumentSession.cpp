#include "DocumentSession.h"

#include "PictureFiles.h"

#include <app/Message.h>

#include <sys/stat.h>

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

DocumentSession::Step Status(std::string text, bool error = false)
{
    DocumentSession::Step step;
    step.status = std::move(text);
    step.error = error;
    return step;
}

}  // namespace

DocumentSession::DocumentSession(BLooper* target) : fFiles(target) {}

DocumentSession::~DocumentSession() = default;

std::string DocumentSession::Title() const
{
    std::string title = "Nubrel";
    if (Document())
        title += " - " + BaseName(fPath) + (Unsaved() ? " (applied, not saved)" : "");
    return title;
}

DocumentSession::Step DocumentSession::Ask(Question question, std::string text, const char* yesLabel,
                                           const std::string& path)
{
    fAsk = question;
    fAskPath = path;
    Step step;
    step.ask = question;
    step.question = std::move(text);
    step.yesLabel = yesLabel;
    return step;
}

DocumentSession::Step DocumentSession::Open(const std::string& path, bool confirmed)
{
    if (std::optional<Step> refused = RefuseWhileFileBusy("Open"))
        return *refused;
    if (Unsaved() && !confirmed)
        return Ask(Question::kOpen, "The applied result is not saved. Open " + BaseName(path) + " anyway?", "Open",
                   path);
    fCommitsAtOpen = fCommits;
    return StartFileJob(FileJob{FileJob::kOpen, path, nullptr}, "Opening " + path + " …");
}

DocumentSession::Step DocumentSession::SaveAs(const std::string& path, bool replaceAgreed, int quality)
{
    if (std::optional<Step> refused = RefuseWhileFileBusy("Save As"))
        return *refused;
    if (!Document())
        return Status("nothing to save: open a picture first", true);
    struct stat st{};
    if (!replaceAgreed && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !SameFile(path, fPath))
        return Ask(Question::kReplace, path + " exists. Replace it?", "Replace", path);
    return StartFileJob(FileJob{FileJob::kSave, path, Document(), quality, fMetadata}, "Saving " + path + " …");
}

std::optional<DocumentSession::Step> DocumentSession::RefuseWhileFileBusy(const char* what) const
{
    if (!fFileJob)
        return std::nullopt;
    return Status(std::string(fFileKind == FileJob::kOpen ? "Still opening " : "Still saving ") + fFilePath + "; " +
                      what + " once that is done",
                  true);
}

DocumentSession::Step DocumentSession::StartFileJob(FileJob job, const std::string& status)
{
    const FileJob::Kind kind = job.kind;
    std::string path = job.path;
    const int64 id = fFiles.Start(std::move(job));
    if (!id)
        return Status("another file is still being read or written; try again once it is done", true);
    fFileJob = id;
    fFileKind = kind;
    fFilePath = std::move(path);
    Step step = Status(status);
    step.fileJobStarted = true;
    return step;
}

DocumentSession::FileEnd DocumentSession::FileDone(BMessage* message, bool showingPreview)
{
    int64 job = 0;
    if (message->FindInt64("job", &job) != B_OK)
        return FileEnd{};
    std::unique_ptr<FileJobResult> result = fFiles.TakeResult(job);
    if (job != fFileJob)
        return FileEnd{};
    fFileJob = 0;
    if (!result)
        return FileEnd{FileEnd::kFailed, Status("the result of reading or writing " + fFilePath + " was lost", true)};
    if (result->failure)
        return FileEnd{FileEnd::kFailed, Status(result->failure->message, true)};
    if (result->job.kind == FileJob::kOpen)
        return Opened(*result);
    return Saved(*result, showingPreview);
}

DocumentSession::FileEnd DocumentSession::Opened(FileJobResult& result)
{
    const std::string& path = result.job.path;
    if (Unsaved() && fCommits != fCommitsAtOpen) {
        // Apply committed a result while the file was read: ask before it
        // is dropped, as Open does; Yes reads the file again.
        return FileEnd{FileEnd::kAsked, Ask(Question::kOpen,
                                            "The applied result is not saved. Open " + BaseName(path) + " anyway?",
                                            "Open", path)};
    }
    std::shared_ptr<const Picture> opened(std::move(result.picture));
    fHistory.Reset(opened);
    fSaved = opened;
    fMetadata = std::make_shared<const PictureMetadata>(std::move(result.metadata));
    fPath = path;
    ++fCommits;
    std::string text = "Opened " + path + ": " + std::to_string(opened->Width()) + " x " +
                       std::to_string(opened->Height()) + " " + PixelKindName(opened->Kind());
    std::string notes;
    for (const std::string& note : result.notes)
        notes += (notes.empty() ? "" : "; ") + note;
    if (!notes.empty())
        text += "; " + notes;
    FileEnd end{FileEnd::kOpened, Status(text)};
    end.step.notes = notes;
    return end;
}

DocumentSession::FileEnd DocumentSession::Saved(FileJobResult& result, bool showingPreview)
{
    const std::string& path = result.job.path;
    fPath = path;
    std::string text = "Saved " + path;
    fSaved = result.job.picture;
    if (result.job.picture == Document()) {
        if (showingPreview)
            text += " (without the preview: Apply commits it)";
    } else {
        // Apply committed a newer result while the file was written.
        text += " as it was before the last Apply; Save As again to keep that";
    }
    for (const std::string& note : result.notes)
        text += "; " + note;
    return FileEnd{FileEnd::kSaved, Status(text)};
}

void DocumentSession::Commit(std::shared_ptr<const Picture> picture)
{
    fHistory.Push(std::move(picture));
    ++fCommits;
}

bool DocumentSession::Undo()
{
    if (!fHistory.Undo())
        return false;
    ++fCommits;
    return true;
}

bool DocumentSession::Redo()
{
    if (!fHistory.Redo())
        return false;
    ++fCommits;
    return true;
}

std::optional<DocumentSession::Step> DocumentSession::AskBeforeClose()
{
    if (!Unsaved() || fCloseConfirmed)
        return std::nullopt;
    return Ask(Question::kClose, "The applied result is not saved. Close anyway?", "Close", fAskPath);
}

DocumentSession::Question DocumentSession::TakeQuestion()
{
    const Question question = fAsk;
    fAsk = Question::kNone;
    return question;
}
