#pragma once
// CancelSignals: turns Ctrl-C (SIGINT, and likewise SIGTERM and SIGHUP) into
// a cancel request, and a second one into an immediate exit. A signal that
// was ignored when the process started (nohup, trap '' INT) stays ignored.
//
// Install blocks the signals in the calling thread, so call it before any
// other thread starts (threads inherit the mask), and starts a watcher thread
// that takes them with sigwait. Doing the work there rather than in a signal
// handler lets the first signal post a message into a queue (which locks and
// allocates). The second signal removes the registered temporary file and
// ends the process by that signal at once.
//
// After a cancel the main thread cleans up and calls DieOfSignal, which
// restores the default action and re-raises, so that shells see the signal.
//
// All members are static: there is one set of signal dispositions per
// process. Any thread may call them.

#include <atomic>
#include <functional>

class CancelSignals {
public:
    static void Install();
    // Blocks the signals in the calling thread only (a batch parent, which
    // waits for them itself with WaitForSignal).
    static void Block();
    // Waits up to timeoutMs for one of the signals; returns it, or 0.
    static int WaitForSignal(int timeoutMs);

    // Called on the watcher thread for the first signal. Set it before the
    // work that it cancels starts.
    static void SetOnCancel(std::function<void()> onCancel);
    static bool Requested();
    static const std::atomic<bool>& Flag();
    // Records a cancel as if a signal had come (used by the batch parent).
    static void Request(int signal);

    // The file to remove if a signal ends the process; null for none. The
    // path is copied.
    static void SetTemporaryFile(const char* path);
    // From now on, each SetTemporaryFile is also written to fd as one line
    // (the path, or an empty line for none), so that a parent can remove
    // the file of a worker killed by a signal no process can catch
    // (SIGKILL). -1: stop. The fd stays the caller's.
    static void ReportTemporaryTo(int fd);

    // Removes the registered temporary file and ends the process by the
    // signal that cancelled it (SIGINT if none did).
    [[noreturn]] static void DieOfSignal();
};
