/*
 * Turns one copy of the host's settings table into docstring text, checked argument values and
 * rows for Python. Position in that copy ties them together: value i belongs to row i.
 */
#include "SettingKeywords.h"

#include "Arguments.h"
#include "Errors.h"
#include "SettingText.h"

namespace py = pybind11;

const SettingKeywords& SettingKeywords::Get()
{
    static const SettingKeywords keywords;
    return keywords;
}

SettingKeywords::SettingKeywords() : fRows(SettingTable().begin(), SettingTable().end()) {}

std::string SettingKeywords::Document(const std::string& text) const
{
    return SettingText(fRows).Document(text);
}

std::vector<std::pair<std::string, int32>> SettingKeywords::Check(const EffectHost& host,
                                                                  const std::vector<py::object>& values) const
{
    std::vector<std::pair<std::string, int32>> checked;
    // Values pair with rows by position; a shorter list leaves the later settings out, and values
    // past the last row are ignored.
    for (size_t i = 0; i < values.size() && i < fRows.size(); ++i) {
        if (values[i].is_none())
            continue;
        const std::string name = fRows[i].name;
        const SettingSpec* spec = host.GetSettings().ByName(name);
        // The add-on is asked first, so a setting it lacks is reported even when the value is bad
        // too.
        if (!spec)
            ThrowFailure(Fail(EX_UNAVAILABLE, host.Path() + ": the add-on has no setting \"" + name + "\""));
        Result<int32> ok = Settings::Check(*spec, WholeNumber(values[i], name), name);
        if (!ok)
            throw py::value_error(ok.failure().message);
        checked.emplace_back(spec->name, *ok);
    }
    return checked;
}

py::tuple SettingKeywords::Table() const
{
    // Built afresh on each call, so Python code that edits a dict leaves fRows untouched.
    py::list rows;
    for (const SettingInfo& row : fRows) {
        py::dict entry;
        entry["name"] = row.name;
        entry["option"] = OptionFor(row.name);
        entry["min"] = row.min;
        entry["max"] = row.max;
        entry["help"] = row.help;
        entry["label"] = PlainLabel(row);
        entry["tip"] = row.tip;
        entry["fits_picture"] = row.fitsPicture;
        rows.append(entry);
    }
    return py::tuple(rows);
}
