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
#include <string>
#include <vector>

class AddOn;
class PrefsStore;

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

    // store may be null (nothing stored). given holds (name, value) pairs.
    std::vector<ResolvedSetting> Resolve(const std::vector<std::pair<std::string, int32>>& given,
                                         PrefsStore* store) const;

private:
    std::vector<SettingSpec> fSpecs;
    std::string fSetName;
};
