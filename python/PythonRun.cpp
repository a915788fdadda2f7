#include "PythonRun.h"

#include "Errors.h"

#include <app/Invoker.h>
#include <app/Looper.h>
#include <app/MessageQueue.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace py = pybind11;

namespace {

constexpr uint32 kProgress = B_FOURCC('p', 'p', 'r', 'g');
constexpr uint32 kFlush = B_FOURCC('p', 'f', 'l', 's');
// How often the waiting thread looks for signals.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The one run at a time in this process. A child forked while another
// thread held it gets a fresh one (ResetAfterFork): that thread does not
// exist in the child, so the lock would never be let go.
std::timed_mutex* gRunLock = new std::timed_mutex;
// Whether this thread is inside a run (delivering its progress): a run
// begun from a progress callback would wait for itself for ever.
thread_local bool tInRun = false;

void ResetAfterFork()
{
    // The old lock is left as it is: destroying a locked mutex is undefined.
    gRunLock = new std::timed_mutex;
    tInRun = false;
}

struct ForkHandler {
    ForkHandler() { ::pthread_atfork(nullptr, nullptr, &ResetAfterFork); }
};
const ForkHandler gForkHandler;

struct Report {
    bool isLabel = false;
    std::string label;
    float fraction = 0;
};

// What the worker thread, the progress looper and the waiting caller share.
struct Exchange {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Report> reports;
    bool flushed = false;
    bool finished = false;
    // The worker asks, before it writes anything out, whether the caller
    // still wants the result; the caller answers once every report queued
    // by then has been through the callback.
    bool commitAsked = false;
    bool commitAnswered = false;
    std::optional<Result<void>> result;
};

// Receives the add-on's progress messages on its own thread and queues them
// for the caller, who alone may call into Python.
class ProgressBridge : public BLooper {
public:
    explicit ProgressBridge(Exchange& exchange)
        : BLooper("python progress"), fExchange(exchange), fInvoker(new BMessage(kProgress), this)
    {
    }
    ~ProgressBridge() override { Quit(); }

    BInvoker* Invoker() { return &fInvoker; }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kFlush) {
            std::lock_guard<std::mutex> guard(fExchange.lock);
            fExchange.flushed = true;
            fExchange.changed.notify_all();
            return;
        }
        if (message->what != kProgress) {
            BLooper::MessageReceived(message);
            return;
        }
        const char* label = nullptr;
        float fraction = 0;
        std::lock_guard<std::mutex> guard(fExchange.lock);
        if (message->FindString("label", 0, &label) == B_OK && label)
            fExchange.reports.push_back({true, label, 0});
        if (message->FindFloat("percentage", 0, &fraction) == B_OK)
            fExchange.reports.push_back({false, std::string(), fraction});
        fExchange.changed.notify_all();
    }

    // Waits until the reports sent so far are queued for the caller.
    void Flush()
    {
        if (!IsRunning())
            return;
        {
            std::lock_guard<std::mutex> guard(fExchange.lock);
            fExchange.flushed = false;
        }
        if (PostMessage(kFlush) == B_OK) {
            std::unique_lock<std::mutex> lock(fExchange.lock);
            fExchange.changed.wait(lock, [this] { return fExchange.flushed; });
        }
    }

    // Lets the reports still queued through, then stops the thread.
    void Drain()
    {
        if (!IsRunning())
            return;
        Flush();
        Quit();
    }

private:
    Exchange& fExchange;
    BInvoker fInvoker;
};

