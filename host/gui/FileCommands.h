#pragma once
// FileCommands: what the window does for its file messages: Open from the
// File field, a path, the file panel or a drop; Save to the picture's own
// file; Save As through the file panel (the folder and name of the File
// field or of the picture, the JPEG quality); and the folder and quality it
// remembers. The requests go to the DocumentSession; each answer is the Step
// the window presents (a status line or a question).
//
// Ownership: owns the file panel's host (FileChooser); borrows the window,
// the session, the File field and the window's memory, which outlive it.
// Threads: the window's.

#include "DocumentSession.h"
#include "FileChooser.h"

#include <support/SupportDefs.h>

#include <optional>
#include <string>

class BMessage;
class BTextControl;
class BWindow;
class WindowMemory;

class FileCommands {
public:
    FileCommands(BWindow* window, float chooserTop, DocumentSession& session, BTextControl* pathField,
                 WindowMemory& memory);

    // Whether what is one of the file panel's answers or a drop, which
    // Handle takes besides the file commands of the action table.
    static bool Handles(uint32 what);
    // The step to present; nothing when only the file panel changed.
    std::optional<DocumentSession::Step> Handle(BMessage* message);

    // Opens the File field's path (confirmed: the unsaved-work question
    // was answered).
    DocumentSession::Step Open(bool confirmed);
    // Save to the picture's own file (Save As when it has none the name
    // tells a format of); Save As through the file panel.
    std::optional<DocumentSession::Step> Save();
    std::optional<DocumentSession::Step> ShowSaveAs();
    // The File field shows the picture's own file again (after a Save As
    // or an open that failed), as the title and Save go by it.
    void ShowOwnPath();
    // A file was opened from or saved to path: its folder is the last one.
    void Remember(const std::string& path);

    FileChooser& Chooser() { return fChooser; }
    const FileChooser& Chooser() const { return fChooser; }

private:
    void ShowOpen();
    std::optional<DocumentSession::Step> Chosen(BMessage* message);
    std::optional<DocumentSession::Step> SaveChosen(BMessage* message);
    std::optional<DocumentSession::Step> OpenPath(const char* path);

    DocumentSession& fSession;
    BTextControl* fPathField;
    WindowMemory& fMemory;
    FileChooser fChooser;
};
