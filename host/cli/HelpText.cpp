/*
 * Turns the command table into text: the --help texts, the manual page in roff and a bash
 * completion script. Help and manual share Names() and Explanation() for what an option is called
 * and what is said of it, and Groups() for the headings; they differ in layout, with Paragraphs()
 * and Wrap() for a terminal and the Roff functions for the manual. Completion reads the same table
 * but writes shell code around the names. The settings' defaults are passed in, because they
 * belong to the add-on and the table does not hold them.
 */
#include "HelpText.h"

#include "ManualText.h"
#include "Settings.h"

#include <algorithm>

namespace {

// Gives "-o, --out-dir DIR" for an option with a value and "--format a|b" for a choice, whose
// placeholder is not shown. Callers measure the result to set their columns, so it holds no
// padding.
std::string Names(const OptionSpec& option)
{
    std::string names = option.shortName.empty() ? option.name : option.shortName + ", " + option.name;
    if (option.kind == ValueKind::Choice) {
        std::string list;
        for (const std::string& c : option.choices)
            list += (list.empty() ? "" : "|") + c;
        return names + " " + list;
    }
    return option.value.empty() ? names : names + " " + option.value;
}

// "0..255, default 20: height of the woven relief"
std::string Explanation(const OptionSpec& option, const SettingDefaults& defaults)
{
    std::string head;
    if (option.kind == ValueKind::Whole)
        head = std::to_string(option.min) + ".." + std::to_string(option.max);
    std::string def = option.defaultText;
    // A setting's own default wins over defaultText. When the caller has no defaults, or none
    // under this name, the text reads "default the add-on's".
    if (!option.setting.empty()) {
        auto it = defaults.find(option.setting);
        def = it != defaults.end() ? std::to_string(it->second) : "the add-on's";
    }
    if (!def.empty())
        head += (head.empty() ? "default " : ", default ") + def;
    return head.empty() ? option.help : head + ": " + option.help;
}

// Each heading once, in the order of first appearance. Options of a group need not be neighbours,
// so callers go through the whole list again for each heading.
std::vector<std::string> Groups(const CommandSpec& command)
{
    std::vector<std::string> groups;
    for (const OptionSpec& option : command.options)
        if (std::find(groups.begin(), groups.end(), option.group) == groups.end())
            groups.push_back(option.group);
    return groups;
}

// width counts the indent too. With width 78 and no indent, a line of 70 characters still takes a
// word of 7 (70 + 1 + 7 = 78), while one of 8 starts a new line. A word longer than the width is
// not cut but gets a line to itself. Empty text gives an empty string.
std::string Paragraphs(const std::string& text, size_t width, const std::string& indent)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\n\n", at);
        const std::string paragraph = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string line;
        size_t word = 0;
        while (word < paragraph.size()) {
            // find gives npos for the last word; min turns that into the end of the paragraph, and
            // stop + 1 then ends the loop.
            size_t stop = std::min(paragraph.find(' ', word), paragraph.size());
            const std::string w = paragraph.substr(word, stop - word);
            if (!line.empty() && indent.size() + line.size() + 1 + w.size() > width) {
                out += indent + line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + w;
            word = stop + 1;
        }
        out += indent + line + "\n";
        if (end == std::string::npos)
            break;
        out += "\n";
        at = end + 2;
    }
    return out;
}

