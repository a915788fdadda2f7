/*
 * Turns the words of a command line into a ParsedArgs in one pass from left to right, stopping at
 * the first failure. Parser::Run sorts each word into an option, the command or a plain word; once
 * the command is found, its table replaces the top one for the options that follow. Values pass
 * through Store, which checks them and records them under the option's long name, the key by which
 * ParsedArgs reads them back. A name that matches nothing is compared with the known ones by edit
 * distance, so that the message can propose the likely one.
 */
#include "ArgParser.h"

#include "WholeNumber.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Range(const OptionSpec& option)
{
    return std::to_string(option.min) + ".." + std::to_string(option.max);
}

// Counts the single-letter insertions, removals and replacements that turn a into b, keeping one
// row of the table instead of all of it. Two swapped letters cost 2: "dpeth" against "depth".
size_t Distance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // The previous row's value at j - 1 is still needed after row[j - 1] has been overwritten,
        // so it is carried along in diagonal.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// NearestName applies this to both sides of a comparison, so "--No_Clobber" is at distance 0 from
// "--no-clobber". The lambda takes an unsigned char because std::tolower is undefined for negative
// values.
std::string Normalized(std::string word)
{
    std::replace(word.begin(), word.end(), '_', '-');
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return word;
}

// What the parser knows at one point: the command's options, or nubrel's own.
struct Scope {
    // Borrowed from the command table, which must outlive the scope.
    const std::vector<OptionSpec>* options;
    std::string where;  // " for apply", or ""
    std::string helpCommand;
};

