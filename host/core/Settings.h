#pragma once
// Settings: what the add-on can be told, learnt from its GetConfigMessage
// (each "<effect>/<setting>" entry of the extension message, with its type
// and current default), together with the host's sane range for each, and
// the way a run resolves a value: the value given on the command line, else
// the one in the preferences store, else the add-on's default.
//
// Plain values; one thread at a time.

#include "Result.h"

#include <support/SupportDefs.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class AddOn;
class PrefsStore;

// The host's table of the effect's settings: the sane range of each (beyond
// it a run takes for ever or is pointless) and what its option does. The
// command-line options, the checks of 'prefs set' and of stored values, and
// 'info' are all built from it.
struct SettingRange {
    const char* name;  // "max_shift"
    int32 min;
    int32 max;
    const char* help;  // "largest row and column shift in pixels"
};
std::span<const SettingRange> SettingRanges();

// The option that sets a setting: "--max-shift" for "max_shift".
std::string OptionFor(const std::string& name);

struct SettingSpec {
    std::string name;     // "max_shift": the store's key
    std::string key;      // "nubrel/max_shift": the extension message's key
    std::string option;   // "--max-shift"
    type_code type = 0;   // B_INT32_TYPE or B_BOOL_TYPE
    int32 defaultValue = 0;
    int32 min = INT32_MIN;
    int32 max = INT32_MAX;
};

struct ResolvedSetting {
    const SettingSpec* spec = nullptr;
    int32 value = 0;
    std::optional<int32> stored;
    const char* source = "default";  // "option", "stored" or "default"
};

class Settings {
public:
    static Result<Settings> FromAddOn(const AddOn& addOn);

    const std::vector<SettingSpec>& Specs() const { return fSpecs; }
    // The preferences set name: the part of the keys before the slash.
    const std::string& SetName() const { return fSetName; }
    const SettingSpec* ByName(const std::string& name) const;

    // Checks a value against the setting's range; the failure names the option.
    static Result<int32> Check(const SettingSpec& spec, long long value, const std::string& label);
    // Parses "12", "true", "false" into the setting's type.
    static Result<int32> Parse(const SettingSpec& spec, const std::string& text, const std::string& label);

    // Checks (name, value) pairs as a host was given them: each name must
    // be a setting (else EX_UNAVAILABLE, naming addOnPath) and each value
    // within its range (else EX_USAGE, naming the option). Returns the pairs
    // under the settings' names.
    Result<std::vector<std::pair<std::string, int32>>> CheckGiven(
        const std::vector<std::pair<std::string, long long>>& given, const std::string& addOnPath) const;

    // store may be null (nothing stored). given holds (name, value) pairs.
    std::vector<ResolvedSetting> Resolve(const std::vector<std::pair<std::string, int32>>& given,
                                         PrefsStore* store) const;
    // A stored int32 value outside its range is refused (EX_CONFIG), with a
    // message that says how to mend the store.
    static Result<void> CheckStored(const std::vector<ResolvedSetting>& resolved);

private:
    std::vector<SettingSpec> fSpecs;
    std::string fSetName;
};
