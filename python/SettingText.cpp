/*
 * Generates docstring, type stub and C++ header text from the rows of one settings table, in table
 * order. Docstrings and the stub are made by replacing marks in a given text, while the header is
 * built whole. Nothing is kept between calls.
 */
#include "SettingText.h"

namespace {

// The longest line of a paragraph the docstrings wrap.
constexpr size_t kDocWidth = 76;
constexpr const char* kStubMark = "@SETTING_KEYWORDS@";

// Breaks at spaces only: a line of 70 characters takes a word of 5 (70 + 1 + 5 = 76), but a word
// of 6 starts a new line. A word longer than the limit stays whole on its own line.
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
    // The search resumes after the inserted text, so a replacement that contains the mark cannot
    // loop for ever.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

}  // namespace

std::string SettingText::Paragraph() const
{
    // The notes on fitted settings gather separately because they must follow the sentence that
    // the list of names opens.
    std::string text, fits;
    for (const SettingInfo& row : fTable) {
        text += (text.empty() ? "" : ", ") + std::string(row.name);
        if (row.fitsPicture)
            fits += " " + std::string(row.name) + " is reduced to the picture's smaller side.";
    }
    text += ": the settings (ints, in the ranges that info() gives); one left as None comes from the stored "
            "settings (those of 'nubrel prefs'), else the add-on's default.";
    return Wrapped(text + fits);
}

std::string SettingText::Document(const std::string& text) const
{
    std::string keywords;
    for (const SettingInfo& row : fTable)
        keywords += (keywords.empty() ? "" : ", ") + std::string(row.name) + "=None";
    std::string doc = text;
    ReplaceAll(doc, "@KEYWORDS@", keywords);
    ReplaceAll(doc, "@SETTINGS@", Paragraph());
    ReplaceAll(doc, "@FIRST@", fTable.empty() ? std::string() : std::string(fTable.front().name));
    return doc;
}

std::string SettingText::Stub(const std::string& stubTemplate) const
{
    const std::string mark = kStubMark;
    std::string out;
    for (size_t at = 0; at < stubTemplate.size();) {
        size_t end = stubTemplate.find('\n', at);
        end = end == std::string::npos ? stubTemplate.size() : end + 1;
        const std::string line = stubTemplate.substr(at, end - at);
        at = end;
        const size_t found = line.find(mark);
        const std::string rest = found == std::string::npos ? std::string() : line.substr(found + mark.size());
        // A mark counts only with nothing but spaces before it and nothing but a newline after it;
        // otherwise the line is copied unchanged.
        if (found == std::string::npos || line.find_first_not_of(' ') != found ||
            (rest != "" && rest != "\n")) {
            out += line;
            continue;
        }
        // With the mark at column 4, a row named depth gives four spaces and "depth: Optional[int]
        // = ...,". An empty table drops the line.
        for (const SettingInfo& row : fTable)
            out += line.substr(0, found) + row.name + ": Optional[int] = ...,\n";
    }
    return out;
}

std::string SettingText::CountHeader() const
{
    return "#pragma once\n"
           "// Written by the build (nubrel_python_stub) from the host's settings table.\n"
           "#include <cstddef>\n"
           "inline constexpr std::size_t kSettingCount = " +
           std::to_string(fTable.size()) + ";\n";
}