// Matches the whole name exactly, case included; abbreviations are not accepted. The test for an
// empty short name matters when NextValue looks up an empty word, which would otherwise match the
// first option that has no short form.
const OptionSpec* Lookup(const Scope& scope, const std::string& name)
{
    for (const OptionSpec& option : *scope.options)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

// A single letter is too far from any long name for edit distance to help, so it gets a guess of
// its own: the first option in table order that starts with that letter and has no short form.
// Without a guess the message points to --help.
Failure UnknownOption(const Scope& scope, const std::string& name)
{
    std::vector<std::string> names = {"--help"};
    std::string byLetter;
    for (const OptionSpec& option : *scope.options) {
        names.push_back(option.name);
        // "-V" is most likely "--version": a short option is a long one's first letter.
        if (name.size() == 2 && option.shortName.empty() &&
            std::tolower((unsigned char)name[1]) == option.name[2] && byLetter.empty())
            byLetter = option.name;
    }
    std::string nearest = name.size() == 2 ? byLetter : NearestName(name, names);
    std::string message = "unknown option " + name + scope.where;
    if (!nearest.empty())
        return Fail(EX_USAGE, message + " (did you mean " + nearest + "?)");
    return Fail(EX_USAGE, message + " (nubrel " + scope.helpCommand + "--help lists them)");
}

// "-strip", "-resize": three letters or more (and dashes) after one dash.
bool LooksLikeWord(const std::string& arg)
{
    if (arg.size() < 4 || arg[1] == '-')
        return false;
    return std::all_of(arg.begin() + 1, arg.end(), [](unsigned char c) { return std::isalpha(c) || c == '-'; });
}

// A word of letters after one dash that is no chain of short options
// ("-strip"): most likely a long option with one dash too few.
Failure SingleDashWord(const Scope& scope, const std::string& word)
{
    std::vector<std::string> names = {"--help"};
    for (const OptionSpec& option : *scope.options)
        names.push_back(option.name);
    // The missing dash is put back before comparing: "-strp" becomes "--strp", one letter away
    // from "--strip".
    const std::string nearest = NearestName("-" + word, names);
    const std::string message = "unknown option " + word + scope.where + " (nubrel options start with --";
    if (!nearest.empty())
        return Fail(EX_USAGE, message + ": did you mean " + nearest + "?)");
    return Fail(EX_USAGE, message + "; nubrel " + scope.helpCommand + "--help lists them)");
}

// Whether a word after an option that needs a value is another option
// rather than the value ("-1" is a value, "--noise" and "-q" are not).
bool LooksLikeOption(const std::string& word)
{
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

Result<void> Store(ParsedArgs& parsed, const OptionSpec& option, const std::string& shown, const std::string& value)
{
    // The key is the long name, so an option given once in its short and once in its long form
    // also counts as given twice.
    if (parsed.Has(option.name)) {
        if (option.kind == ValueKind::Flag)
            return Ok();  // -v -v says no more than -v
        return Fail(EX_USAGE, option.name + " given twice");
    }
    if (option.kind == ValueKind::Whole) {
        // The number is parsed here just to refuse a bad one early; the text is what gets stored,
        // and ParsedArgs::Number parses it again.
        Result<long long> number = CheckWhole(option, value);
        if (!number)
            return number.failure();
    } else if (option.kind == ValueKind::Choice) {
        // Case and '_' do not matter in a choice, so aliases and choices must be in lower case
        // with dashes to match. What is stored is the table's spelling, never the alias as typed.
        std::string lower = Normalized(value);
        for (const auto& [alias, choice] : option.aliases)
            if (lower == alias)
                lower = choice;
        if (std::find(option.choices.begin(), option.choices.end(), lower) == option.choices.end()) {
            std::string list;
            for (const std::string& c : option.choices)
                list += (list.empty() ? "" : ", ") + c;
            return Fail(EX_USAGE, shown + ": '" + value + "' is not one of " + list);
        }
        parsed.values[option.name] = lower;
        return Ok();
    } else if (option.kind == ValueKind::Text && value.empty()) {
        // Because an empty text is refused, an empty result from ParsedArgs::Text for a Text
        // option means that it was not given.
        return Fail(EX_USAGE, shown + " needs a value");
    }
    parsed.values[option.name] = value;
    return Ok();
}

class Parser {
public:
    // Keeps a reference to args, which must outlive the parser. Run moves the result out, so a
    // parser serves for one run.
    explicit Parser(const std::vector<std::string>& args) : fArgs(args) {}

    Result<ParsedArgs> Run()
    {
        Scope scope{&TopOptions(), "", ""};
        bool optionsEnded = false;
        for (fAt = 0; fAt < fArgs.size(); ++fAt) {
            const std::string& arg = fArgs[fAt];
            // After the first "--", words starting with '-' are plain words, and so is a second
            // "--"; the first word is still taken as the command if none came before. A lone "-"
            // is one character long and is never an option.
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
                if (Result<void> done = Option(scope, arg); !done)
                    return done.failure();
            } else if (!fParsed.command) {
                const CommandSpec* command = FindCommand(arg);
                if (!command)
                    return UnknownCommand(arg);
                fParsed.command = command;
                // From here on options are looked up in the command's own table, so a top-level
                // option has to come before the command unless the command lists it too.
                scope = Scope{&command->options, " for " + command->name, command->name + " "};
            } else {
                fParsed.words.push_back(arg);
            }
        }
        return std::move(fParsed);
    }

private:
    Failure UnknownCommand(const std::string& word) const
    {
        std::vector<std::string> names;
        for (const CommandSpec& command : Commands())
            names.push_back(command.name);
        const std::string nearest = NearestName(word, names);
        if (!nearest.empty())
            return Fail(EX_USAGE, "unknown command '" + word + "' (did you mean '" + nearest + "'?)");
        return Fail(EX_USAGE, "unknown command '" + word + "' (the commands are apply, info, prefs, preset, panel and gui)");
    }

    Result<void> Option(const Scope& scope, const std::string& arg)
    {
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after a request for help, so a mistake later in the line is still
            // reported as a failure.
            fParsed.help = true;
            return Ok();
        }
        if (arg.rfind("--", 0) == 0) {
            // The first '=' splits the word, so a value may contain more of them: "--suffix=a=b"
            // gives "a=b". Without one, substr takes the whole word.
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const OptionSpec* option = Lookup(scope, name);
            if (!option)
                return UnknownOption(scope, name);
            if (option->kind == ValueKind::Flag) {
                if (eq != std::string::npos)
                    return Fail(EX_USAGE, name + " takes no value");
                return Mark(*option);
            }
            if (eq != std::string::npos)
                return Store(fParsed, *option, name, arg.substr(eq + 1));
            return NextValue(scope, *option, name);
        }
        // A long option written with one dash, as other picture tools spell
        // theirs ("-quality 50"), is refused before it reads as a chain of
        // short ones ("-q -u...", or "-n -o lobber" for "-no-clobber").
        const std::string asLong = "-" + arg.substr(0, arg.find('='));
        if (arg.size() > 2 && (Lookup(scope, asLong) || asLong == "--help"))
            return Fail(EX_USAGE, "unknown option " + arg.substr(0, arg.find('=')) + scope.where +
                                      " (nubrel options start with --: did you mean " + asLong + "?)");
        // One or more short options: "-q", "-qv", "-j4", "-o DIR".
        for (size_t i = 1; i < arg.size(); ++i) {
            // An '=' met here follows a flag, as in "-q=5": an option that takes a value would
            // already have taken the rest of the word.
            if (arg[i] == '=' && i > 1)
                return Fail(EX_USAGE, std::string("-") + arg[i - 1] + " takes no value");
            const std::string name = std::string("-") + arg[i];
            const OptionSpec* option = Lookup(scope, name);
            if (name == "-h") {
                fParsed.help = true;
                continue;
            }
            // Tested at the first unknown letter, not before the loop, so that a real chain such
            // as "-qv" is read as short options.
            if (!option && LooksLikeWord(arg.substr(0, arg.find('='))))
                return SingleDashWord(scope, arg.substr(0, arg.find('=')));
            if (!option)
                return UnknownOption(scope, i == 1 ? arg.substr(0, 2) : name);
            if (option->kind == ValueKind::Flag) {
                if (Result<void> done = Mark(*option); !done)
                    return done;
                continue;
            }
            // The rest of the word is the value, whatever it holds, so an option with a value ends
            // the chain: "-qj4" is -q and then -j with "4".
            if (i + 1 < arg.size())
                return Store(fParsed, *option, name, arg.substr(i + 1));
            return NextValue(scope, *option, name);
        }
        return Ok();
    }

    Result<void> Mark(const OptionSpec& option)
    {
        if (option.name == "--version")
            fParsed.version = true;
        return Store(fParsed, option, option.name, "");
    }

    // Takes the word after the option as its value. On success fAt moves onto that word, so Run's
    // loop does not read it again as a command or plain word.
    Result<void> NextValue(const Scope& scope, const OptionSpec& option, const std::string& shown)
    {
        if (fAt + 1 >= fArgs.size())
            return Fail(EX_USAGE, shown + " needs a value");
        const std::string& next = fArgs[fAt + 1];
        // A text may well start with '-' ("--suffix -nubrel"); only a known
        // option is taken for the value left out.
        const std::string nextName = next.substr(0, next.find('='));
        // A number or choice is refused by the look of the next word, even when it names no known
        // option, while "-1" passes and gets the clearer range message from CheckWhole.
        const bool isOption = option.kind == ValueKind::Text
                                  ? Lookup(scope, nextName) || next == "--help" || next == "-h" || next == "--"
                                  : LooksLikeOption(next) || next == "--";
        // The hint proposes the "=" form, which exists for long options alone. It is left out when
        // the next word has its own '=' or is "--".
        if (isOption && option.kind == ValueKind::Text && next != "--" && next.find('=') == std::string::npos &&
            shown.rfind("--", 0) == 0)
            return Fail(EX_USAGE, shown + " needs a value (for one that starts with '-', write " + shown + "=" +
                                      next + ")");
        if (isOption)
            return Fail(EX_USAGE, shown + " needs a value");
        return Store(fParsed, option, shown, fArgs[++fAt]);
    }

    const std::vector<std::string>& fArgs;
    size_t fAt = 0;
    ParsedArgs fParsed;
};

}  // namespace

