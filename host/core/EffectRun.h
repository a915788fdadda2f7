#pragma once
// EffectRun: one run of the effect add-on over a picture, the same for every
// host (the command, the window, the GIMP plug-in, the Python module). This
// is the only code that builds the extension message Manipulate reads.
//
// A host turns what its user gave into a RunSpec with MakeRunSpec (from the
// settings Settings::Resolve reports), may call FitToPicture to hear at once
// what the picture changes, and then calls RunEffect, which in this order:
//   1. returns Cancelled, without calling the add-on, when the cancel queue
//      already holds a B_CANCEL message, and Failed (Picture) for a picture
//      without pixels (IsValid false);
//   2. fits the run spec to the picture (FitToPicture on a copy; a spec already
//      fitted stays as it is and adds no note);
//   3. clips the selection to the picture; nothing left: Failed (Selection);
//   4. builds the extension message: each sent setting in spec order (int32,
//      or bool for B_BOOL_TYPE), "nubrel/threads" (int32) when threads is
//      not 0, "selection_rect" (inclusive edges) when there is a selection,
//      "progress_invoker" and "cancel_queue" when given (not null), then
//      "foreground_color" black and "background_color" white;
//   5. asks the add-on for an accessor over the picture's bitmap; none, or
//      an invalid one: Failed (Accessor);
//   6. makes the check-only call; refused: Failed (PixelFormat);
//   7. calls spec.onStart with the fitted spec, when set;
//   8. srand(spec.seed), then Manipulate over the whole picture, with
//      standard output sent where spec.stdoutTo says for that call.
// The pixels change in place; on Cancelled or Failed they may be half done.
//
// Ownership: RunEffect borrows everything it is given; progress and cancel
// may be null and must outlive the call. The accessor is gone on return.
//
// Threads: runs on the calling thread. The add-on keeps process-wide state,
// so runs must not overlap in one process (one thread at a time).

#include "AddOn.h"
#include "Picture.h"
#include "Result.h"
#include "Settings.h"

#include <kernel/OS.h>
#include <support/SupportDefs.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class BInvoker;
class BMessageQueue;

// A rectangle of the picture, inclusive pixel edges, as the user gave it
// (it may reach outside the picture; a run clips it).
struct Selection {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// One setting as a run uses it.
struct RunSetting {
    std::string name;                // the setting's name
    std::string key;                 // "<set>/<name>": the extension message's key
    type_code type = B_INT32_TYPE;   // B_INT32_TYPE or B_BOOL_TYPE
    int32 value = 0;
    const char* source = "option";   // "option", "preset", "stored" or "default"
    // Whether the extension message carries it. A setting not sent takes
    // the value the add-on finds itself (its store, else its default),
    // which is the value Settings::Resolve reported.
    bool send = true;
    // The value counts rows and columns that wrap round the picture
    // (SettingInfo::fitsPicture): FitToPicture bounds it by the picture.
    bool fitsPicture = false;
};

// Where standard output goes while Manipulate runs (the add-on may print
// diagnostic lines there, which must not reach image bytes on it).
enum class RunStdout { Keep, ToStderr, Discard };

struct RunSpec {
    std::vector<RunSetting> settings;
    uint32 seed = 0;                   // srand's argument just before the run
    std::optional<Selection> selection;  // none: the whole picture
    // The most threads the add-on may use ("nubrel/threads"); the bytes are
    // the same for any count. 0: the key is not sent and the add-on uses the
    // calling thread only. MakeRunSpec sets the CPUs this process may use.
    int32 threads = 0;
    RunStdout stdoutTo = RunStdout::Keep;
    // Called once the add-on has accepted the picture, just before the
    // effect starts, with the run spec as fitted to the picture.
    std::function<void(const RunSpec& fitted)> onStart;

    // The setting of that name; null when absent.
    const RunSetting* Find(const std::string& name) const;
};

enum class RunState { Done, Cancelled, Failed };
// Where a failed run stopped.
enum class RunStage { None, Selection, Accessor, PixelFormat, Effect, Picture };

struct RunOutcome {
    RunState state = RunState::Failed;
    RunStage failedAt = RunStage::None;
    // Manipulate's status; before it is called: B_CANCELED (step 1),
    // B_BAD_VALUE (Selection, Picture), B_ERROR (Accessor), B_NOT_ALLOWED
    // (PixelFormat).
    status_t status = B_ERROR;
    // When Failed: the exit status (EX_USAGE, EX_UNAVAILABLE or EX_SOFTWARE)
    // and one message naming the add-on file, the selection or the picture.
    Failure failure;
    // What fitting the run spec changed, one line each without a file name
    // ("<parameter> 9 reduced to 4 to fit the 4 x 6 picture").
    std::vector<std::string> notes;
    // The settings as the run used them (after fitting).
    std::vector<RunSetting> settings;
    // When Manipulate was called and returned (0 when it was not called).
    bigtime_t effectStart = 0;
    bigtime_t effectEnd = 0;

    bool Done() const { return state == RunState::Done; }
};

// Which resolved settings MakeRunSpec marks as sent.
enum class SendSettings {
    Given,  // only those given as options or by a preset: the add-on applies its store and
            // its defaults to the rest (the command's way)
    All,    // every setting: the host holds every value (the window's way)
};

// The RunSpec for settings resolved by Settings::Resolve, in table order,
// with threads set to AvailableCpus().
RunSpec MakeRunSpec(const std::vector<ResolvedSetting>& resolved, uint32 seed,
                    SendSettings send = SendSettings::Given);

// Fits the run spec to the picture: the rows and columns wrap around it, so a
// value of a fitsPicture setting beyond its smaller side is reduced to that
// side and sent. Returns a note for each change; a fitted spec gives none.
std::vector<std::string> FitToPicture(RunSpec& spec, const Picture& picture);

// The selection clipped to the picture; empty when nothing of it is left.
std::optional<BRect> ClipSelection(const Selection& selection, const Picture& picture);

RunOutcome RunEffect(const AddOn& addOn, Picture& picture, const RunSpec& spec, BInvoker* progress,
                     BMessageQueue* cancel);
