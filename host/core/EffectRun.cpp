/*
 * Carries one effect run from resolved settings to an outcome. MakeRunSpec builds the spec;
 * RunEffect copies it, fits and clips the copy to the picture, packs it into a BMessage and calls
 * the add-on twice over one accessor, first to ask and then to work. Failures leave through
 * Stopped, which keeps what the outcome has gathered so far. The working call touches state of the
 * whole process: the rand() seed and, unless the spec says Keep, descriptor 1.
 */
#include "EffectRun.h"

#include "BitmapAccessor.h"
#include "PictureFiles.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <app/MessageQueue.h>
#include <interface/GraphicsDefs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kThreadsKey = "nubrel/threads";

// Points standard output at another descriptor for its lifetime.
class StdoutDiversion {
public:
    explicit StdoutDiversion(RunStdout to)
    {
        // fSaved stays -1 here, so the destructor has nothing to put back.
        if (to == RunStdout::Keep)
            return;
        // Text still in stdio's buffer was meant for the old target; unflushed, it would come out
        // at the new one.
        std::fflush(stdout);
        fSaved = ::dup(STDOUT_FILENO);
        // Standard error is duplicated so that the close below ends only the duplicate and leaves
        // descriptor 2 open.
        int target = to == RunStdout::ToStderr ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (target >= 0) {
            ::dup2(target, STDOUT_FILENO);
            ::close(target);
        }
    }
    ~StdoutDiversion()
    {
        if (fSaved < 0)
            return;
        // Flushed before the descriptor is restored, so that buffered diagnostics still go to the
        // diverted target and not into the real output.
        std::fflush(stdout);
        ::dup2(fSaved, STDOUT_FILENO);
        ::close(fSaved);
    }
    // A copy would restore and close the same fSaved twice.
    StdoutDiversion(const StdoutDiversion&) = delete;
    StdoutDiversion& operator=(const StdoutDiversion&) = delete;

private:
    int fSaved = -1;
};

// Takes the outcome by value and overwrites only the failure fields, so notes, settings and effect
// times gathered earlier survive. status goes to the outcome itself, exitCode only into the
// Failure.
RunOutcome Stopped(RunOutcome outcome, RunStage stage, status_t status, int exitCode, std::string message)
{
    outcome.state = RunState::Failed;
    outcome.failedAt = stage;
    outcome.status = status;
    outcome.failure = Fail(exitCode, std::move(message));
    return outcome;
}

void AddExtensionEntries(BMessage& extension, const RunSpec& spec, const std::optional<BRect>& selection,
                         BInvoker* progress, BMessageQueue* cancel)
{
    for (const RunSetting& setting : spec.settings) {
        if (!setting.send)
            continue;
        if (setting.type == B_BOOL_TYPE)
            extension.AddBool(setting.key.c_str(), setting.value != 0);
        else
            extension.AddInt32(setting.key.c_str(), setting.value);
    }
    if (spec.threads != 0)
        extension.AddInt32(kThreadsKey, spec.threads);
    if (selection)
        extension.AddRect("selection_rect", *selection);
    if (progress)
        extension.AddPointer("progress_invoker", progress);
    if (cancel)
        extension.AddPointer("cancel_queue", cancel);
    const rgb_color black = make_color(0, 0, 0, 255), white = make_color(255, 255, 255, 255);
    // AddData copies the bytes, so the message does not depend on these locals after the return.
    extension.AddData("foreground_color", B_RGB_COLOR_TYPE, &black, sizeof black);
    extension.AddData("background_color", B_RGB_COLOR_TYPE, &white, sizeof white);
}

std::string SelectionText(const Selection& s)
{
    return std::to_string(s.left) + "," + std::to_string(s.top) + "," + std::to_string(s.right) + "," +
           std::to_string(s.bottom);
}

}  // namespace

// The first match wins. The pointer leads into settings, so adding or removing entries may
// invalidate it.
const RunSetting* RunSpec::Find(const std::string& name) const
{
    for (const RunSetting& setting : settings)
        if (setting.name == name)
            return &setting;
    return nullptr;
}

RunSpec MakeRunSpec(const std::vector<ResolvedSetting>& resolved, uint32 seed, SendSettings send)
{
    RunSpec spec;
    spec.seed = seed;
    spec.threads = AvailableCpus();
    for (const ResolvedSetting& r : resolved) {
        RunSetting setting;
        setting.name = r.spec->name;
        setting.key = r.spec->key;
        setting.type = r.spec->type;
        setting.value = r.value;
        // Only the pointer is kept, so the source text must outlive the spec.
        setting.source = r.source;
        // With Given, a "stored" or "default" value is still listed in the spec but marked as not
        // sent.
        setting.send =
            send == SendSettings::All || std::string(r.source) == "option" || std::string(r.source) == "preset";
        setting.fitsPicture = r.spec->info && r.spec->info->fitsPicture;
        spec.settings.push_back(setting);
    }
    return spec;
}

