#pragma once
// ArgParser: reads nubrel's command line against the command table and
// says what is wrong in nubrel's own words (every failure EX_USAGE, one
// message without the "nubrel:" prefix):
//   "--depth: 'abc' is not a whole number (0..255)"
//   "--seed: -1 is not a seed (0..4294967295)"
//   "--depth needs a value", "--depth given twice",
//   "unknown option --dept for apply (did you mean --depth?)",
//   "unknown option -quality for apply (nubrel options start with --: did
//   you mean --quality?)".
// Options may come before, between or after the other words; "--" ends
// them; "--name=value", "-j4" and "-qv" are understood. Which words a
// command needs is the command's own check.
//
// Plain values, any thread.

#include "CommandTable.h"
#include "Result.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ParsedArgs {
    const CommandSpec* command = nullptr;  // null: none given
    bool help = false;                     // --help or -h
    bool version = false;                  // --version (before a command)
    std::map<std::string, std::string> values;  // by long name; "" for a flag
    std::vector<std::string> words;             // the rest, in order

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // A Whole option's value, already checked against its range.
    std::optional<long long> Number(const std::string& name) const;
    std::string Text(const std::string& name) const;  // "" when absent
};

Result<ParsedArgs> ParseArgs(const std::vector<std::string>& args);

// The name in names nearest to word ('_' read as '-'), when one is near
// enough to be a likely slip; empty otherwise.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// Checks text as a value of option, as the parser does.
Result<long long> CheckWhole(const OptionSpec& option, const std::string& text);
