#pragma once
// BClipboard: plain text shared with other programs. be_clipboard is the
// desktop's clipboard (Ctrl+C, Ctrl+V); be_selection is the X primary
// selection (text selected with the mouse, pasted with the middle button).
//
// With an application that owns SDL (see Application.h) both reach the
// other programs of the display; the calls are carried out on the main
// thread, which must be running the application's loop (a call from another
// thread waits for it at most a second and then gives up: Text() is empty,
// SetText B_TIMED_OUT). Without such an application each is a text held in
// this process, which tests read and set the same way.
//
// Threads: any.

#include <support/String.h>
#include <support/SupportDefs.h>

#include <mutex>

class B_EXPORT BClipboard {
public:
    enum which { B_CLIPBOARD_SYSTEM, B_CLIPBOARD_PRIMARY };
    explicit BClipboard(which kind);

    // The text now held (empty when there is none or it is not text).
    BString Text() const;
    status_t SetText(const char* text);
    void Clear() { SetText(""); }

private:
    which fWhich;
    mutable std::mutex fLock;
    BString fLocal;
};

extern B_EXPORT BClipboard* be_clipboard;
extern B_EXPORT BClipboard* be_selection;
