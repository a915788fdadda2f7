/*
 * Converts one run's settings, seed and randomize flag between the dialog's struct, the int32
 * array and text GIMP keeps, and the procedure's parameters. Throughout, settings[row] belongs to
 * the same row of SettingTable(); only the text form carries names and so survives a reordering of
 * the rows. FromStored and FromText refuse data that does not fit, while the ranges are left to
 * CheckValues.
 */
#include "PluginValues.h"

#include "PrefsStore.h"
#include "Presets.h"
#include "Settings.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

constexpr const char* kRunModeBlurb = "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }";
constexpr const char* kSeedBlurb =
    "Seed of the random numbers: the same seed, values and selection give the same picture as "
    "'nubrel apply --seed' (0 to 4294967295; a negative number counts back from 4294967296)";

// The range is added only when settings are given and hold this name, for example " (0 to 255,
// default 40)"; otherwise the tip stands alone.
std::string Blurb(const SettingInfo& info, const Settings* settings)
{
    std::string blurb = info.tip;
    if (const SettingSpec* spec = settings ? settings->ByName(info.name) : nullptr)
        blurb += " (" + std::to_string(spec->min) + " to " + std::to_string(spec->max) + ", default " +
                 std::to_string(spec->defaultValue) + ")";
    return blurb;
}

}  // namespace

int32* PluginValues::Value(const std::string& name)
{
    // A row that settings is too short to hold gives null, like an unknown name. The pointer goes
    // into the vector, so it lasts only until settings is resized.
    const std::span<const SettingInfo> table = SettingTable();
    for (size_t row = 0; row < table.size() && row < settings.size(); ++row)
        if (name == table[row].name)
            return &settings[row];
    return nullptr;
}

std::vector<int32> PluginValues::Stored() const
{
    std::vector<int32> stored = {int32(settings.size())};
    stored.insert(stored.end(), settings.begin(), settings.end());
    // A seed above INT32_MAX is kept as a negative number with the same bits: 4294967295 goes in
    // as -1, and FromStored's cast turns it back.
    stored.push_back(int32(seed));
    stored.push_back(randomize);
    return stored;
}

std::optional<PluginValues> PluginValues::FromStored(const void* bytes, size_t size)
{
    const size_t count = SettingTable().size();
    // Three int32s go with the settings: the count in front, the seed and randomize behind. With
    // four settings that is 7 values, or 28 bytes, and the size must match before anything is
    // copied.
    if (!bytes || size != (count + 3) * sizeof(int32))
        return std::nullopt;
    std::vector<int32> stored(count + 3);
    std::memcpy(stored.data(), bytes, size);
    if (stored[0] != int32(count))
        return std::nullopt;
    PluginValues values;
    values.settings.assign(stored.begin() + 1, stored.begin() + 1 + count);
    values.seed = uint32(stored[count + 1]);
    values.randomize = stored[count + 2];
    return values;
}

std::string PluginValues::Text() const
{
    std::string text;
    const std::span<const SettingInfo> table = SettingTable();
    for (size_t row = 0; row < table.size() && row < settings.size(); ++row)
        text += std::string(table[row].name) + "=" + std::to_string(settings[row]) + " ";
    return text + "seed=" + std::to_string(seed) + " randomize=" + std::to_string(randomize ? 1 : 0);
}

std::optional<PluginValues> PluginValues::FromText(const std::string& text)
{
    const std::span<const SettingInfo> table = SettingTable();
    // An empty slot tells a missing setting from one set to 0. A name given twice keeps its last
    // value.
    std::vector<std::optional<long long>> found(table.size());
    std::optional<long long> seed, randomize;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals + 1 == word.size())
            return std::nullopt;
        const std::string name = word.substr(0, equals), number = word.substr(equals + 1);
        long long value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The range spans both the int32 settings and the uint32 seed: 3000000000 passes here, is
        // taken as a seed and is refused for a setting further down. Trailing characters, as in
        // "12x", refuse the whole text.
        if (error != std::errc() || end != number.data() + number.size() || value < INT32_MIN || value > UINT32_MAX)
            return std::nullopt;
        if (name == "seed")
            seed = value;
        else if (name == "randomize")
            randomize = value;
        for (size_t row = 0; row < table.size(); ++row)
            if (name == table[row].name)
                found[row] = value;
    }
    PluginValues values;
    for (const std::optional<long long>& value : found) {
        if (!value || *value > INT32_MAX)
            return std::nullopt;
        values.settings.push_back(int32(*value));
    }
    if (!seed || *seed < 0)
        return std::nullopt;
    values.seed = uint32(*seed);
    // randomize may be missing and then counts as off.
    values.randomize = randomize.value_or(0) != 0;
    return values;
}

