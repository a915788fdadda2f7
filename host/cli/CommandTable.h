#pragma once
// The table of nubrel's commands and their options: what the parser accepts,
// and what --help, the manual page and the shell completion say. Anything a
// user can type is described here once.
//
// Built once on first use, the settings' options from the settings table
// (SettingTable: a test's table gets commands of its own); read-only
// afterwards, any thread.

#include "PictureFiles.h"

#include <string>
#include <utility>
#include <vector>

enum class ValueKind {
    Flag,    // no value
    Whole,   // a decimal whole number within [min, max]
    Text,    // any text
    Choice,  // one of choices
};

struct OptionSpec {
    std::string name;       // "--seed"
    std::string shortName;  // "-o"; empty when none
    std::string value;      // "N", "DIR"; empty for a flag
    ValueKind kind = ValueKind::Flag;
    long long min = 0;
    long long max = 0;
    std::vector<std::string> choices;  // for Choice: what it takes
    // For Choice: other words for a choice ("jpg" for "jpeg").
    std::vector<std::pair<std::string, std::string>> aliases;
    // For Whole: what a number out of range is not ("a seed" gives
    // "-1 is not a seed (0..4294967295)"); empty: "is outside 0..255".
    std::string noun;
    // The default as help shows it ("90", "the CPUs available"); empty when
    // none is worth saying. A setting's default comes from the add-on.
    std::string defaultText;
    std::string help;
    std::string group;    // the heading help lists it under
    std::string setting;  // for a setting's option, the setting's name
    // The output formats it changes anything for; empty: every format.
    std::vector<PictureFormat> formats;
    // Of formats, those it changes only when written with --lossless.
    std::vector<PictureFormat> losslessFormats;
};

struct CommandSpec {
    std::string name;                 // "apply"
    std::vector<std::string> usages;  // each after "nubrel apply "
    std::string summary;              // one line, for the command list
    std::string description;          // paragraphs, blank-line separated
    std::vector<OptionSpec> options;  // --help and -h are implied
    // What its first word may be: prefs's actions, help's commands.
    std::vector<std::string> actions;
    // Whether it takes file names (apply's pictures, gui's IMAGE).
    bool takesFiles = true;
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);
// By long name ("--depth") or short name ("-o").
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name);

// The options nubrel itself takes before a command.
const std::vector<OptionSpec>& TopOptions();

// The exit statuses, one "code meaning" pair each, for help and the manual.
struct ExitStatus {
    int code;
    const char* meaning;
    const char* detail = nullptr;  // what the manual adds
};
const std::vector<ExitStatus>& ExitStatuses();
