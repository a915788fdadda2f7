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
    enum class Question { kNone, kClose, kOpen, kReplace };

    // What the window shows after a request.
    struct Step {
        std::string status;  // when nothing is asked
        bool error = false;
        Question ask = Question::kNone;
        std::string question;
        const char* yesLabel = "Yes";
        bool fileJobStarted = false;
        std::string notes;   // an open's notes ("16-bit channels reduced"), also in status
    };

    // What the end of a file job did.
    struct FileEnd {
        enum Kind { kIgnored, kFailed, kAsked, kOpened, kSaved };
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
    // Save the document to path (JPEG at quality), asking first before
    // replacing another file unless replaceAgreed.
    Step SaveAs(const std::string& path, bool replaceAgreed, int quality);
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
    Question Pending() const { return fAsk; }
    void ConfirmClose() { fCloseConfirmed = true; }

private:
    Step Ask(Question question, std::string text, const char* yesLabel, const std::string& path);
    Step StartFileJob(FileJob job, const std::string& status);
    std::optional<Step> RefuseWhileFileBusy(const char* what) const;
    FileEnd Opened(FileJobResult& result);
    FileEnd Saved(FileJobResult& result, bool showingPreview);

    UndoHistory fHistory;
    std::shared_ptr<const Picture> fSaved;  // what the file at fPath holds
    std::shared_ptr<const PictureMetadata> fMetadata;  // the opened file's, carried into saves
    std::string fPath;
    int64 fCommits = 0;  // changes of the document (Apply, Undo, Redo) so far

    int64 fFileJob = 0;  // the open or save under way (0: none)
    FileJob::Kind fFileKind = FileJob::kOpen;
    std::string fFilePath;
    int64 fCommitsAtOpen = 0;

    Question fAsk = Question::kNone;
    std::string fAskPath;
    bool fCloseConfirmed = false;

    FileWorker fFiles;  // last: its thread ends before the state above goes
};
