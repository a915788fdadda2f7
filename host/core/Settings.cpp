/*
 * Turns the add-on's extension message into a list of setting specs, each joined by name to a row
 * of the host's table, and works out the value a run uses for each. FromMessage builds the specs;
 * Parse and Check vet single values against them, and CheckGiven vets a host's pairs. Resolve then
 * layers the default, stored, preset and given values, and CheckStored looks at its result. The
 * table in use is one global span without a lock, so it must not be swapped while specs that point
 * into it are in use.
 */
#include "Settings.h"

#include "AddOn.h"
#include "PrefsStore.h"
#include "WholeNumber.h"

#include <app/Message.h>


namespace {

constexpr SettingInfo kBuiltInTable[] = {
    {"depth", 0, 255, "height of the woven relief", "_Depth", "Height of the woven relief", 50, false, 30},
    {"noise", 0, 255, "strength of the grey grain", "No_ise", "Strength of the grey grain", 50, false, -1},
    {"max_shift", 0, 1000, "how far rows and columns may wander, in pixels", "Maximum _shift",
     "How far rows and columns may wander, in pixels", 5, true, 2},
    {"repeats", 0, 100, "rounds of row and column wandering", "Re_peats", "Rounds of row and column wandering", 5,
     false, -1},
};

// A span owns no rows: whatever table is put here must outlive its use, including the info
// pointers that specs keep into it.
std::span<const SettingInfo> gTable = kBuiltInTable;

// The spec for one entry of the extension message; none for an entry that
// is not a setting (no slash, or a type a setting cannot have).
std::optional<SettingSpec> SpecFor(const BMessage& extension, const char* key, type_code type)
{
    const std::string full(key);
    const size_t slash = full.find('/');
    // The name is what follows the first slash: "effect/depth" gives "depth". Entries of other
    // types are skipped, not reported as errors.
    if (slash == std::string::npos || (type != B_INT32_TYPE && type != B_BOOL_TYPE))
        return std::nullopt;
    SettingSpec spec;
    spec.key = full;
    spec.name = full.substr(slash + 1);
    spec.type = type;
    spec.option = OptionFor(spec.name);
    spec.info = FindSettingInfo(spec.name);
    // An int32 setting without a table row keeps the full int32 range from SettingSpec's
    // initialisers, so it is still usable, just not limited by the host.
    if (type == B_INT32_TYPE) {
        extension.FindInt32(key, 0, &spec.defaultValue);
        if (spec.info) {
            spec.min = spec.info->min;
            spec.max = spec.info->max;
        }
    } else {
        bool b = false;
        extension.FindBool(key, 0, &b);
        spec.defaultValue = b;
        // A bool is held as 0 or 1 and its range is fixed here, whatever a table row says.
        spec.min = 0;
        spec.max = 1;
    }
    return spec;
}

}  // namespace

std::span<const SettingInfo> SettingTable()
{
    return gTable;
}

const SettingInfo* FindSettingInfo(const std::string& name)
{
    for (const SettingInfo& info : gTable)
        if (name == info.name)
            return &info;
    return nullptr;
}

ScopedSettingTable::ScopedSettingTable(std::span<const SettingInfo> table) : fSaved(gTable)
{
    // The member initialiser has already saved the previous table, so nested scopes restore
    // properly as long as they end in reverse order.
    gTable = table;
}

ScopedSettingTable::~ScopedSettingTable()
{
    gTable = fSaved;
}

std::string OptionFor(const std::string& name)
{
    return "--" + ParameterFor(name);
}

std::string ParameterFor(const std::string& name)
{
    std::string parameter;
    for (char c : name)
        parameter += c == '_' ? '-' : c;
    return parameter;
}

std::string PlainLabel(const SettingInfo& info)
{
    std::string label;
    for (const char* c = info.label; *c; ++c)
        if (*c != '_')
            label += *c;
    return label;
}

std::string SettingsExample()
{
    std::string example;
    // Rows with a negative example are left out, so the built-in table gives "depth=30
    // max_shift=2".
    for (const SettingInfo& info : gTable)
        if (info.example >= 0)
            example += (example.empty() ? "" : " ") + std::string(info.name) + "=" + std::to_string(info.example);
    return example;
}

Result<Settings> Settings::FromAddOn(const AddOn& addOn)
{
    BMessage extension;
    BMessage capability;
    addOn.GetConfigMessage(&extension, &capability);
    return FromMessage(extension, addOn.Path());
}

Result<Settings> Settings::FromMessage(const BMessage& extension, const std::string& origin)
{
    Settings settings;
    // GetInfo walks the message's entry names by index and fails past the last one, which ends the
    // loop.
    for (int32 i = 0;; ++i) {
        const char* key = nullptr;
        type_code type = 0;
        if (extension.GetInfo(B_ANY_TYPE, i, &key, &type) != B_OK)
            break;
        std::optional<SettingSpec> spec = SpecFor(extension, key, type);
        if (!spec)
            continue;
        // The set name comes from the first entry accepted as a setting; the prefixes of later
        // keys are not compared with it.
        if (settings.fSetName.empty())
            settings.fSetName = spec->key.substr(0, spec->key.find('/'));
        settings.fSpecs.push_back(std::move(*spec));
    }
    if (settings.fSpecs.empty())
        return Fail(EX_UNAVAILABLE, origin + ": the add-on offers no settings in its GetConfigMessage");
    return settings;
}

