#pragma once
// SettingKeywords: the effect's settings as the module's functions take
// them, keyword arguments made from the host's settings table. It gives the
// keyword names pybind11 declares (in the table's order), the docstrings'
// text about them (SettingText), the table itself for the Python side (the
// batch builds its options from it), and the checks of the values a caller
// gave. A row more in the table is a keyword more in every function, with
// its check, docstring and stub entry, and no edit here.
//
// Made once, from the table in use when first asked for, and read-only
// after that; call with the GIL held.

#include "HostCore.h"
#include "Settings.h"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class SettingKeywords {
public:
    static const SettingKeywords& Get();

    size_t Count() const { return fRows.size(); }
    // The keyword of the setting at index (the table's static text).
    const char* Name(size_t index) const { return fRows[index].name; }

    // text with the marks SettingText::Document fills filled in.
    std::string Document(const std::string& text) const;

    // The values given, in the table's order (None: not given), checked
    // against the add-on's settings: a whole number (else TypeError) within
    // the setting's range (else ValueError), of a setting the add-on has
    // (else nubrel.AddOnError). Returns the given ones by setting name.
    std::vector<std::pair<std::string, int32>> Check(const EffectHost& host,
                                                     const std::vector<pybind11::object>& values) const;

    // The table for Python: a tuple of {"name", "option", "min", "max",
    // "help", "label", "tip", "fits_picture"} dicts, in order.
    pybind11::tuple Table() const;

private:
    SettingKeywords();

    std::vector<SettingInfo> fRows;
};
