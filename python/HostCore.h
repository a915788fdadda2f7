#pragma once
// What the module takes from the host core: the EffectHost, opened once per
// process (the add-on found with the module's own folders as the host's
// candidates), and one run of the effect on a picture or a file.
//
// Finding, the store, resolving and the run are the EffectHost's; this adds
// what a Python host needs around them (the folders relative to the module,
// C stdout kept quiet, the file request's checks). A cancelled run is a
// Failure::Cancelled.
//
// TheHost may be called from any thread; the others only by the holder of
// the run lock (PythonRun), since the add-on's state is process-wide.

#include "EffectHost.h"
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

// Opened at the first call, for the life of the process; a failure is kept
// and returned again.
Result<const EffectHost*> TheHost();

// The value of each setting a run would use: given, else the preset's, else stored, else the
// add-on's default. A stored value outside the setting's range fails
// (EX_CONFIG). Opens the store, so only one thread at a time.
Result<std::vector<ResolvedSetting>> ResolveSettings(const EffectHost& host,
                                                     const std::vector<std::pair<std::string, int32>>& given,
                                                     const std::vector<std::pair<std::string, int32>>& preset = {});

struct PictureRequest {
    std::vector<std::pair<std::string, int32>> given;  // settings given, checked
    std::vector<std::pair<std::string, int32>> preset;  // a preset's values: given ones win
    uint32_t seed = 0;
    // left, top, right, bottom, inclusive; clipped to the picture by the run.
    std::optional<std::array<int64_t, 4>> select;
    // The effect's threads; 0: the CPUs available.
    int threads = 0;
    // Where the run's notes go (a setting reduced to fit the picture), for
    // the caller to warn of; may be null.
    std::vector<std::string>* notes = nullptr;
};

// How long the add-on's Manipulate took in the last run that called it, in
// seconds (0 before any): what the module adds is the rest of a call.
double LastEffectSeconds();

Result<void> RunOnPicture(const EffectHost& host, Picture& picture, const PictureRequest& request,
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
                                             WriteOption::PngLevel, WriteOption::Effort};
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
    std::optional<int> effort;              // PNG and lossless WebP (0..9); not with pngLevel
    uint64_t maxPixels = 268435456;
    bool strip = false;       // leave the metadata out, but the colour profile
    bool autoOrient = false;  // turn the picture upright before the effect
};

// Reads src, runs the effect and writes dst whole or not at all, as
// 'nubrel apply' does.
Result<void> RunOnFile(const EffectHost& host, const FileRequest& request, const RunControls& controls);
