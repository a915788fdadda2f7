#pragma once
// The manual page's reference text beyond the command table: the formats,
// what OUT may be, several pictures, metadata and orientation, the stored
// settings, presets, the environment, the files, the signals. Paragraphs are blank-line separated, "* " starts a bullet;
// the text is plain (ManPage escapes it). Whatever lists formats, settings
// or limits is made from the codec records and the settings table.
//
// Plain functions, any thread.

#include <string>
#include <utility>
#include <vector>

std::string ManualDescription();
// (title, paragraphs), in the order the manual gives them.
std::vector<std::pair<std::string, std::string>> ManualSections();
// (name, what it does).
std::vector<std::pair<std::string, std::string>> ManualEnvironment();
// (path, what it holds).
std::vector<std::pair<std::string, std::string>> ManualFiles();
std::string ManualSignals();
std::string ManualSeeAlso();
