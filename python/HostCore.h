#pragma once
// What the module takes from the host core: the add-on, found once per
// process beside the module (or through NUBREL_ADDON_PATH), its settings
// table, and one run of the effect on a picture.
//
// The run itself is the core's RunEffect; this adds what a Python host
// needs around it (the module-relative add-on, C stdout kept quiet).
//
// TheAddOn may be called from any thread; the others only by the holder of
// the run lock (PythonRun), since the add-on's state is process-wide.

#include "AddOn.h"
#include "PictureFiles.h"
#include "Result.h"
#include "Settings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class BInvoker;
class BMessageQueue;
class Picture;
enum class WorkEnd { Done, Cancelled };

struct LoadedAddOn {
    std::unique_ptr<AddOn> addOn;
    Settings settings;
};

// Loaded at the first call; a failure is kept and returned again.
Result<const LoadedAddOn*> TheAddOn();

// The value of each setting a run would use: given, else stored, else the
// add-on's default. A stored value outside the setting's range fails
// (EX_CONFIG). Opens the store, so only one thread at a time.
Result<std::vector<ResolvedSetting>> ResolveSettings(const LoadedAddOn& loaded,
                                                     const std::vector<std::pair<std::string, int32>>& given);

struct PictureRequest {
    std::vector<std::pair<std::string, int32>> given;  // settings given, checked
    uint32_t seed = 0;
    // left, top, right, bottom, inclusive; clipped to the picture by the run.
    std::optional<std::array<int64_t, 4>> select;
};

// How long the add-on's Manipulate took in the last run that called it, in
// seconds (0 before any): what the module adds is the rest of a call.
double LastEffectSeconds();

Result<WorkEnd> RunOnPicture(const LoadedAddOn& loaded, Picture& picture, const PictureRequest& request,
                             BInvoker* progress, BMessageQueue* cancel);

// What a run on a worker thread is handed by the waiting caller.
struct RunControls {
    BInvoker* progress = nullptr;             // null when there is no callback
    BMessageQueue* cancel = nullptr;          // always given
    const std::atomic<bool>* cancelled = nullptr;  // true once a cancel is posted
    // Called on the working thread after the effect and before anything is
    // written out: false when the caller cancelled meanwhile (a progress
    // callback that raised on a report the run had already passed).
    std::function<bool()> beforeCommit;
};

// The write options apply_file takes that do something for some formats
// only, and what it calls them ("quality").
constexpr WriteOption kFileWriteOptions[] = {WriteOption::Quality, WriteOption::Lossless, WriteOption::Compression,
                                             WriteOption::PngLevel};
const char* WriteOptionName(WriteOption option);

struct FileRequest {
    PictureRequest run;
    std::string src, dst;
    std::optional<PictureFormat> format;  // none: dst's name tells
    // Given, or not: an option given for a format it does nothing for is
    // refused, as by the command.
    std::optional<int> quality;             // JPEG, lossy WebP (1..100)
    bool lossless = false;                  // WebP
    std::optional<TiffCompression> compression;  // TIFF
    std::optional<int> pngLevel;            // PNG (0..9)
    int threads = 0;  // PNG compression threads; 0: the CPUs available
    uint64_t maxPixels = 268435456;
};

// Reads src, runs the effect and writes dst whole or not at all, as
// 'nubrel apply' does.
Result<WorkEnd> RunOnFile(const LoadedAddOn& loaded, const FileRequest& request, const RunControls& controls);
