#pragma once
// The apply command: options as the command line gives them, and the run of
// one picture (RunApplyOne) or of several into a folder (through a
// BatchRunner, one worker process per picture).
//
// A run opens the add-on (EffectHost), reads the picture, runs the effect
// sending only what the user gave (so stored settings and the add-on's
// defaults apply to the rest), and writes the result through a
// PictureOutput. Runs must not overlap in one process: the add-on keeps
// process-wide state. Called on the main thread.

#include "ArgParser.h"
#include "DecodeLimits.h"
#include "EffectHost.h"
#include "EffectRun.h"
#include "PictureFiles.h"
#include "Presets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ApplyOptions {
    std::vector<std::string> paths;  // IN OUT, or the inputs with outDir or suffix
    std::string outDir;
    std::optional<std::string> suffix;  // several inputs, each output named stem+suffix
    bool overwrite = false;             // outputs may replace inputs and write-protected files
    bool noClobber = false;             // an existing output is kept (and the picture skipped)
    int jobs = 1;
    std::vector<std::pair<std::string, long long>> settings;  // (store key, value) given
    std::optional<uint32_t> seed;
    std::string preset;  // --preset NAME; empty: none
    std::optional<Selection> select;
    std::optional<PictureFormat> format;  // --format; else by OUT's name
    int quality = 90;
    bool qualityGiven = false;  // --quality was given
    bool lossless = false;  // WebP
    std::optional<int> effort;  // PNG and lossless WebP
    TiffCompression tiffCompression = TiffCompression::Lzw;
    int pngLevel = 1;
    bool strip = false;       // drop the metadata but the colour profile
    bool autoOrient = false;  // turn the picture upright before the effect
    // The options given that change only some formats (--quality), which a
    // run refuses when no output is in one of those formats.
    std::vector<std::string> formatOptions;
    int threads = 0;     // effect and PNG threads; 0: the CPUs this process may use
    DecodeLimits limits;
    bool quiet = false;
    bool verbose = false;
    bool debug = false;    // show the add-on's own diagnostic lines
    bool stdoutClosed = false;  // standard output was closed at start (held on /dev/null)
    std::string addon;
    bool progress = true;  // draw the progress line when stderr is a terminal
    bool storeNotice = true;  // say when the settings store cannot be used
};

// Returns the process's exit status; may end the process by a signal.
int RunApply(ApplyOptions options);

// Several pictures into options.outDir, each in a worker process of its own.
int RunBatch(ApplyOptions options);

// One picture. Prints its own messages.
int RunApplyOne(const ApplyOptions& options, const std::string& in, const std::string& out);

// Refuses (EX_USAGE) an option of options.formatOptions that changes
// nothing for any of the outputs' formats ("--quality does nothing for PNG
// output").
Result<void> CheckFormatOptions(const ApplyOptions& options, const std::vector<PictureFormat>& outputs);

// The settings' options given on the command line, one per row of the
// settings table that has its option: (setting name, value).
std::vector<std::pair<std::string, long long>> SettingsGiven(const ParsedArgs& args);

// "using stored settings: depth 30, noise 55 — nubrel prefs show" when any
// setting of the run comes from the store; empty otherwise.
std::string StoredSettingsLine(const ResolvedRun& resolved);

// "using preset \"mine\": depth 41, seed 9 (given: noise 50)": what came
// from the preset and what the options given put in its place.
std::string PresetLine(const Preset& preset, const ResolvedRun& resolved, std::optional<uint32_t> seedGiven);

// Parses "L,T,R,B"; empty on a malformed text.
std::optional<Selection> ParseSelection(const std::string& text);
