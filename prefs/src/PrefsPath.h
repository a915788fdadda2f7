#pragma once
// Where the database lives, and making its folder.

#include <support/SupportDefs.h>

#include <string>

namespace prefs {

// The database file named by the environment: LIBPREFS_DB, else
// $XDG_CONFIG_HOME/libprefs/prefs.sqlite, else ~/.config/libprefs/prefs.sqlite.
status_t ResolveDatabasePath(std::string* path);

// Creates the missing folders above `path` (mode 0700).
status_t CreateParentFolders(const std::string& path);

// The kit's status for an errno value.
status_t StatusFromErrno(int error);

}  // namespace prefs