// For a 640 x 480 picture, a value of 600 becomes 480 with one note; a second call finds 480 <=
// 480 and skips it.
std::vector<std::string> FitToPicture(RunSpec& spec, const Picture& picture)
{
    std::vector<std::string> notes;
    const int32 smallest = std::min(picture.Width(), picture.Height());
    for (RunSetting& setting : spec.settings) {
        if (!setting.fitsPicture || setting.type != B_INT32_TYPE || setting.value <= smallest)
            continue;
        notes.push_back(ParameterFor(setting.name) + " " + std::to_string(setting.value) + " reduced to " +
                        std::to_string(smallest) + " to fit the " + std::to_string(picture.Width()) + " x " +
                        std::to_string(picture.Height()) + " picture");
        setting.value = smallest;
        // A reduced value must be sent even if it came from the store or the defaults, or the
        // add-on would look up its own, larger one.
        setting.send = true;
    }
    return notes;
}

// On a 100 x 50 picture, -10,20,200,80 becomes 0,20,99,49. With a left edge of 120 the right edge
// still stops at 99, so left > right and nothing is left; equal edges are one pixel wide and pass.
std::optional<BRect> ClipSelection(const Selection& selection, const Picture& picture)
{
    Selection s = selection;
    s.left = std::max<int64_t>(s.left, 0);
    s.top = std::max<int64_t>(s.top, 0);
    s.right = std::min<int64_t>(s.right, picture.Width() - 1);
    s.bottom = std::min<int64_t>(s.bottom, picture.Height() - 1);
    if (s.left > s.right || s.top > s.bottom)
        return std::nullopt;
    return BRect(float(s.left), float(s.top), float(s.right), float(s.bottom));
}

RunOutcome RunEffect(const AddOn& addOn, Picture& picture, const RunSpec& spec, BInvoker* progress,
                     BMessageQueue* cancel)
{
    RunOutcome outcome;
    if (cancel && cancel->FindMessage(B_CANCEL)) {
        outcome.state = RunState::Cancelled;
        outcome.status = B_CANCELED;
        return outcome;
    }
    if (!picture.IsValid())
        return Stopped(std::move(outcome), RunStage::Picture, B_BAD_VALUE, EX_SOFTWARE,
                       "the " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                           " picture has no pixels to work on");
    RunSpec fitted = spec;
    outcome.notes = FitToPicture(fitted, picture);
    // Recorded before the steps below can fail, so their outcomes also show the fitted values.
    outcome.settings = fitted.settings;

    std::optional<BRect> selection;
    if (fitted.selection) {
        selection = ClipSelection(*fitted.selection, picture);
        // A selection that clips to nothing is an error; going on without one would run the effect
        // over the whole picture.
        if (!selection)
            return Stopped(std::move(outcome), RunStage::Selection, B_BAD_VALUE, EX_USAGE,
                           "the selection " + SelectionText(*fitted.selection) + " lies outside the " +
                               std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                               " picture");
    }
    BMessage extension;
    AddExtensionEntries(extension, fitted, selection, progress, cancel);

    std::unique_ptr<BitmapAccessor> accessor = addOn.MakeAccessor(picture.Bitmap(), nullptr);
    if (!accessor || !accessor->IsValid())
        return Stopped(std::move(outcome), RunStage::Accessor, B_ERROR, EX_UNAVAILABLE,
                       addOn.Path() + ": the add-on made no usable accessor");
    // Whatever status the add-on refuses with, the outcome reports B_NOT_ALLOWED.
    if (addOn.Manipulate(accessor.get(), nullptr, true) != B_OK)
        return Stopped(std::move(outcome), RunStage::PixelFormat, B_NOT_ALLOWED, EX_UNAVAILABLE,
                       addOn.Path() + ": the add-on does not take " + PixelKindName(picture.Kind()) +
                           " pictures (" + color_space_name(ColorSpaceFor(picture.Kind())) + ")");
    // Runs before the diversion, so anything the callback prints goes to the usual standard
    // output.
    if (fitted.onStart)
        fitted.onStart(fitted);

    outcome.effectStart = system_time();
    {
        StdoutDiversion diversion(fitted.stdoutTo);
        // Seeded after onStart and right before the call, so a callback that uses rand() cannot
        // shift the effect's sequence.
        std::srand(fitted.seed);
        outcome.status = addOn.Manipulate(accessor.get(), &extension, false);
    }
    outcome.effectEnd = system_time();
    accessor.reset();

    if (outcome.status == B_OK) {
        outcome.state = RunState::Done;
    } else if (outcome.status == B_CANCELED) {
        outcome.state = RunState::Cancelled;
    } else {
        // Copied first because outcome is moved from in the same call that needs its status twice.
        const status_t status = outcome.status;
        outcome = Stopped(std::move(outcome), RunStage::Effect, status, EX_SOFTWARE,
                          addOn.Path() + ": the effect failed: " + strstatus(status));
    }
    return outcome;
}
