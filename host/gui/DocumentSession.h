#pragma once
// DocumentSession: the window's document and what happens to it: the
// opened picture plus whatever Apply committed to it (with Undo and Redo
// through an UndoHistory), its path, whether the picture shown is the one in
// the file (saved), the open or save under way on its FileWorker
// (one at a time; another is refused with a line that says why), and the
// question the window is asking before it drops an unsaved result or
// replaces a file.
//
// Each request returns a Step: the status line's text, or a question for the
// window's question bar. It draws nothing.
//
// Ownership: owns the worker and shares the document (the views and runs
// share it too; nobody writes to it). The destructor lets a save under way
// finish, then joins the worker's thread.
//
// Threads: the window's thread (the worker reports to the window's looper).

#include "FileWorker.h"
#include "Picture.h"
#include "UndoHistory.h"

#include <memory>
#include <optional>
#include <string>

class BLooper;
class BMessage;

class DocumentSession {
public:
    enum class Question { kNone, kClose, kOpen, kReplace, kChanged, kLoses };
    // What a save was agreed to before it started (questions answered).
    enum Agreed : unsigned {
        kAgreedNothing = 0,
        kAgreedReplace = 1,  // to replace another file
        kAgreedChanged = 2,  // to write over a file changed on disk since
        kAgreedLoss = 4,     // to write a file that holds less than the window
    };

    // What the window shows after a request.
    struct Step {
        std::string status;  // when nothing is asked
        bool error = false;
        Question ask = Question::kNone;
        std::string question;
        const char* yesLabel = "Yes";
        const char* saveLabel = nullptr;  // a third answer, "Save" or "Save As…" (Enter's)
        bool fileJobStarted = false;
        std::string notes;   // an open's notes ("16-bit channels reduced"), also in status
    };

    // What the end of a file job did.
    struct FileEnd {
        // kCopied: written, but the file holds less than the window (no
        // alpha), so the picture is not saved.
        enum Kind { kIgnored, kFailed, kAsked, kOpened, kSaved, kCopied };
        Kind kind = kIgnored;
        Step step;
    };

    explicit DocumentSession(BLooper* target);
    ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    const std::shared_ptr<const Picture>& Document() const { return fHistory.Present(); }
    // The document differs from what its file holds (an Apply, an Undo).
    bool Unsaved() const { return Document() && Document() != fSaved; }
    const std::string& Path() const { return fPath; }
    const UndoHistory& History() const { return fHistory; }
    bool FileBusy() const { return fFileJob != 0; }
    // "Nubrel", or "Nubrel - NAME" with " (applied, not saved)" when so.
    std::string Title() const;

    // Open path, asking first when an applied result is not saved (unless
    // confirmed).
    Step Open(const std::string& path, bool confirmed);
    // Save the document to path (JPEG at quality), asking first (unless
    // agreed, a set of Agreed) before replacing another file, before
    // writing over its own file when that changed on disk since it was read
    // or written, and before a save that keeps less than the window holds
    // (pages, deep channels, alpha, metadata).
    Step SaveAs(const std::string& path, unsigned agreed, int quality);
    // For a question's Yes: SaveAs the asked path with what was agreed so
    // far and the answered question's consent.
    Step SaveAgreed();
    // For FileWorker::kFileDoneMessage. showingPreview: whether the window
    // shows a preview over the document.
    FileEnd FileDone(BMessage* message, bool showingPreview);
    // Apply's result becomes the document, not saved yet.
    void Commit(std::shared_ptr<const Picture> picture);
    // One step back or forward in the history; false when there is none.
    bool Undo();
    bool Redo();

    // Closing asks first while an applied result is not saved, until the
    // user said Close: the question, when it is due (it is then pending).
    std::optional<Step> AskBeforeClose();
    // The question pending (then none is), and the path it named.
    Question TakeQuestion();
    const std::string& AskedPath() const { return fAskPath; }
    // What the open notes said the picture's own file holds besides.
    const FileExtras& Extras() const { return fExtras; }
    Question Pending() const { return fAsk; }
    void ConfirmClose() { fCloseConfirmed = true; }

private:
    Step Ask(Question question, std::string text, const char* yesLabel, const std::string& path);
    std::string LossesOf(const std::string& path, bool ownFile) const;
    Step StartFileJob(FileJob job, const std::string& status);
    std::optional<Step> RefuseWhileFileBusy(const char* what) const;
    FileEnd Opened(FileJobResult& result);
    FileEnd Saved(FileJobResult& result, bool showingPreview);

    UndoHistory fHistory;
    std::shared_ptr<const Picture> fSaved;  // what the file at fPath holds
    std::shared_ptr<const PictureMetadata> fMetadata;  // the opened file's, carried into saves
    std::string fPath;
    FileStamp fStamp;    // fPath as it was read or last written
    FileExtras fExtras;  // what fPath holds that the document does not
    int64 fCommits = 0;  // changes of the document (Apply, Undo, Redo) so far

    int64 fFileJob = 0;  // the open or save under way (0: none)
    FileJob::Kind fFileKind = FileJob::kOpen;
    std::string fFilePath;
    int64 fCommitsAtOpen = 0;

    Question fAsk = Question::kNone;
    std::string fAskPath;
    unsigned fAskAgreed = kAgreedNothing;
    int fAskQuality = 90;
    bool fCloseConfirmed = false;

    FileWorker fFiles;  // last: its thread ends before the state above goes
};
