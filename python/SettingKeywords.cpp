#include "SettingKeywords.h"

#include "Arguments.h"
#include "Errors.h"

#include "Settings.h"

namespace py = pybind11;

namespace {

// The longest line of a paragraph the docstrings wrap.
constexpr size_t kDocWidth = 76;

std::string Wrapped(const std::string& text)
{
    std::string out, line;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > kDocWidth) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

void ReplaceAll(std::string& text, const std::string& mark, const std::string& by)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

}  // namespace

const SettingKeywords& SettingKeywords::Get()
{
    static const SettingKeywords keywords;
    return keywords;
}

SettingKeywords::SettingKeywords()
{
    for (const SettingInfo& info : SettingTable()) {
        Row row;
        row.name = info.name;
        row.option = OptionFor(info.name);
        row.min = info.min;
        row.max = info.max;
        row.help = info.help;
        row.label = PlainLabel(info);
        row.tip = info.tip;
        row.fitsPicture = info.fitsPicture;
        fRows.push_back(std::move(row));
    }
}

std::string SettingKeywords::Paragraph() const
{
    std::string text, fits;
    for (const Row& row : fRows) {
        text += (text.empty() ? "" : ", ") + row.name;
        if (row.fitsPicture)
            fits += " " + row.name + " is reduced to the picture's smaller side.";
    }
    text += ": the settings (ints, in the ranges that info() gives); one left as None comes from the stored "
            "settings (those of 'nubrel prefs'), else the add-on's default.";
    return Wrapped(text + fits);
}

std::string SettingKeywords::Document(const std::string& text) const
{
    std::string keywords;
    for (const Row& row : fRows)
        keywords += (keywords.empty() ? "" : ", ") + row.name + "=None";
    std::string doc = text;
    ReplaceAll(doc, "@KEYWORDS@", keywords);
    ReplaceAll(doc, "@SETTINGS@", Paragraph());
    ReplaceAll(doc, "@FIRST@", fRows.empty() ? std::string() : fRows.front().name);
    return doc;
}

std::vector<std::pair<std::string, int32>> SettingKeywords::Check(const EffectHost& host,
                                                                  const std::vector<py::object>& values) const
{
    std::vector<std::pair<std::string, int32>> checked;
    for (size_t i = 0; i < values.size() && i < fRows.size(); ++i) {
        if (values[i].is_none())
            continue;
        const std::string& name = fRows[i].name;
        const SettingSpec* spec = host.GetSettings().ByName(name);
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
    py::list rows;
    for (const Row& row : fRows) {
        py::dict entry;
        entry["name"] = row.name;
        entry["option"] = row.option;
        entry["min"] = row.min;
        entry["max"] = row.max;
        entry["help"] = row.help;
        entry["label"] = row.label;
        entry["tip"] = row.tip;
        entry["fits_picture"] = row.fitsPicture;
        rows.append(entry);
    }
    return py::tuple(rows);
}