PluginValues InitialValues(const Settings& settings, PrefsStore* store)
{
    PluginValues values;
    const std::vector<ResolvedSetting> resolved = settings.Resolve({}, store);
    // The table sets the order and the count, so a value is pushed for each row even when no
    // resolved setting matches it.
    for (const SettingInfo& info : SettingTable()) {
        int32 value = 0;
        for (const ResolvedSetting& r : resolved) {
            if (r.spec->name != info.name)
                continue;
            const bool inRange = r.value >= r.spec->min && r.value <= r.spec->max;
            // With a range of 0 to 255, a stored 9999 gives the default, not 255.
            value = inRange ? r.value : r.spec->defaultValue;
        }
        values.settings.push_back(value);
    }
    return values;
}

Result<void> CheckValues(const Settings& settings, const PluginValues& values)
{
    const std::span<const SettingInfo> table = SettingTable();
    // GivenSettings and Text stop quietly at the shorter of the two lists; here a wrong count is
    // an error, found before the rows are indexed.
    if (values.settings.size() != table.size())
        return Fail(EX_SOFTWARE, "the plug-in holds " + std::to_string(values.settings.size()) + " settings, not " +
                                     std::to_string(table.size()));
    for (size_t row = 0; row < table.size(); ++row) {
        const SettingSpec* spec = settings.ByName(table[row].name);
        if (!spec)
            return Fail(EX_UNAVAILABLE, std::string("the add-on has no setting ") + table[row].name);
        if (Result<int32> checked = Settings::Check(*spec, values.settings[row], ParameterFor(table[row].name));
            !checked)
            return checked.failure();
    }
    return Ok();
}

std::vector<std::pair<std::string, int32>> GivenSettings(const PluginValues& values)
{
    std::vector<std::pair<std::string, int32>> given;
    const std::span<const SettingInfo> table = SettingTable();
    for (size_t row = 0; row < table.size() && row < values.settings.size(); ++row)
        given.emplace_back(table[row].name, values.settings[row]);
    return given;
}

std::vector<ProcedureParameter> ProcedureParameters(const Settings* settings)
{
    using Kind = ProcedureParameter::Kind;
    // SeedParameter counts these three fixed entries, so adding one means changing it too.
    std::vector<ProcedureParameter> parameters = {
        {Kind::Int32, "run-mode", kRunModeBlurb},
        {Kind::Image, "image", "Input image (unused)"},
        {Kind::Drawable, "drawable", "Input drawable"},
    };
    for (const SettingInfo& info : SettingTable())
        parameters.push_back({Kind::Int32, ParameterFor(info.name), Blurb(info, settings)});
    parameters.push_back({Kind::Int32, "seed", kSeedBlurb});
    parameters.push_back({Kind::String, "preset",
                          "A preset's name ('nubrel preset list'), whose values and seed replace those above; "
                          "\"\" for none"});
    return parameters;
}

size_t SeedParameter()
{
    // With four rows in the table the settings take places 3 to 6, and the seed is at 7.
    return 3 + SettingTable().size();
}

size_t PresetParameter()
{
    return SeedParameter() + 1;
}

Result<void> ApplyPreset(PluginValues& values, const std::string& name)
{
    if (name.empty())
        return Ok();
    // The lookup comes before any write, so a failure leaves values untouched. A setting the
    // preset does not hold keeps the value it had.
    Result<Preset> preset = Presets::Find(name);
    if (!preset)
        return preset.failure();
    const std::span<const SettingInfo> table = SettingTable();
    for (size_t row = 0; row < table.size() && row < values.settings.size(); ++row)
        if (std::optional<int32> value = preset->Value(table[row].name))
            values.settings[row] = *value;
    if (preset->seed)
        values.seed = *preset->seed;
    return Ok();
}

std::string ParameterCountMessage(int given)
{
    // Only the names and the count are used, so the blurbs can do without their ranges.
    const std::vector<ProcedureParameter> parameters = ProcedureParameters(nullptr);
    std::string names;
    for (const ProcedureParameter& p : parameters)
        names += (names.empty() ? "" : ", ") + p.name;
    return "plug-in-nubrel takes " + std::to_string(parameters.size()) + " parameters (" + names + "), not " +
           std::to_string(given);
}

std::string SettingsHelp()
{
    std::string help;
    for (const SettingInfo& info : SettingTable())
        help += (help.empty() ? "" : " ") + PlainLabel(info) + ": " + info.help + ".";
    return help;
}
