#pragma once
// AddOnPlace: where a host that GIMP loads (the plug-in, the GEGL operation)
// looks for the add-on, and what it says when the add-on is not there. Such a
// host lives in a folder of GIMP's or GEGL's choosing, so it looks relative
// to its own file (the build tree's layout and the installed one), and its
// advice speaks of what a GIMP user can set: an option of the command means
// nothing there. The folders are named normalised and each once.
//
// Free functions over plain values; any thread.

#include "EffectHost.h"
#include "Result.h"

#include <memory>
#include <string>
#include <vector>

// The path with "." and ".." parts and doubled slashes taken out: lexically,
// without asking the file system.
std::string NormalFolder(const std::string& path);

// A search of the given folders (relative ones taken from base), normalised
// and without repeats.
AddOnSearch SearchAround(const std::string& base, const std::vector<std::string>& folders);

// The add-on opened through EffectHost. When it is in none of the folders
// searched, the failure (EX_UNAVAILABLE) is "no add-on Nubrel.so found: <who>
// looked in A and B; <what to do>", what to do naming NUBREL_ADDON_PATH and
// the program whose environment must hold it (start).
Result<std::unique_ptr<EffectHost>> OpenAddOnFor(const AddOnSearch& search, const std::string& who,
                                                 const std::string& start);
