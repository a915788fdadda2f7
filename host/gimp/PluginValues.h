#pragma once
// PluginValues: what one run of the plug-in is told: the effect's four
// settings, the seed, and whether the dialog draws a new seed for every run.
// GIMP keeps it between runs as the plug-in's data (gimp_set_data copies its
// bytes), so it is a plain record of fixed layout.
//
// The ranges are the command line's: a value outside them is refused with a
// message naming the parameter, never clamped.
//
// Plain values and free functions; any thread.

#include "Result.h"

#include <support/SupportDefs.h>

#include <string>
#include <utility>
#include <vector>

class PrefsStore;
class Settings;
struct SettingSpec;

struct PluginValues {
    int32 depth = 20;
    int32 noise = 10;
    int32 maxShift = 1;
    int32 repeats = 2;
    uint32 seed = 0;
    int32 randomize = 0;  // int32, not bool: the record's bytes are stored as they are
};

// One procedure parameter per setting, in parameter order.
struct PluginSetting {
    const char* param;    // the procedure's parameter name: "max-shift"
    const char* name;     // the setting's name: "max_shift"
    const char* label;    // the dialog's label: "Maximum _shift:"
    const char* blurb;    // what it does
    int32 sliderMax;      // the add-on panel's slider ends at 0 and here; typing goes further
    int32 PluginValues::*member;
};
extern const PluginSetting kPluginSettings[4];

// The setting behind a parameter, or null when the add-on offers none.
const SettingSpec* SpecFor(const Settings& settings, const PluginSetting& setting);

// The values a first run starts from: the stored settings where they are
// stored and within range, else the add-on's defaults. store may be null.
PluginValues InitialValues(const Settings& settings, PrefsStore* store);

// Fails on the first value outside its setting's range, naming the
// parameter: "depth must be between 0 and 255, not 9999".
Result<void> CheckValues(const Settings& settings, const PluginValues& values);

// (setting name, value) pairs, as a run is given them.
std::vector<std::pair<std::string, int32>> GivenSettings(const PluginValues& values);