const SettingSpec* Settings::ByName(const std::string& name) const
{
    // Three spellings match: "max_shift", "max-shift" and "--max-shift".
    for (const SettingSpec& spec : fSpecs)
        if (spec.name == name || spec.option == "--" + name || spec.option == name)
            return &spec;
    return nullptr;
}

Result<int32> Settings::Check(const SettingSpec& spec, long long value, const std::string& label)
{
    // Compared as long long before narrowing: 4294967297 would become 1 as an int32 and pass a
    // range of 0 to 255.
    if (value < spec.min || value > spec.max)
        return Fail(EX_USAGE, label + " must be between " + std::to_string(spec.min) + " and " +
                                  std::to_string(spec.max) + ", not " + std::to_string(value));
    return int32(value);
}

Result<int32> Settings::Parse(const SettingSpec& spec, const std::string& text, const std::string& label)
{
    if (spec.type == B_BOOL_TYPE) {
        if (text == "true" || text == "1" || text == "yes" || text == "on")
            return 1;
        if (text == "false" || text == "0" || text == "no" || text == "off")
            return 0;
        return Fail(EX_USAGE, label + " must be true or false, not \"" + text + "\"");
    }
    const WholeNumber number = ParseWholeNumber(text);
    if (number.state == WholeNumber::Malformed)
        return Fail(EX_USAGE, label + " must be a whole number between " + std::to_string(spec.min) + " and " +
                                  std::to_string(spec.max) + ", not \"" + text + "\"");
    // Well formed, yet without a usable number, so the message quotes the text itself instead of a
    // value.
    if (!number.ok())
        return Fail(EX_USAGE, label + " must be between " + std::to_string(spec.min) + " and " +
                                  std::to_string(spec.max) + ", not " + text);
    return Check(spec, number.value, label);
}

Result<std::vector<std::pair<std::string, int32>>> Settings::CheckGiven(
    const std::vector<std::pair<std::string, long long>>& given, const std::string& addOnPath) const
{
    std::vector<std::pair<std::string, int32>> checked;
    for (const auto& [name, value] : given) {
        const SettingSpec* spec = ByName(name);
        if (!spec)
            return Fail(EX_UNAVAILABLE, addOnPath + ": the add-on has no setting \"" + name + "\"");
        Result<int32> inRange = Check(*spec, value, spec->option);
        if (!inRange)
            return inRange.failure();
        // Stored under the spec's own name, since Resolve compares names exactly: a pair given as
        // "max-shift" comes back as "max_shift". The first bad pair ends the check and no partial
        // list is returned.
        checked.emplace_back(spec->name, *inRange);
    }
    return checked;
}

Result<void> Settings::CheckStored(const std::vector<ResolvedSetting>& resolved)
{
    for (const ResolvedSetting& r : resolved) {
        // Only values that took effect from the store are checked: a stored depth of 300 passes
        // when an option or preset overrides it. The source is made a string to compare its text,
        // not pointers.
        if (r.spec->type != B_INT32_TYPE || std::string(r.source) != "stored")
            continue;
        if (r.value < r.spec->min || r.value > r.spec->max)
            return Fail(EX_CONFIG, "stored setting " + r.spec->name + " = " + std::to_string(r.value) +
                                       " is outside " + std::to_string(r.spec->min) + ".." +
                                       std::to_string(r.spec->max) +
                                       "; change it with 'nubrel prefs set' or 'nubrel prefs reset'");
    }
    return Ok();
}

std::vector<ResolvedSetting> Settings::Resolve(const std::vector<std::pair<std::string, int32>>& given,
                                               PrefsStore* store,
                                               const std::vector<std::pair<std::string, int32>>& preset) const
{
    std::vector<ResolvedSetting> out;
    for (const SettingSpec& spec : fSpecs) {
        ResolvedSetting r;
        // Points into fSpecs, so the results are valid only while this Settings keeps its specs.
        r.spec = &spec;
        r.value = spec.defaultValue;
        if (store) {
            if (spec.type == B_BOOL_TYPE) {
                // Only the first byte counts, any nonzero value meaning true; an empty stored
                // value still counts as stored, as false.
                if (auto v = store->Get(spec.name))
                    r.stored = v->bytes.empty() ? 0 : int32(v->bytes[0] != 0);
            } else {
                r.stored = store->GetInt32(spec.name);
            }
        }
        if (r.stored) {
            r.value = *r.stored;
            r.source = "stored";
        }
        // Later layers overwrite earlier ones: default 50, stored 80, preset 20 and given 30
        // resolve to 30 from "option", while r.stored still holds 80. If a name occurs twice in
        // one list, the last pair wins. Names without a spec are ignored and ranges are not
        // checked here.
        for (const auto& [name, value] : preset)
            if (name == spec.name) {
                r.value = value;
                r.source = "preset";
            }
        for (const auto& [name, value] : given)
            if (name == spec.name) {
                r.value = value;
                r.source = "option";
            }
        out.push_back(r);
    }
    return out;
}
