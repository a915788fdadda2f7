#pragma once
// QuestionAnswers: what the window does with the answer to the question its
// QuestionBar shows (the DocumentSession's pending one): a button, Enter
// (the bar's safe choice) or Escape (Cancel). It also keeps the close
// question's Save in mind: once that save ends well the window closes, and a
// cancelled Save As, a closed file panel or a save that failed forgets it.
//
// Ownership: borrows the session, the bar, the file commands, the File field
// and the window's top view (redrawn once the bar hides), which outlive it;
// present and quit are the window's: how a step is shown and how the window
// is asked to close. Threads: the window's.

#include "DocumentSession.h"

#include <support/SupportDefs.h>

#include <functional>

class BTextControl;
class BView;
class FileCommands;
class QuestionBar;

class QuestionAnswers {
public:
    struct Parts {
        DocumentSession& session;
        QuestionBar* bar;
        FileCommands& files;
        BTextControl* pathField;
        BView* top;
    };
    QuestionAnswers(Parts parts, std::function<void(const DocumentSession::Step&)> present,
                    std::function<void()> quit);

    // Whether a question shows, so that the keys go to it alone.
    bool Asking() const;
    // answer: the QuestionBar's message for the button.
    void Answer(uint32 answer);
    // A key while a question shows; false when the view under it takes the
    // key (Tab between the buttons, space on the focused one).
    bool Key(const char* bytes, bool down);

    // The Save As or the file panel the close question led to was left.
    void ForgetClose() { fCloseAfterSave = false; }
    // A file job ended as kind: whether the window closes now (the close
    // question's save is done), which CloseNow then does.
    bool CloseAfterFileEnd(DocumentSession::FileEnd::Kind kind);
    void CloseNow();

private:
    Parts fParts;
    std::function<void(const DocumentSession::Step&)> fPresent;
    std::function<void()> fQuit;
    bool fCloseAfterSave = false;  // the close question's Save: close once saved
};
