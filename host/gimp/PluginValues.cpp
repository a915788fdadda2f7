#include "PluginValues.h"

#include "PrefsStore.h"
#include "Settings.h"

const PluginSetting kPluginSettings[4] = {
    {"depth", "depth", "_Depth:", "Height of the woven relief", 50, &PluginValues::depth},
    {"noise", "noise", "No_ise:", "Strength of the grey grain", 50, &PluginValues::noise},
    {"max-shift", "max_shift", "Maximum _shift:", "How far rows and columns may wander, in pixels", 5,
     &PluginValues::maxShift},
    {"repeats", "repeats", "Re_peats:", "Rounds of row and column wandering", 5, &PluginValues::repeats},
};

const SettingSpec* SpecFor(const Settings& settings, const PluginSetting& setting)
{
    return settings.ByName(setting.name);
}

PluginValues InitialValues(const Settings& settings, PrefsStore* store)
{
    PluginValues values;
    const std::vector<ResolvedSetting> resolved = settings.Resolve({}, store);
    for (const PluginSetting& setting : kPluginSettings) {
        for (const ResolvedSetting& r : resolved) {
            if (r.spec->name != setting.name)
                continue;
            const bool inRange = r.value >= r.spec->min && r.value <= r.spec->max;
            values.*setting.member = inRange ? r.value : r.spec->defaultValue;
        }
    }
    return values;
}

Result<void> CheckValues(const Settings& settings, const PluginValues& values)
{
    for (const PluginSetting& setting : kPluginSettings) {
        const SettingSpec* spec = SpecFor(settings, setting);
        if (!spec)
            return Fail(EX_UNAVAILABLE, std::string("the add-on has no setting ") + setting.name);
        if (Result<int32> checked = Settings::Check(*spec, values.*setting.member, setting.param); !checked)
            return checked.failure();
    }
    return Ok();
}

std::vector<std::pair<std::string, int32>> GivenSettings(const PluginValues& values)
{
    std::vector<std::pair<std::string, int32>> given;
    for (const PluginSetting& setting : kPluginSettings)
        given.emplace_back(setting.name, values.*setting.member);
    return given;
}
