#pragma once
// The info and prefs commands. Each prints to standard output, reports its
// failures on standard error and returns the process's exit status. Main
// thread.

#include <string>
#include <vector>

// debug: also the add-on's own details (its number, host values, pixel formats).
int RunInfo(const std::string& addonPath, bool debug);

struct PrefsOptions {
    std::string action;                  // "show", "set", "reset" or "path"
    std::vector<std::string> assignments;  // KEY=VALUE for "set"
    std::string addon;
};
int RunPrefs(const PrefsOptions& options);