// Empty both when the option is absent and when its stored text is no number, as for a flag, which
// is stored as "".
std::optional<long long> ParsedArgs::Number(const std::string& name) const
{
    auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    WholeNumber number = ParseWholeNumber(it->second);
    return number.ok() ? std::optional<long long>(number.value) : std::nullopt;
}

std::string ParsedArgs::Text(const std::string& name) const
{
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

// A text that is a number but cannot be used, for being out of range or not ok() in some other
// way, ends in one of the two last messages. They print the text as typed, since number.value may
// not stand for it.
Result<long long> CheckWhole(const OptionSpec& option, const std::string& text)
{
    const WholeNumber number = ParseWholeNumber(text);
    if (number.state == WholeNumber::Malformed)
        return Fail(EX_USAGE, option.name + ": '" + text + "' is not a whole number (" + Range(option) + ")");
    if (number.ok() && number.value >= option.min && number.value <= option.max)
        return number.value;
    if (!option.noun.empty())
        return Fail(EX_USAGE, option.name + ": " + text + " is not " + option.noun + " (" + Range(option) + ")");
    return Fail(EX_USAGE, option.name + ": " + text + " is outside " + Range(option));
}

std::string NearestName(const std::string& word, const std::vector<std::string>& names)
{
    const std::string wanted = Normalized(word);
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& name : names) {
        const size_t d = Distance(wanted, Normalized(name));
        // Strictly less, so of two names equally near the one earlier in the list wins. With no
        // names, bestDistance stays at npos and the result is empty.
        if (d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    // A slip is a letter or two; a longer word may take one more.
    const size_t letters = wanted.size() - std::min<size_t>(wanted.size(), wanted.rfind("--", 0) == 0 ? 2 : 0);
    // The leading "--" is not counted as letters: "--dept" has 4, so one slip is allowed, and
    // "--depth" at distance 1 is proposed. "--qualtiy" has 7, so its two wrong letters still lead
    // to "--quality".
    const size_t allowed = letters <= 4 ? 1 : letters <= 8 ? 2 : 3;
    return bestDistance <= allowed ? best : std::string();
}

Result<ParsedArgs> ParseArgs(const std::vector<std::string>& args)
{
    return Parser(args).Run();
}
