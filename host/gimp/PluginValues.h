#pragma once
// PluginValues: what one run of the plug-in is told: a value for each row of
// the settings table, the seed, and whether the dialog draws a new seed for
// every run. GIMP keeps it between runs as the plug-in's data (Stored,
// FromStored): a copy from a plug-in with other settings does not fit and is
// not used.
//
// The procedure's parameters (run-mode, image, drawable, one per setting,
// seed) are made from the same table (ProcedureParameters), and so are the
// dialog's words. The ranges are the command line's: a value outside them is
// refused with a message naming the parameter, never clamped. A copy GIMP
// kept that no longer fits or holds values out of range is not used.
//
// Plain values and free functions; any thread.

#include "Result.h"

#include <support/SupportDefs.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PrefsStore;
class Settings;

struct PluginValues {
    std::vector<int32> settings;  // by row of SettingTable()
    uint32 seed = 0;
    int32 randomize = 0;  // int32, not bool: GIMP's seed widget writes a gboolean here

    // The value of the setting of that name; null when the table has none.
    int32* Value(const std::string& name);
    // The same settings and seed (randomize aside).
    bool SameRun(const PluginValues& other) const { return settings == other.settings && seed == other.seed; }

    // The bytes GIMP keeps: the count of settings, each value, the seed and
    // randomize, as int32s.
    std::vector<int32> Stored() const;
    // Values kept by Stored, when they fit the table in use.
    static std::optional<PluginValues> FromStored(const void* bytes, size_t size);

    // The text GIMP keeps across its sessions: "name=value" for each
    // setting, then "seed=" and "randomize=", space separated.
    std::string Text() const;
    // Values from Text: every setting of the table and the seed must be
    // there, each a whole number (a setting the table no longer has is
    // passed over); otherwise nothing, and the caller starts afresh.
    static std::optional<PluginValues> FromText(const std::string& text);
};

// The values a first run starts from: the stored settings where they are
// stored and within range, else the add-on's defaults (0 for a setting the
// add-on does not offer). store may be null.
PluginValues InitialValues(const Settings& settings, PrefsStore* store);

// Fails on the first value outside its setting's range, naming the
// parameter: "depth must be between 0 and 255, not 9999"; EX_UNAVAILABLE for
// a row the add-on does not offer.
Result<void> CheckValues(const Settings& settings, const PluginValues& values);

// (setting name, value) pairs, as a run is given them.
std::vector<std::pair<std::string, int32>> GivenSettings(const PluginValues& values);

// One parameter of the procedure, as GIMP lists it.
struct ProcedureParameter {
    enum class Kind { Int32, Image, Drawable, String };
    Kind kind = Kind::Int32;
    std::string name;   // "run-mode", a setting's ParameterFor(name), "seed", "preset"
    std::string blurb;  // a setting's: its tip, with its range and default when settings are known
};
// run-mode, image, drawable, one per row of the table, seed, preset.
// settings may be null (the add-on was not found): the blurbs then leave out
// the ranges.
std::vector<ProcedureParameter> ProcedureParameters(const Settings* settings);
// Where the seed is among them.
size_t SeedParameter();
// Where the preset's name is: the last one.
size_t PresetParameter();

// A script's preset (an empty name: none): its values take the place of
// the settings given, its seed (when it keeps one) of the seed. An unknown
// name fails as Presets::Find does, and values stay as they were.
Result<void> ApplyPreset(PluginValues& values, const std::string& name);
// Refusal of a non-interactive call with another count of parameters:
// "plug-in-nubrel takes 8 parameters (run-mode, image, ..., seed), not 5".
std::string ParameterCountMessage(int given);

// The dialog's help on the settings: "Depth: height of the woven relief. ...".
std::string SettingsHelp();
