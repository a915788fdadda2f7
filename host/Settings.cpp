/*
 * Builds the list of settings an add-on offers and works out the value each one has for a run.
 * FromAddOn fills fSpecs once, and the other methods read those specs or are handed one. Parse
 * turns text into a number and ends in Check for whole numbers. Resolve does no range check of its
 * own, so values pass through Check or Parse before they are given to it.
 */
#include "Settings.h"

#include "AddOn.h"
#include "PrefsStore.h"

#include <app/Message.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Both ends are included. A setting whose name is not in the table keeps the full int32 range from
// SettingSpec.
struct Range {
    const char* name;
    int32 min;
    int32 max;
};

// The host's sane limits: beyond them a run takes for ever or is pointless.
constexpr Range kRanges[] = {
    {"depth", 0, 255},
    {"noise", 0, 255},
    {"max_shift", 0, 1000},
    {"repeats", 0, 100},
};

}  // namespace

Result<Settings> Settings::FromAddOn(const AddOn& addOn)
{
    BMessage extension;
    BMessage capability;
    addOn.GetConfigMessage(&extension, &capability);
    Settings settings;
    for (int32 i = 0;; ++i) {
        const char* key = nullptr;
        type_code type = 0;
        // The index walks the message's entries until GetInfo finds no more, which is the loop's
        // only way out.
        if (extension.GetInfo(B_ANY_TYPE, i, &key, &type) != B_OK)
            break;
        std::string full(key);
        size_t slash = full.find('/');
        // Entries without a slash or of another type are passed over, not treated as errors.
        if (slash == std::string::npos || (type != B_INT32_TYPE && type != B_BOOL_TYPE))
            continue;
        SettingSpec spec;
        spec.key = full;
        spec.name = full.substr(slash + 1);
        spec.type = type;
        spec.option = "--";
        // The setting "max_shift" becomes the option "--max-shift".
        for (char c : spec.name)
            spec.option += c == '_' ? '-' : c;
        if (type == B_INT32_TYPE) {
            extension.FindInt32(key, 0, &spec.defaultValue);
            for (const Range& r : kRanges)
                if (spec.name == r.name) {
                    spec.min = r.min;
                    spec.max = r.max;
                }
        } else {
            bool b = false;
            extension.FindBool(key, 0, &b);
            spec.defaultValue = b;
            spec.min = 0;
            spec.max = 1;
        }
        // The first accepted entry names the set; a later entry with another prefix keeps its own
        // key but does not change the set name.
        if (settings.fSetName.empty())
            settings.fSetName = full.substr(0, slash);
        settings.fSpecs.push_back(spec);
    }
    if (settings.fSpecs.empty())
        return Fail(EX_UNAVAILABLE, addOn.Path() + ": the add-on offers no settings in its GetConfigMessage");
    return settings;
}

// Accepts "max_shift", "max-shift" and "--max-shift", but not "--max_shift". The pointer leads
// into fSpecs and is null when nothing matches.
const SettingSpec* Settings::ByName(const std::string& name) const
{
    for (const SettingSpec& spec : fSpecs)
        if (spec.name == name || spec.option == "--" + name || spec.option == name)
            return &spec;
    return nullptr;
}

Result<int32> Settings::Check(const SettingSpec& spec, long long value, const std::string& label)
{
    if (value < spec.min || value > spec.max)
        return Fail(EX_USAGE, label + " must be between " + std::to_string(spec.min) + " and " +
                                  std::to_string(spec.max) + ", not " + std::to_string(value));
    // The value arrives as long long so that the range test sees it whole; past that test it fits
    // an int32.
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
    // strtoll reports overflow only through errno, so an old ERANGE must be cleared first. "12x"
    // stops at the x and is refused here, while "300" for depth parses and is refused by Check.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        return Fail(EX_USAGE, label + " must be a whole number between " + std::to_string(spec.min) + " and " +
                                  std::to_string(spec.max) + ", not \"" + text + "\"");
    return Check(spec, value, label);
}

// Later sources overwrite earlier ones, and the last of several pairs with the same name wins.
// Each result points into fSpecs, so it must not outlive this object.
std::vector<ResolvedSetting> Settings::Resolve(const std::vector<std::pair<std::string, int32>>& given,
                                               PrefsStore* store) const
{
    std::vector<ResolvedSetting> out;
    for (const SettingSpec& spec : fSpecs) {
        ResolvedSetting r;
        r.spec = &spec;
        r.value = spec.defaultValue;
        if (store) {
            if (spec.type == B_BOOL_TYPE) {
                // An entry with no bytes counts as a stored false, which still overrides the
                // default.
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
        for (const auto& [name, value] : given)
            if (name == spec.name) {
                r.value = value;
                r.source = "option";
            }
        out.push_back(r);
    }
    return out;
}