// text in lines of at most width columns, the first starting at column
// `at` and the rest at `indent`.
std::string Wrap(const std::string& text, size_t width, size_t at, size_t indent)
{
    // The caller has already written the first line up to `at`, so no indent goes before the first
    // word, and no newline follows the last. The first word never wraps, however long, since a
    // break there would leave the caller's line empty.
    std::string out;
    size_t column = at;
    size_t word = 0;
    bool first = true;
    while (word < text.size()) {
        const size_t stop = std::min(text.find(' ', word), text.size());
        const std::string w = text.substr(word, stop - word);
        if (!first && column + 1 + w.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += w;
        column += w.size();
        first = false;
        word = stop + 1;
    }
    return out;
}

// The code is padded to five columns: "0" gets four spaces, "130" two. A code must not exceed five
// digits, because the subtraction is unsigned and would wrap round to a huge count.
std::string ExitLines()
{
    std::string out = "Exit status:\n";
    for (const ExitStatus& status : ExitStatuses())
        out += "  " + std::to_string(status.code) + std::string(5 - std::to_string(status.code).size(), ' ') +
               status.meaning + "\n";
    return out + "  With several pictures, the status is that of the first one that failed.\n";
}

// The manual's own escaping: a leading dot or quote, backslashes and
// hyphens (which would otherwise break or become typographic dashes).
std::string Roff(const std::string& text)
{
    // "-o" becomes "\-o", and ".part" becomes "\&.part", where \& prints nothing but keeps roff
    // from reading the line as a request. The start of the text alone gets this guard, so text
    // with line breaks must not begin an inner line with a dot or quote.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// Paragraphs, blank-line separated; one that starts with "* " is a bullet.
std::string RoffParagraphs(const std::string& text)
{
    // The marker is taken off before escaping, as .IP \(bu draws the bullet itself. Unlike
    // Paragraphs(), empty text still passes the loop once and gives an empty .PP.
    std::string out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find("\n\n", at);
        const std::string paragraph = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (paragraph.rfind("* ", 0) == 0)
            out += ".IP \\(bu 2\n" + Roff(paragraph.substr(2)) + "\n";
        else
            out += ".PP\n" + Roff(paragraph) + "\n";
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return out;
}

// A term in bold and what it is, for each pair.
std::string RoffTerms(const std::vector<std::pair<std::string, std::string>>& terms)
{
    std::string out;
    for (const auto& [term, text] : terms)
        out += ".TP\n.B " + Roff(term) + "\n" + Roff(text) + "\n";
    return out;
}

// compgen -W splits its list at spaces, so this suits option names, choices and actions; preset
// names may hold spaces and go through _nubrel_presets instead.
std::string Words(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

// The keys must be the names that OptionSpec::setting holds, since Explanation() looks the
// defaults up by them.
SettingDefaults DefaultsOf(const Settings& settings)
{
    SettingDefaults defaults;
    for (const SettingSpec& spec : settings.Specs())
        defaults[spec.name] = spec.defaultValue;
    return defaults;
}

std::string OptionLine(const OptionSpec& option, const SettingDefaults& defaults)
{
    return Names(option) + "  " + Explanation(option, defaults);
}

std::string TopHelp()
{
    std::string out = "Usage: nubrel COMMAND [OPTIONS] ...\n\n";
    out += Paragraphs("Applies the Nubrel effect (a woven pile relief with grain, and rows and columns that wander) "
                      "to " + FormatNames() + " pictures.", 78, "");
    out += "\nCommands:\n";
    for (const CommandSpec& command : Commands()) {
        // resize pads a short name but would also cut a long one. A command name needs at most 7
        // characters to keep a space before its summary; the longest now, preset, has 6.
        std::string name = command.name;
        name.resize(8, ' ');
        out += "  " + name + command.summary + "\n";
    }
    const std::string help = "-h, --help";
    size_t width = help.size();
    for (const OptionSpec& option : TopOptions())
        width = std::max(width, Names(option).size());
    auto line = [width](std::string names, const std::string& text) {
        names.resize(width, ' ');
        return "  " + names + "  " + text + "\n";
    };
    out += "\nOptions:\n" + line(help, "this text ('nubrel COMMAND --help' for a command's)");
    for (const OptionSpec& option : TopOptions())
        out += line(Names(option), Explanation(option, {}));
    out += "\n" + ExitLines();
    return out;
}

std::string CommandHelp(const CommandSpec& command, const SettingDefaults& defaults)
{
    std::string out;
    for (size_t i = 0; i < command.usages.size(); ++i)
        out += std::string(i == 0 ? "Usage: " : "       ") + "nubrel " + command.name + " " + command.usages[i] + "\n";
    out += "\n" + Paragraphs(command.description, 78, "");
    // An option whose names are longer (a long list of choices) has them
    // on a line of their own, so that the others keep a readable column.
    constexpr size_t kLongNames = 30;
    size_t width = 0;
    for (const OptionSpec& option : command.options)
        if (Names(option).size() <= kLongNames)
            width = std::max(width, Names(option).size());
    for (const std::string& group : Groups(command)) {
        out += "\n" + group + ":\n";
        for (const OptionSpec& option : command.options) {
            if (option.group != group)
                continue;
            // Both forms start the explanation at column width + 4. With a width of 20, a short
            // name takes 2 + 20 + 2 columns; a long one ends its line, and 22 spaces plus the 2
            // added below lead to the same column 24.
            std::string names = Names(option);
            if (names.size() > width)
                names += "\n" + std::string(width + 2, ' ');
            else
                names.resize(width, ' ');
            out += "  " + names + "  " + Wrap(Explanation(option, defaults), 79, width + 4, width + 4) + "\n";
        }
    }
    if (command.name == "apply")
        out += "\n" + ExitLines();
    return out;
}

std::string ManPage(const SettingDefaults& defaults, const std::string& version)
{
    std::string out = ".TH NUBREL 1 \"\" \"nubrel " + Roff(version) + "\" \"User Commands\"\n";
    out += ".SH NAME\nnubrel \\- apply the Nubrel effect to pictures\n.SH SYNOPSIS\n";
    for (const CommandSpec& command : Commands())
        for (const std::string& usage : command.usages)
            out += ".B nubrel " + command.name + "\n" + Roff(usage) + "\n.br\n";
    out += ".SH DESCRIPTION\n" + RoffParagraphs(ManualDescription());
    out += ".SH OPTIONS\n" + RoffParagraphs("nubrel takes --help (also -h) and --version before a command; each command takes "
                                           "the options below and --help.");
    for (const CommandSpec& command : Commands()) {
        out += ".SS " + command.name + "\n" + RoffParagraphs(command.description);
        for (const std::string& group : Groups(command)) {
            // A heading is left out when there is just one group, as it would tell nothing apart.
            if (Groups(command).size() > 1)
                out += ".PP\n.I " + Roff(group) + "\n";
            for (const OptionSpec& option : command.options) {
                if (option.group != group)
                    continue;
                out += ".TP\n.B " + Roff(Names(option)) + "\n" + Roff(Explanation(option, defaults)) + "\n";
            }
        }
        out += ".TP\n.B \\-h, \\-\\-help\nthis command's options\n";
    }
    for (const auto& [title, text] : ManualSections())
        out += ".SH " + title + "\n" + RoffParagraphs(text);
    out += ".SH EXIT STATUS\n";
    // The detail, which the help texts leave out, is joined with a space in front, so it carries
    // on the line of the meaning.
    for (const ExitStatus& status : ExitStatuses())
        out += ".TP\n.B " + std::to_string(status.code) + "\n" + Roff(status.meaning) +
               (status.detail ? Roff(std::string(" ") + status.detail) : "") + "\n";
    out += ".PP\nWith several pictures, the status is that of the first one that failed.\n";
    out += ".SH ENVIRONMENT\n" + RoffTerms(ManualEnvironment());
    out += ".SH FILES\n" + RoffTerms(ManualFiles());
    out += ".SH SIGNALS\n" + RoffParagraphs(ManualSignals());
    // .nf keeps the lines as they stand. They are already in roff, hence the escaped hyphens, and
    // only the settings example goes through Roff(). The options such as \-\-depth are fixed text
    // and do not follow the settings table.
    out += ".SH EXAMPLES\n.nf\n"
           "nubrel apply \\-\\-seed 101 photo.jpg photo\\-nubrel.png\n"
           "nubrel apply photo.jpg photo\\-nubrel.png \\-\\-depth 30 \\-\\-noise 15\n"
           "nubrel apply \\-\\-depth 30 \\-\\-noise 15 \\-o out \\-j 4 *.jpg\n"
           "nubrel apply \\-\\-suffix \\-nubrel *.png\n"
           "nubrel apply \\-\\-format png \\- \\- < in.jpg > out.png\n"
           "nohup nubrel apply big.tif big\\-nubrel.tif &\n"
           "nubrel help apply\n"
           "nubrel info\n"
           "nubrel prefs set " + Roff(SettingsExample()) + "\n"
           "nubrel prefs show\n"
           "nubrel prefs reset\n.fi\n";
    out += ".SH SEE ALSO\n" + RoffParagraphs(ManualSeeAlso());
    return out;
}

namespace {

// The script's head: what it is, and _nubrel_names, which completes file
// or folder names. Plain bash (complete, compgen, compopt), so that sourcing the file is
// enough without the bash-completion package. Names are completed one
// per line, as typed (a backslash or quotes taken off first), so that a
// name with a space is one candidate and readline quotes it.
std::string CompletionHead()
{
    return
        "# bash completion for nubrel: commands, their options, --format's choices, the\n"
        "# settings of 'nubrel prefs set' and file names. Plain bash: source this file\n"
        "# from ~/.bashrc, or let the bash-completion package load it.\n"
        R"sh(_nubrel_names()
{
    local word=$2 plain="" i
    case $word in
        \'*) plain=${word#\'}; plain=${plain%\'} ;;
        *)
            [[ $word == \"* ]] && { word=${word#\"}; word=${word%\"}; }
            for ((i = 0; i < ${#word}; i++)); do
                [[ ${word:i:1} == \\ ]] && ((i++))
                plain+=${word:i:1}
            done ;;
    esac
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$1" -- "$plain")
}
)sh";
}

// The preset names, one a line (a name may hold spaces), as the store
// holds them now.
constexpr const char* kPresetNames =
    "_nubrel_presets()\n{\n"
    "    local IFS=$'\\n'\n"
    "    COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" preset list --names 2>/dev/null)\" -- \"$cur\"))\n"
    "}\n";

// After a command with actions (prefs, preset): the settings after
// 'prefs set', preset names after a preset action that takes one, a file
// after 'preset import', else the actions.
std::string ActionWordsCompletion(const CommandSpec& command)
{
    // The text starts with elif and ends without fi: it continues the if that BashCompletion()
    // opens for each command, which also closes it. "=" is added to each setting so that the value
    // can be typed straight on, and nospace stops bash from putting a space after it.
    std::vector<std::string> settings;
    for (const SettingInfo& info : SettingTable())
        settings.push_back(std::string(info.name) + "=");
    // The words before the cursor are joined and padded with spaces, so " set " matches a whole
    // word at any place and further KEY=VALUE pairs are completed too. At "nubrel prefs set d"
    // COMP_CWORD is 3, and words 1 and 2 give " prefs set ". The preset branches look at the
    // previous word alone.
    return "            elif [[ \"$command\" == prefs && \" ${COMP_WORDS[*]:1:COMP_CWORD-1} \" == *\" set \"* ]]; then\n"
           "                compopt -o nospace 2>/dev/null\n"
           "                COMPREPLY=($(compgen -W \"" + Words(settings) + "\" -- \"$cur\"))\n"
           "            elif [[ \"$command\" == preset && \"$prev\" == @(show|save|delete|rename|export) ]]; then\n"
           "                _nubrel_presets\n"
           "            elif [[ \"$command\" == preset && \"$prev\" == import ]]; then\n"
           "                _nubrel_names -f \"$cur\"\n"
           "            else\n"
           "                COMPREPLY=($(compgen -W \"" + Words(command.actions) + "\" -- \"$cur\"))\n";
}

}  // namespace

// The script decides in three steps: with no command typed yet it offers commands and top options;
// then the previous word may be an option whose value is wanted; last, the command decides. The
// order matters, since an option's value must be settled before the command's own words are
// offered.
std::string BashCompletion()
{
    std::string out = CompletionHead() +
        std::string(kPresetNames) +
        "_nubrel()\n{\n"
        "    local cur prev command i\n"
        "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
        "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "    command=\"\"\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case \"${COMP_WORDS[i]}\" in -*) ;; *) command=\"${COMP_WORDS[i]}\"; break ;; esac\n"
        "    done\n"
        "    if [[ -z \"$command\" ]]; then\n"
        "        COMPREPLY=($(compgen -W \"";
    std::vector<std::string> commands;
    for (const CommandSpec& command : Commands())
        commands.push_back(command.name);
    std::vector<std::string> top = {"--help"};
    for (const OptionSpec& option : TopOptions())
        top.push_back(option.name);
    out += Words(commands) + " " + Words(top) + "\" -- \"$cur\"))\n        return\n    fi\n";
    out += "    case \"$prev\" in\n";
    for (const CommandSpec& command : Commands())
        for (const OptionSpec& option : command.options) {
            // Only the choices are offered; aliases are left out, so that one format does not show
            // up under several words.
            if (option.kind == ValueKind::Choice)
                out += "        " + option.name + ") COMPREPLY=($(compgen -W \"" + Words(option.choices) +
                       "\" -- \"$cur\")); return ;;\n";
        }
    // Only names of files are completed as file names (quoted, a slash
    // after a folder); a setting's "name=" must not become "name\=".
    out += "        -o|--out-dir) _nubrel_names -d \"$cur\"; return ;;\n"
           "        --addon) _nubrel_names -f \"$cur\"; return ;;\n"
           "        --preset) _nubrel_presets; return ;;\n";
    // Options whose value is a number or text: nothing to offer.
    std::vector<std::string> valued;
    // Options that several commands have, such as --seed, are taken once. --addon, --out-dir and
    // --preset are left out because they have branches of their own above.
    for (const CommandSpec& command : Commands())
        for (const OptionSpec& option : command.options)
            if ((option.kind == ValueKind::Whole || option.kind == ValueKind::Text) && option.name != "--addon" &&
                option.name != "--out-dir" && option.name != "--preset" && std::find(valued.begin(), valued.end(), option.name) == valued.end())
                valued.push_back(option.name);
    std::string pattern;
    for (const std::string& v : valued)
        pattern += (pattern.empty() ? "" : "|") + v;
    // Long names alone are gathered, so -j is written by hand; it and -o, handled above, are the
    // short names of options with a value. Another such short name has to be added here, or
    // completion after it would offer the command's words.
    out += "        " + pattern + "|-j) COMPREPLY=(); return ;;\n    esac\n";
    out += "    case \"$command\" in\n";
    for (const CommandSpec& command : Commands()) {
        std::vector<std::string> options = {"--help"};
        for (const OptionSpec& option : command.options) {
            options.push_back(option.name);
            if (!option.shortName.empty())
                options.push_back(option.shortName);
        }
        out += "        " + command.name + ")\n";
        out += "            if [[ \"$cur\" == -* ]]; then\n"
               "                COMPREPLY=($(compgen -W \"" + Words(options) + "\" -- \"$cur\"))\n";
        // Actions are looked at before takesFiles. That also serves help, whose actions are the
        // command names: none of the prefs and preset branches match it, so it ends in the else
        // that lists them.
        if (!command.actions.empty()) {
            out += ActionWordsCompletion(command);
        } else if (command.takesFiles) {
            out += "            else\n"
                   "                _nubrel_names -f \"$cur\"\n";
        } else {
            out += "            else\n"
                   "                COMPREPLY=()\n";
        }
        out += "            fi ;;\n";
    }
    // complete ties the function to the name nubrel. No fallback option is given, so where
    // COMPREPLY is left empty bash does not turn to file names by itself.
    out += "    esac\n}\ncomplete -F _nubrel nubrel\n";
    return out;
}