// Takes the run lock without holding the GIL, answering Ctrl-C meanwhile.
std::unique_lock<std::timed_mutex> TakeRunLock()
{
    if (tInRun)
        throw std::runtime_error(
            "nubrel cannot run the effect from inside a progress callback of a run (the runs of a "
            "process are serialised); run it after the call returns");
    std::unique_lock<std::timed_mutex> held(*gRunLock, std::defer_lock);
    for (;;) {
        {
            py::gil_scoped_release released;
            if (held.try_lock_for(kPollInterval))
                break;
        }
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    return held;
}

// One run as the waiting caller sees it: the worker thread, the progress
// bridge and the cancel queue it hands the work, and what the caller learnt
// meanwhile (a Python exception to raise, the last progress report). Made
// and used on the calling thread, with the GIL held except where it waits.
class PythonRun {
public:
    explicit PythonRun(py::object progress)
        : fProgress(std::move(progress)), fWantProgress(!fProgress.is_none()),
          fBridge(std::make_unique<ProgressBridge>(fExchange))
    {
        if (fWantProgress && fBridge->Run() != B_OK)
            ThrowFailure(Fail(EX_OSERR, "cannot start the progress thread"));
        fControls.progress = fWantProgress ? fBridge->Invoker() : nullptr;
        fControls.cancel = &fCancel;
        fControls.cancelled = &fCancelled;
        fControls.beforeCommit = [this] { return AskCommit(); };
    }

    // Runs the work on its own thread and waits for it, delivering progress
    // and answering signals. Nothing raised here leaves before the worker is
    // joined (the work borrows the caller's memory): errors wait in fPending.
    void RunAndWait(const Work& work)
    {
        std::thread worker([&] { Finish(RunGuarded(work)); });
        for (bool finished = false; !finished;)
            finished = WaitOnce();
        {
            py::gil_scoped_release released;
            worker.join();
            fBridge->Drain();
        }
        if (fWantProgress) {
            std::deque<Report> rest;
            rest.swap(fExchange.reports);
            Deliver(rest);
        }
        fBridge.reset();
    }

    // Raises what the run ended with, or reports its end to the callback.
    void RaiseOrComplete(const FailureFile& fileOf)
    {
        if (fPending)
            throw *fPending;
        if (fOutOfMemory)
            throw std::bad_alloc();
        const Result<void>& result = *fExchange.result;
        if (result.IsCancelled())
            ThrowFailure(Fail(EX_SOFTWARE, "the run was cancelled"));
        if (!result)
            ThrowFailure(result.failure(), fileOf ? fileOf(result.failure().exitCode) : std::string());
        // The add-on's last report of a phase may fall short of the end; a
        // run that succeeded says so.
        if (fWantProgress && fLast < 1.0f)
            fProgress(fLabel, 1.0f);
    }

private:
    // On the worker thread.
    Result<void> RunGuarded(const Work& work)
    {
        try {
            return work(fControls);
        } catch (const std::bad_alloc&) {
            fOutOfMemory = true;
        } catch (const std::exception& e) {
            return Fail(EX_SOFTWARE, std::string("internal error: ") + e.what());
        }
        return Fail(EX_SOFTWARE, "the run ended without a result");
    }

    // On the worker thread.
    void Finish(Result<void> result)
    {
        std::lock_guard<std::mutex> guard(fExchange.lock);
        fExchange.result.emplace(std::move(result));
        fExchange.finished = true;
        fExchange.changed.notify_all();
    }

    // On the worker thread, before anything is written out: whether the
    // caller still wants the result, once every report so far has been
    // through the callback.
    bool AskCommit()
    {
        fBridge->Flush();
        std::unique_lock<std::mutex> lock(fExchange.lock);
        fExchange.commitAsked = true;
        fExchange.changed.notify_all();
        fExchange.changed.wait(lock, [this] { return fExchange.commitAnswered; });
        return !fCancelled.load();
    }

    // One wait of the calling thread; true once the worker has finished.
    bool WaitOnce()
    {
        std::deque<Report> reports;
        bool finished = false;
        bool answer = false;
        {
            py::gil_scoped_release released;
            std::unique_lock<std::mutex> lock(fExchange.lock);
            fExchange.changed.wait_for(lock, kPollInterval, [this] {
                return fExchange.finished || !fExchange.reports.empty() ||
                       (fExchange.commitAsked && !fExchange.commitAnswered);
            });
            reports.swap(fExchange.reports);
            finished = fExchange.finished;
            answer = fExchange.commitAsked && !fExchange.commitAnswered;
        }
        if (fWantProgress)
            Deliver(reports);
        if (!fPending && PyErr_CheckSignals() != 0) {
            fPending.emplace();
            CancelRun();
        }
        if (answer) {
            // A run that writes out reports its end before it does, so that
            // a callback raising at the end still leaves nothing.
            if (fWantProgress && !fPending && fLast < 1.0f)
                Deliver({Report{false, std::string(), 1.0f}});
            std::lock_guard<std::mutex> guard(fExchange.lock);
            fExchange.commitAnswered = true;
            fExchange.changed.notify_all();
        }
        return finished;
    }

    void Deliver(const std::deque<Report>& reports)
    {
        for (const Report& report : reports) {
            if (fPending)
                return;
            if (report.isLabel)
                fLabel = report.label;
            else
                fLast = report.fraction;
            try {
                fProgress(fLabel, fLast);
            } catch (py::error_already_set& e) {
                fPending.emplace(std::move(e));
                CancelRun();
            }
        }
    }

    void CancelRun()
    {
        if (fCancelPosted)
            return;
        fCancelled.store(true);
        fCancel.AddMessage(new BMessage(B_CANCEL));
        fCancelPosted = true;
    }

    py::object fProgress;
    const bool fWantProgress;
    Exchange fExchange;
    std::unique_ptr<ProgressBridge> fBridge;
    BMessageQueue fCancel;
    std::atomic<bool> fCancelled{false};
    RunControls fControls;
    bool fOutOfMemory = false;  // written by the worker, read after the join
    std::optional<py::error_already_set> fPending;
    bool fCancelPosted = false;
    std::string fLabel;
    float fLast = 0;
};

}  // namespace

void RunForPython(const Work& work, py::object progress, const FailureFile& fileOf)
{
    std::unique_lock<std::timed_mutex> runLock = TakeRunLock();
    PythonRun run(std::move(progress));
    tInRun = true;
    try {
        run.RunAndWait(work);
    } catch (...) {
        tInRun = false;
        throw;
    }
    tInRun = false;
    runLock.unlock();
    run.RaiseOrComplete(fileOf);
}
