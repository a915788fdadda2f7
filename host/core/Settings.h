#pragma once
// Settings: what the add-on can be told, learnt from its GetConfigMessage
// (each "<effect>/<setting>" entry of the extension message, with its type
// and current default), joined with the host's table of settings, and the
// way a run resolves a value: the value given, else the one in the
// preferences store, else the add-on's default.
//
// The table (SettingTable) is the one place a host learns a setting's name,
// range, words and slider: the command's options, help, manual page and
// completion, 'prefs set', 'nubrel panel', the window's tips, the GIMP
// procedure's parameters and dialog and the Python keywords are all made
// from its rows, so a setting the add-on adds needs one more row and nothing
// else. A test may put a table of its own in place (ScopedSettingTable).
//
// Plain values; one thread at a time. The table is read-only while any host
// runs; only a test swaps it, before it builds anything from it.

#include "Result.h"

#include <support/SupportDefs.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class AddOn;
class BMessage;
class PrefsStore;

// One row of the host's table: a setting of the add-on and what every host
// says and checks about it.
struct SettingInfo {
    const char* name;  // the add-on's name: the store's key, the extension key after the slash
    // The sane range (beyond it a run takes for ever or is pointless): the
    // command's option, 'prefs set', stored values and every host check it.
    int32 min;
    int32 max;
    const char* help;   // the option's help, in lower case: "height of the woven relief"
    const char* label;  // the panels' label, '_' before its mnemonic: "_Depth"
    const char* tip;    // a control's tip, a parameter's blurb: "Height of the woven relief"
    // The add-on panel's slider runs from 0 to here (typing goes further);
    // 0 when the panel has no slider for it.
    int32 sliderTop;
    // The value counts rows and columns that wrap round the picture: one
    // over the picture's smaller side is reduced to that side (FitToPicture).
    bool fitsPicture;
    // The value the examples of 'prefs set' use; -1: not in the examples.
    int32 example;
};

// The table in use: the built-in one, or a test's (ScopedSettingTable).
std::span<const SettingInfo> SettingTable();
// The row of that name ("depth"), or null.
const SettingInfo* FindSettingInfo(const std::string& name);

// Puts a table in place of the built-in one for its lifetime (tests).
class ScopedSettingTable {
public:
    explicit ScopedSettingTable(std::span<const SettingInfo> table);
    ~ScopedSettingTable();
    ScopedSettingTable(const ScopedSettingTable&) = delete;
    ScopedSettingTable& operator=(const ScopedSettingTable&) = delete;

private:
    std::span<const SettingInfo> fSaved;
};

// The option that sets a setting: "--noise" for "noise", '_' becoming '-'.
std::string OptionFor(const std::string& name);
// The option's name without its dashes, as GIMP's parameters and notes
// spell it: "noise".
std::string ParameterFor(const std::string& name);
// The label without its mnemonic mark: "Depth" for "_Depth".
std::string PlainLabel(const SettingInfo& info);
// The table's example assignments, "name=value" joined by spaces.
std::string SettingsExample();

struct SettingSpec {
    std::string name;     // the store's key
    std::string key;      // "<set>/<name>": the extension message's key
    std::string option;   // OptionFor(name)
    type_code type = 0;   // B_INT32_TYPE or B_BOOL_TYPE
    int32 defaultValue = 0;
    int32 min = INT32_MIN;
    int32 max = INT32_MAX;
    // The table's row; null for a setting the table does not know (it has
    // no range, option, label or tip then).
    const SettingInfo* info = nullptr;
};

struct ResolvedSetting {
    const SettingSpec* spec = nullptr;
    int32 value = 0;
    std::optional<int32> stored;
    const char* source = "default";  // "option", "preset", "stored" or "default"
};

class Settings {
public:
    static Result<Settings> FromAddOn(const AddOn& addOn);
    // From an extension message as GetConfigMessage fills it; origin names
    // the add-on in the failure when it holds no settings.
    static Result<Settings> FromMessage(const BMessage& extension, const std::string& origin);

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

    // store may be null (nothing stored). given and preset hold (name,
    // value) pairs: given wins over preset, which wins over the store.
    std::vector<ResolvedSetting> Resolve(const std::vector<std::pair<std::string, int32>>& given,
                                         PrefsStore* store,
                                         const std::vector<std::pair<std::string, int32>>& preset = {}) const;
    // A stored int32 value outside its range is refused (EX_CONFIG), with a
    // message that says how to mend the store.
    static Result<void> CheckStored(const std::vector<ResolvedSetting>& resolved);

private:
    std::vector<SettingSpec> fSpecs;
    std::string fSetName;
};
