/*
 * Keeps one picture with its history and turns requests to open, save, undo or close into results
 * for the window: a status text, a question, or plain success. Open and SaveAs run their checks,
 * then hand a job to the worker through StartFileJob; the worker's message comes back through
 * FileDone, which passes the result to Opened or Saved. Whether the picture is saved is a
 * comparison of pointers, fSaved against the history's present picture. fFileJob holds the id of
 * the job under way, and fCommits counts document changes so that one made during a read is
 * noticed.
 */
#include "DocumentSession.h"

#include "PictureFiles.h"

#include <app/Message.h>

#include <sys/stat.h>

#include <vector>

namespace {

// Compares device and inode, so a link or another spelling of the path counts as the same file.
// False when stat fails for either path, as for a file that does not exist yet.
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

// JPEG alone of the formats written has no alpha channel.
bool FormatKeepsAlpha(PictureFormat format)
{
    return format != PictureFormat::Jpeg;
}

// What a save of picture to path leaves out of the picture's alpha: empty
// when nothing.
std::string AlphaLoss(const std::string& path, const Picture& picture)
{
    const std::optional<PictureFormat> format = FormatFromName(path);
    const PixelKind kind = picture.Kind();
    // A name whose format is not known reports no loss. The pixel kind decides, not the pixels: an
    // RGBA picture that is opaque throughout still counts as losing its alpha.
    if (!format || FormatKeepsAlpha(*format) || (kind != PixelKind::RGBA && kind != PixelKind::GreyAlpha))
        return "";
    return "the alpha channel (" + std::string(CodecFor(*format).name) + " has none)";
}

// ".png, .tif, ...": the extensions of the formats that keep alpha.
std::string AlphaExtensions()
{
    std::string list;
    for (const Codec& codec : Codecs())
        if (FormatKeepsAlpha(codec.format))
            for (const std::string& extension : ExtensionsOf(codec))
                list += (list.empty() ? "." : ", .") + extension;
    return list;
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
    // Opened compares this with the count at the end of the read, to tell an Apply made meanwhile
    // from the state the user was asked about.
    fCommitsAtOpen = fCommits;
    return StartFileJob(FileJob{FileJob::kOpen, path, nullptr}, "Opening " + path + " …");
}

DocumentSession::Step DocumentSession::SaveAs(const std::string& path, unsigned agreed, int quality)
{
    if (std::optional<Step> refused = RefuseWhileFileBusy("Save As"))
        return *refused;
    if (!Document())
        return Status("nothing to save: open a picture first", true);
    // Stored ahead of the checks, because SaveAgreed resumes from these two after whichever
    // question is returned below.
    fAskAgreed = agreed;
    fAskQuality = quality;
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // The plain comparison comes first because SameFile fails once the picture's own file is gone
    // from the disk.
    const bool ownFile = !fPath.empty() && (path == fPath || SameFile(path, fPath));
    if (!(agreed & kAgreedReplace) && exists && !ownFile)
        return Ask(Question::kReplace, path + " exists. Replace it?", "Replace", path);
    // A stamp with a negative size is not compared.
    if (!(agreed & kAgreedChanged) && exists && ownFile && fStamp.size >= 0 && FileStamp::Of(path) != fStamp) {
        Step step = Ask(Question::kChanged,
                        BaseName(path) + " changed on disk since this window read or wrote it (another window or "
                                         "program wrote it). Replace it with this window's picture?",
                        "Replace", path);
        step.saveLabel = "Save As…";
        return step;
    }
    if (!(agreed & kAgreedLoss)) {
        // Extra images, depth and metadata are lost when the picture's own file is written over.
        // Saved under another name, that file still holds them, so just the alpha is checked.
        if (const std::string losses = LossesOf(path, ownFile && exists); !losses.empty()) {
            Step step = Ask(Question::kLoses, "Saving to " + BaseName(path) + " loses " + losses + ". Save anyway?",
                            "Save anyway", path);
            step.saveLabel = "Save As…";
            return step;
        }
    }
    // The job shares the document as it is now; an Apply during the write changes the history and
    // leaves the picture being written alone.
    return StartFileJob(FileJob{FileJob::kSave, path, Document(), quality, fMetadata}, "Saving " + path + " …");
}

// Turns the pending question into its consent bit and runs SaveAs again from the top. From 0, a
// Yes to replacing gives 1; if the loss question follows, its Yes gives 1 | 4 = 5 and the save
// starts. Call it while the question is still pending: after TakeQuestion no bit is added and the
// same question comes back.
DocumentSession::Step DocumentSession::SaveAgreed()
{
    unsigned agreed = fAskAgreed;
    if (fAsk == Question::kReplace)
        agreed |= kAgreedReplace;
    else if (fAsk == Question::kChanged)
        agreed |= kAgreedChanged;
    else if (fAsk == Question::kLoses)
        agreed |= kAgreedLoss;
    const std::string path = fAskPath;
    fAsk = Question::kNone;
    return SaveAs(path, agreed, fAskQuality);
}

std::string DocumentSession::LossesOf(const std::string& path, bool ownFile) const
{
    std::vector<std::string> losses;
    if (ownFile && fExtras.images > 1)
        losses.push_back("all but the first of the " + std::to_string(fExtras.images) + " images the file holds");
    if (ownFile && fExtras.deepChannels)
        losses.push_back("the file's 16 bits a channel (8 are written)");
    if (ownFile && fExtras.metadata)
        losses.push_back("the file's metadata");
    if (std::string alpha = AlphaLoss(path, *Document()); !alpha.empty())
        losses.push_back(alpha);
    std::string text;
    // Two losses read "a and b", three "a, b and c".
    for (size_t i = 0; i < losses.size(); ++i)
        text += (i == 0 ? "" : i + 1 == losses.size() ? " and " : ", ") + losses[i];
    return text;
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
    // An id of 0 means the job was not started; the fields about the running job stay as they
    // were.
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
    // Taken before the ids are compared, so that the result of a job no longer awaited is still
    // collected from the worker and dropped here.
    std::unique_ptr<FileJobResult> result = fFiles.TakeResult(job);
    if (job != fFileJob)
        return FileEnd{};
    // Cleared ahead of the failure returns too, or later requests would go on being refused as
    // busy.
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
    // With an unchanged count, an unsaved result was already agreed to in Open. Started at count
    // 3, one Apply during the read makes 4 and the question is asked.
    if (Unsaved() && fCommits != fCommitsAtOpen) {
        // Apply committed a result while the file was read: ask before it
        // is dropped, as Open does; Yes reads the file again.
        return FileEnd{FileEnd::kAsked, Ask(Question::kOpen,
                                            "The applied result is not saved. Open " + BaseName(path) + " anyway?",
                                            "Open", path)};
    }
    std::shared_ptr<const Picture> opened(std::move(result.picture));
    fHistory.Reset(opened);
    // The history and fSaved now hold the same pointer, which makes Unsaved() false.
    fSaved = opened;
    fMetadata = std::make_shared<const PictureMetadata>(std::move(result.metadata));
    fPath = path;
    fStamp = result.stamp;
    fExtras = result.extras;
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
    const bool ownFile = path == fPath || SameFile(path, fPath);
    if (const std::string alpha = AlphaLoss(path, *result.job.picture); !alpha.empty()) {
        // The file holds less than the window (no alpha): a copy, not the
        // picture saved. The picture's own file stays its file.
        if (ownFile)
            fStamp = result.stamp;
        std::string text = "Wrote a copy to " + path + " without " + alpha +
                           "; the picture itself is not saved (Save As " + AlphaExtensions() + " keeps it all)";
        return FileEnd{FileEnd::kCopied, Status(text)};
    }
    fPath = path;
    fStamp = result.stamp;
    fExtras = FileExtras{};  // the file now holds the picture and nothing besides
    std::string text = "Saved " + path;
    // The picture written, not the present one: after an Apply during the write the two differ and
    // Unsaved() stays true.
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
    // Counted like an Apply, so that an open under way notices it.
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
    Step step = Ask(Question::kClose, "The applied result is not saved. Save it before closing?", "Discard", fPath);
    // "Save" needs a path whose ending names a known format; otherwise a name has to be chosen
    // first.
    step.saveLabel = !fPath.empty() && FormatFromName(fPath) ? "Save" : "Save As…";
    return step;
}

// The path, the agreed bits and the quality stay, so AskedPath() still answers afterwards.
DocumentSession::Question DocumentSession::TakeQuestion()
{
    const Question question = fAsk;
    fAsk = Question::kNone;
    return question;
}
