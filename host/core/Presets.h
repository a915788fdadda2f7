#pragma once
// Presets: named looks, the same in every host. A preset is a name, values
// for settings of the settings table (by the table's names) and, optionally,
// a seed. The user's presets are kept in the preferences store, in a set of
// the host's own (kSetName) beside the add-on's set, one key per preset (its
// name folded to lower case) holding the preset's text, so that every host
// on the machine sees the same list and programs saving different presets
// at once keep them all (the store keeps keys other processes saved). The
// built-in presets are read-only and listed first.
//
// The text of a preset (the store's value and the file of export/import) is
// one "key = value" a line: "name", "seed" and the table's setting names;
// '#' starts a comment line. Reading it checks everything (size, bytes,
// keys, numbers, ranges, the name) before anything is changed, as 'prefs
// set' checks its assignments. A row added to the table is a key more, with
// no change here.
//
// A preset name is 1 to 64 characters of UTF-8 text, without control
// characters or spaces at either end; names differing only in case name the
// same preset. A name is only ever a key of the store, never a path.
//
// Plain values and static functions; each call opens the store and closes
// it again, so any thread may call them (one store handle each).

#include "Result.h"

#include <support/SupportDefs.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Preset {
    std::string name;  // as the user wrote it
    // (setting name, value), in the table's order, each within its range.
    std::vector<std::pair<std::string, int32>> values;
    std::optional<uint32> seed;
    bool builtIn = false;

    // The value of that setting; none when the preset leaves it out.
    std::optional<int32> Value(const std::string& setting) const;
};

// What listing the store found.
struct PresetList {
    std::vector<Preset> presets;        // the built-in ones, then the user's by folded name
    std::vector<std::string> problems;  // one line for each stored preset that cannot be read
};

class Presets {
public:
    // The store's set for the presets, beside the add-on's own set.
    static constexpr const char* kSetName = "nubrel-presets";
    static constexpr size_t kMaxNameLength = 64;     // characters
    static constexpr size_t kMaxTextBytes = 65536;   // of a preset's text

    // Checks a name (EX_USAGE, naming what is wrong); returns the key it is
    // stored under: the name folded to lower case.
    static Result<std::string> CheckName(const std::string& name);

    // The preset's text, one "key = value" a line, ending with a newline.
    static std::string ToText(const Preset& preset);
    // Reads a preset's text; origin (a file name) begins each failure
    // (EX_DATAERR), which names the line and what is wrong with it.
    static Result<Preset> FromText(const std::string& text, const std::string& origin);
    // Reads a preset's file: at most kMaxTextBytes, a regular file.
    static Result<Preset> ReadFile(const std::string& path);

    static const std::vector<Preset>& BuiltIn();

    // The built-in presets and the user's. A store that does not exist gives
    // only the built-in ones; one that cannot be opened, its failure.
    static Result<PresetList> List();
    // The preset of that name (in any case): EX_USAGE when there is none,
    // naming the presets there are; EX_DATAERR when its stored text is damaged.
    static Result<Preset> Find(const std::string& name);
    // Stores a user's preset. Refused: a built-in name, a bad name, and an
    // existing preset of that name unless replace (nothing is changed then).
    static Result<void> Save(const Preset& preset, bool replace);
    // Forgets a user's preset; a built-in one, or one not there, is refused.
    static Result<void> Delete(const std::string& name);
    // Gives a user's preset another name (or the same name in another case),
    // in one save: refused for a built-in name on either side and for a
    // name another preset has, and then nothing changes.
    static Result<void> Rename(const std::string& from, const std::string& to);
};
