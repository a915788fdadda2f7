#pragma once
// The info and prefs commands. Each prints to standard output, reports its
// failures on standard error and returns the process's exit status. Main
// thread.

#include <string>
#include <vector>

int RunInfo(const std::string& addonPath);

struct PrefsOptions {
    std::string action;                  // "show", "set", "reset" or "path"
    std::vector<std::string> assignments;  // KEY=VALUE for "set"
    std::string addon;
};
int RunPrefs(const PrefsOptions& options);
