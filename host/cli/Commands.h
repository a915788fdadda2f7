#pragma once
// The info and prefs commands. Each prints to standard output, reports its
// failures on standard error and returns the process's exit status. Main
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// debug: also the add-on's own details (its number, host values, pixel formats).
int RunInfo(const std::string& addonPath, bool debug);

struct PrefsOptions {
    std::string action;                  // "show", "set", "reset" or "path"
    std::vector<std::string> assignments;  // KEY=VALUE for "set"
    std::string addon;
};
int RunPrefs(const PrefsOptions& options);

struct PresetOptions {
    std::string action;              // one of the preset command's actions
    std::vector<std::string> words;  // NAME, FILE after the action
    std::vector<std::pair<std::string, long long>> settings;  // save: the settings' options given
    std::optional<uint32_t> seed;                             // save: --seed
    bool replace = false;
    bool names = false;  // list: names only
    std::string addon;
};
int RunPreset(const PresetOptions& options);
