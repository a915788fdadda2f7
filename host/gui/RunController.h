#pragma once
// RunController: the window's effect runs. It turns preview and apply
// requests into runs on its PreviewWorker, skips a run whose result is
// already shown or already under way (the run key: document, settings and
// seed), lets Apply take over a preview under way that makes the same
// result, and turns the end of a run into what the window shows. It holds
// the seed the next run uses and remembers which preview is shown.
//
// It draws nothing: the window applies each outcome to its views.
//
// Ownership: borrows the effect host (which must outlive it) and owns the
// worker; it shares the documents it runs on. The destructor cancels the run
// under way and joins the worker's thread.
//
// Threads: the window's thread (the worker reports to the window's looper).

#include "Picture.h"
#include "PreviewWorker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class BLooper;
class BMessage;
class EffectHost;

enum class RunPurpose : int32 { kPreview = 1, kApply = 2 };

class RunController {
public:
    // What made (or would make) a result: equal keys give equal pixels.
    struct Key {
        const Picture* source = nullptr;
        std::vector<std::pair<std::string, int32>> settings;  // the int32 ones, by extension key
        uint32 seed = 0;
        std::vector<int64_t> selection;  // left, top, right, bottom; empty: the whole picture
        bool operator==(const Key&) const = default;
    };

    // What the window does once a run has ended.
    struct Outcome {
        enum Show {
            kStatusOnly,  // the status line only
            kDocument,    // the status line, and the document again
            kPreview,     // picture is the preview now shown
            kCommit,      // picture is Apply's result, made with seed
        };
        Show show = kStatusOnly;
        std::string status;
        bool error = false;
        std::shared_ptr<const Picture> picture;
        uint32 seed = 0;
    };

    RunController(const EffectHost& host, BLooper* target, uint32 seed);
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    uint32 Seed() const { return fSeed; }
    void SetSeed(uint32 seed) { fSeed = seed; }
    // A whole number from 0 to 4294967295 in text, else nothing.
    static std::optional<uint32> ParseSeed(const std::string& text);
    static uint32 RandomSeed();

    // The key of a run of document with spec and the current seed.
    Key KeyFor(const Picture* document, const RunSpec& spec) const;

    // The run under way (0: none), what it is for, and how far it got.
    int64 Active() const { return fActive; }
    RunPurpose ActivePurpose() const { return fActivePurpose; }
    float Fraction() const { return fFraction; }
    void SetFraction(float fraction) { fFraction = fraction; }
    bool ShowingPreview() const { return fShowingPreview; }
    status_t LastStatus() const { return fLastStatus; }
    int64 RunsEnded() const { return fRunsEnded; }

    // The run under way, or the preview shown, is already what key makes.
    bool AlreadyMaking(const Key& key) const;
    // The preview shown is what key makes.
    bool Shows(const Key& key) const { return fShowingPreview && fShownKey == key; }
    // A preview under way that key makes becomes Apply's run (true).
    bool TakeOverForApply(const Key& key);

    // Starts a run of document with spec and the current seed; returns its id.
    int64 Start(RunPurpose purpose, std::shared_ptr<const Picture> document, RunSpec spec);
    // Cancels the run under way. True when it ended here and then (it had
    // not started, so no end will be reported); otherwise its end comes as
    // usual, or there was none.
    bool Cancel();
    // Drops every request and stops the run under way, for closing.
    void StopAll() { fWorker.Cancel(); }
    // For PreviewWorker::kRunDoneMessage: nothing when the message is for a
    // run superseded or already handled; document is the one shown now.
    std::optional<Outcome> Finish(BMessage* message, const std::shared_ptr<const Picture>& document);
    // The window shows the document again: no preview is shown.
    void DocumentShown();

private:
    uint32 fSeed;
    bool fShowingPreview = false;
    Key fShownKey;
    int64 fActive = 0;
    RunPurpose fActivePurpose = RunPurpose::kPreview;
    Key fActiveKey;
    bool fActiveCancelled = false;  // Cancel was asked of the active run
    status_t fLastStatus = B_OK;
    int64 fRunsEnded = 0;
    float fFraction = 0;
    PreviewWorker fWorker;  // last: its reports may name the state above
};
