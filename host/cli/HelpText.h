#pragma once
// The words users read about the command line, all made from the command
// table: nubrel --help, nubrel COMMAND --help, the manual page nubrel(1)
// and the bash completion script. The same table means the three never
// disagree.
//
// defaults holds the add-on's default for each setting (DefaultsOf); a
// setting missing from it is shown as "default: the add-on's".
//
// Plain functions, any thread.

#include "CommandTable.h"

#include <map>
#include <string>

class Settings;

using SettingDefaults = std::map<std::string, long long>;
// The add-on's default for each of its settings, by name.
SettingDefaults DefaultsOf(const Settings& settings);

std::string TopHelp();
std::string CommandHelp(const CommandSpec& command, const SettingDefaults& defaults);
// One option as help lists it: "--depth N  0..255, default 20: height ...",
// without the indent and column padding.
std::string OptionLine(const OptionSpec& option, const SettingDefaults& defaults);
std::string ManPage(const SettingDefaults& defaults, const std::string& version);
std::string BashCompletion();
