/*
 * Keeps track of the one run whose result the window still wants, by its id in fActive, and of the
 * key that made the preview shown. Start replaces the id and key of that run, Finish accepts the
 * end of that id alone, and Cancel either ends the run on the spot or leaves its end to Finish. A
 * key carries fSeed as it was when the key was made, so after a change of seed the old keys no
 * longer match.
 */
#include "RunController.h"

#include <app/Message.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

RunController::RunController(const EffectHost& host, BLooper* target, uint32 seed)
    : fSeed(seed), fWorker(host, target)
{
}

RunController::~RunController() = default;

std::optional<uint32> RunController::ParseSeed(const std::string& text)
{
    // strtoull sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Empty text needs its own test, as end then points at the terminator. "12x" stops at the x;
    // 4294967296 fits the 64-bit value but not a seed; "-1" wraps to the largest 64-bit value and
    // fails the same test.
    if (text.empty() || *end != '\0' || errno == ERANGE || value > 0xffffffffULL)
        return std::nullopt;
    return uint32(value);
}

uint32 RunController::RandomSeed()
{
    return std::random_device{}();
}

bool RunController::AlreadyMaking(const Key& key) const
{
    const bool running = fActive && !fActiveCancelled && fActiveKey == key;
    // The preview shown counts only while no run is active, as the end of one may replace it. With
    // A shown and B running, going back to A's settings gives false, so that A is made anew.
    const bool shown = !fActive && fShowingPreview && fShownKey == key;
    return running || shown;
}

bool RunController::TakeOverForApply(const Key& key)
{
    if (!fActive || fActiveCancelled || fActivePurpose != RunPurpose::kPreview || !(fActiveKey == key))
        return false;
    // Finish reads the purpose from here and not from the request, so changing it in mid-run is
    // enough to have the result committed.
    fActivePurpose = RunPurpose::kApply;
    return true;
}

RunController::Key RunController::KeyFor(const Picture* document, const RunSpec& spec) const
{
    Key key{document, {}, fSeed, {}};
    for (const RunSetting& setting : spec.settings)
        if (setting.type == B_INT32_TYPE)
            key.settings.emplace_back(setting.key, setting.value);
    if (spec.selection)
        key.selection = {spec.selection->left, spec.selection->top, spec.selection->right, spec.selection->bottom};
    return key;
}

int64 RunController::Start(RunPurpose purpose, std::shared_ptr<const Picture> document, RunSpec spec)
{
    // Made before document and spec are moved into the request.
    fActiveKey = KeyFor(document.get(), spec);
    RunRequest request;
    request.source = std::move(document);
    request.spec = std::move(spec);
    request.spec.seed = fSeed;
    request.purpose = int32(purpose);
    fActivePurpose = purpose;
    // From here on the end of an earlier run no longer matches fActive, and Finish drops it.
    fActive = fWorker.Start(std::move(request));
    fActiveCancelled = false;
    fFraction = 0;
    return fActive;
}

bool RunController::Cancel()
{
    if (!fActive)
        return false;
    const bool wasRunning = fWorker.RunningId() == fActive;
    fWorker.Cancel();
    fActiveCancelled = true;
    // Asked again after the worker's Cancel, as a waiting run may have begun since the first
    // question. A run seen running neither time ends here, and a late report of it would find
    // fActive at 0.
    if (wasRunning || fWorker.RunningId() == fActive)
        return false;
    fActive = 0;
    fLastStatus = B_CANCELED;
    ++fRunsEnded;
    return true;
}

std::optional<RunController::Outcome> RunController::Finish(BMessage* message,
                                                            const std::shared_ptr<const Picture>& document)
{
    int64 run = 0;
    if (message->FindInt64("run", &run) != B_OK)
        return std::nullopt;
    // Taken before the id is compared, so that a superseded run's result is freed here as well.
    std::unique_ptr<RunResult> result = fWorker.TakeResult(run);
    if (run != fActive)
        return std::nullopt;  // superseded by a newer request, or cancelled and already handled
    const RunPurpose purpose = fActivePurpose;
    fActive = 0;
    fLastStatus = result ? result->status : B_ERROR;
    ++fRunsEnded;

    Outcome outcome;
    if (!result) {
        outcome.status = "the run's result was lost";
        outcome.error = true;
    } else if (result->status == B_CANCELED) {
        outcome.show = Outcome::kDocument;
        outcome.status = "Cancelled; the picture is as it was";
    } else if (result->status != B_OK) {
        outcome.show = Outcome::kDocument;
        outcome.status = result->error.empty() ? std::string("the effect failed: ") + strstatus(result->status)
                                               : result->error;
        outcome.error = true;
    } else if (result->source != document) {
        outcome.status = "The picture changed while the effect ran; its result was dropped";
    } else {
        outcome.picture = std::shared_ptr<const Picture>(std::move(result->picture));
        // The result's own seed, as fSeed may have changed during the run.
        outcome.seed = result->seed;
        if (purpose == RunPurpose::kApply) {
            outcome.show = Outcome::kCommit;
        } else {
            fShowingPreview = true;
            fShownKey = fActiveKey;
            char took[64];
            // The times are in microseconds and counted from the request, so waiting is included:
            // 1530000 gives "1.53 s".
            std::snprintf(took, sizeof took, "%.2f s", double(result->finished - result->requested) / 1e6);
            outcome.show = Outcome::kPreview;
            outcome.status = "Preview with seed " + std::to_string(result->seed) + " (" + took +
                             "); Apply commits exactly this";
        }
    }
    return outcome;
}

void RunController::DocumentShown()
{
    fShowingPreview = false;
    fShownKey = Key{};
}
