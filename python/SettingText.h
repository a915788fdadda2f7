#pragma once
// SettingText: what the Python package says about the settings, written
// from a settings table: the keyword list and the paragraph of the
// docstrings, the type stub's keyword lines and the count of keywords the
// build hands the compiler. The extension and the build step both use it,
// so the docstrings, the stub and the functions' arity agree row for row.
//
// Borrows the table (the one in use, or a test's); plain text, any thread.

#include "Settings.h"

#include <span>
#include <string>

class SettingText {
public:
    explicit SettingText(std::span<const SettingInfo> table) : fTable(table) {}

    // text with its marks filled in: @KEYWORDS@ the keywords as a signature
    // lists them ("depth=None, ..."), @SETTINGS@ the paragraph about them,
    // wrapped as the docstrings are, and @FIRST@ the first one's name.
    std::string Document(const std::string& text) const;

    // The stub from its template: each line that holds only
    // @SETTING_KEYWORDS@ becomes one "name: Optional[int] = ...," line per
    // setting, at that line's indentation. Other lines stay as they are.
    std::string Stub(const std::string& stubTemplate) const;

    // SettingCount.h: kSettingCount, the number of rows.
    std::string CountHeader() const;

private:
    std::string Paragraph() const;

    std::span<const SettingInfo> fTable;
};
