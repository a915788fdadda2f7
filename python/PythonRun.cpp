#include "PythonRun.h"

#include "Errors.h"

#include <app/Invoker.h>
#include <app/Looper.h>
#include <app/MessageQueue.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace {

constexpr uint32 kProgress = B_FOURCC('p', 'p', 'r', 'g');
constexpr uint32 kFlush = B_FOURCC('p', 'f', 'l', 's');
// How often the waiting thread looks for signals.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The one run at a time in this process.
std::timed_mutex gRunLock;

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
    std::optional<Result<WorkEnd>> result;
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
    std::unique_lock<std::timed_mutex> held(gRunLock, std::defer_lock);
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

}  // namespace

void RunForPython(const Work& work, py::object progress, const FailureFile& fileOf)
{
    std::unique_lock<std::timed_mutex> runLock = TakeRunLock();

    Exchange exchange;
    const bool wantProgress = !progress.is_none();
    auto bridge = std::make_unique<ProgressBridge>(exchange);
    if (wantProgress && bridge->Run() != B_OK)
        ThrowFailure(Fail(EX_OSERR, "cannot start the progress thread"));
    BMessageQueue cancel;
    std::atomic<bool> cancelled{false};
    RunControls controls;
    controls.progress = wantProgress ? bridge->Invoker() : nullptr;
    controls.cancel = &cancel;
    controls.cancelled = &cancelled;
    ProgressBridge* flusher = bridge.get();
    controls.beforeCommit = [&exchange, &cancelled, flusher] {
        flusher->Flush();
        std::unique_lock<std::mutex> lock(exchange.lock);
        exchange.commitAsked = true;
        exchange.changed.notify_all();
        exchange.changed.wait(lock, [&exchange] { return exchange.commitAnswered; });
        return !cancelled.load();
    };
    bool outOfMemory = false;

    std::thread worker([&] {
        Result<WorkEnd> result = Fail(EX_SOFTWARE, "the run ended without a result");
        try {
            result = work(controls);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (const std::exception& e) {
            result = Fail(EX_SOFTWARE, std::string("internal error: ") + e.what());
        }
        std::lock_guard<std::mutex> guard(exchange.lock);
        exchange.result.emplace(std::move(result));
        exchange.finished = true;
        exchange.changed.notify_all();
    });

    // From here on nothing may leave this function before the worker is
    // joined: errors are kept in pending and raised at the end.
    std::optional<py::error_already_set> pending;
    bool cancelPosted = false;
    auto cancelRun = [&] {
        if (!cancelPosted) {
            cancelled.store(true);
            cancel.AddMessage(new BMessage(B_CANCEL));
            cancelPosted = true;
        }
    };
    std::string label;
    float last = 0;
    auto deliver = [&](const std::deque<Report>& reports) {
        for (const Report& report : reports) {
            if (pending)
                return;
            if (report.isLabel)
                label = report.label;
            else
                last = report.fraction;
            try {
                progress(label, last);
            } catch (py::error_already_set& e) {
                pending.emplace(std::move(e));
                cancelRun();
            }
        }
    };

    for (bool finished = false; !finished;) {
        std::deque<Report> reports;
        bool answer = false;
        {
            py::gil_scoped_release released;
            std::unique_lock<std::mutex> lock(exchange.lock);
            exchange.changed.wait_for(lock, kPollInterval, [&] {
                return exchange.finished || !exchange.reports.empty() ||
                       (exchange.commitAsked && !exchange.commitAnswered);
            });
            reports.swap(exchange.reports);
            finished = exchange.finished;
            answer = exchange.commitAsked && !exchange.commitAnswered;
        }
        if (wantProgress)
            deliver(reports);
        if (!pending && PyErr_CheckSignals() != 0) {
            pending.emplace();
            cancelRun();
        }
        if (answer) {
            std::lock_guard<std::mutex> guard(exchange.lock);
            exchange.commitAnswered = true;
            exchange.changed.notify_all();
        }
    }
    {
        py::gil_scoped_release released;
        worker.join();
        bridge->Drain();
    }
    if (wantProgress) {
        std::deque<Report> rest;
        rest.swap(exchange.reports);
        deliver(rest);
    }
    bridge.reset();
    runLock.unlock();

    if (pending)
        throw *pending;
    if (outOfMemory)
        throw std::bad_alloc();
    Result<WorkEnd>& result = *exchange.result;
    if (!result)
        ThrowFailure(result.failure(), fileOf ? fileOf(result.failure().exitCode) : std::string());
    if (*result == WorkEnd::Cancelled)
        ThrowFailure(Fail(EX_SOFTWARE, "the run was cancelled"));
    // The add-on's last report of a phase may fall short of the end; a run
    // that succeeded says so.
    if (wantProgress && last < 1.0f)
        progress(label, 1.0f);
}
