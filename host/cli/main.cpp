// nubrel: applies the Nubrel effect add-on to pictures from the command line.

#include "ApplyCommand.h"
#include "ArgParser.h"
#include "Commands.h"
#include "EffectHost.h"
#include "GuiCommand.h"
#include "HelpText.h"
#include "Messages.h"
#include "OutputPlan.h"
#include "PanelCommand.h"

#include <fcntl.h>
#include <sysexits.h>

#include <csignal>
#include <cstdio>

namespace {

// Whether standard output was closed when nubrel started (it is then held
// open on /dev/null, and a picture for '-' has nowhere to go).
bool gStdoutClosed = false;

// Returns the exit code, so that a caller can report a mistake and leave in one statement.
int Usage(const std::string& message)
{
    PrintError(message);
    return EX_USAGE;
}

// The add-on's defaults for help; none when it cannot be found.
SettingDefaults DefaultsFor(const std::string& addonPath)
{
    Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(AddOnSearch{addonPath});
    // An add-on that fails to open costs the help text its defaults and nothing else; the failure
    // is not reported here.
    return host ? DefaultsOf((*host)->GetSettings()) : SettingDefaults();
}

// The checks the table cannot make, then the apply command.
int Apply(const ParsedArgs& args)
{
    // Copies the parsed options into ApplyOptions and refuses combinations that contradict each
    // other. Each refusal returns before RunApply is reached, so no picture is touched by then.
    ApplyOptions apply;
    apply.paths = args.words;
    apply.settings = SettingsGiven(args);
    apply.outDir = args.Text("--out-dir");
    if (args.Has("--suffix"))
        apply.suffix = args.Text("--suffix");
    apply.overwrite = args.Has("--overwrite");
    apply.noClobber = args.Has("--no-clobber");
    apply.stdoutClosed = gStdoutClosed;
    apply.jobs = int(args.Number("--jobs").value_or(1));
    if (std::optional<long long> seed = args.Number("--seed"))
        apply.seed = uint32_t(*seed);
    if (args.Has("--select")) {
        const std::string text = args.Text("--select");
        apply.select = ParseSelection(text);
        // ParseSelection's empty result means that the text could not be read; the edges are
        // compared only after this check.
        if (!apply.select)
            return Usage("--select: '" + text + "' is not L,T,R,B (four whole numbers)");
        // Equal edges pass, so 10,10,10,10 is accepted; 20,10,10,30 is refused because right 10 is
        // below left 20.
        if (apply.select->right < apply.select->left || apply.select->bottom < apply.select->top)
            return Usage("--select " + text + " is empty (right below left or bottom above top)");
    }
    if (args.Has("--format"))
        apply.format = FormatFromOption(args.Text("--format"));
    const CommandSpec& spec = *args.command;
    // Notes which of the given options belong to particular formats, as the command's table says.
    // A new option with formats in the table is picked up here by name, but its value still has to
    // be copied separately.
    for (const OptionSpec& option : spec.options)
        if (!option.formats.empty() && args.Has(option.name))
            apply.formatOptions.push_back(option.name);
    // The fallback is the value ApplyOptions starts with, so the default stays in one place.
    // qualityGiven is kept beside it because the number alone cannot tell a default from the same
    // value typed by the user.
    apply.quality = int(args.Number("--quality").value_or(apply.quality));
    apply.qualityGiven = args.Has("--quality");
    if (std::optional<long long> effort = args.Number("--effort"))
        apply.effort = int(*effort);
    // Must follow the assignment of apply.effort above, which it reads.
    if (apply.effort && args.Has("--png-level"))
        return Usage("--effort and --png-level both set PNG's level; give one of them (--effort is for PNG and "
                     "lossless WebP)");
    apply.pngLevel = int(args.Number("--png-level").value_or(apply.pngLevel));
    apply.lossless = args.Has("--lossless");
    apply.strip = args.Has("--strip");
    apply.autoOrient = args.Has("--auto-orient");
    if (args.Has("--compression"))
        apply.tiffCompression = TiffCompressionFromName(args.Text("--compression")).value_or(apply.tiffCompression);
    apply.threads = int(args.Number("--threads").value_or(0));
    // The default passes through the signed type that Number yields and back to unsigned, so
    // without the option it comes out as it went in.
    apply.limits.maxPixels = uint64_t(args.Number("--max-pixels").value_or(int64_t(apply.limits.maxPixels)));
    apply.quiet = args.Has("--quiet");
    apply.verbose = args.Has("--verbose");
    apply.debug = args.Has("--debug");
    apply.addon = args.Text("--addon");
    apply.preset = args.Text("--preset");
    // Tests whether the option is there, not its value: even -j 1 needs a folder or a suffix. The
    // suffix is set only when --suffix was given, which is what makes this test work.
    if (args.Has("--jobs") && apply.outDir.empty() && !apply.suffix)
        return Usage("-j needs -o DIR or --suffix TEXT (several pictures)");
    if (apply.overwrite && apply.noClobber)
        return Usage("--overwrite and --no-clobber contradict each other; give one of them");
    if (apply.suffix && apply.suffix->find('/') != std::string::npos)
        return Usage("--suffix '" + *apply.suffix + "' holds a '/'; a suffix is part of a name, not a folder "
                     "(give the folder with -o DIR)");
    // Last use of apply: its contents are moved out, so any further check has to go above this
    // line.
    return RunApply(std::move(apply));
}

// Takes the first word as the action and hands the remaining ones to RunPrefs as they are. Only
// the action's name is checked here, not how many words it needs.
int Prefs(const ParsedArgs& args)
{
    const CommandSpec& spec = *args.command;
    if (args.words.empty())
        return Usage("prefs needs an action: show, set, reset or path (nubrel prefs --help)");
    PrefsOptions prefs;
    prefs.action = args.words[0];
    // The same list decides what is valid and what is suggested; when NearestName returns nothing,
    // the message lists the actions instead.
    if (std::find(spec.actions.begin(), spec.actions.end(), prefs.action) == spec.actions.end()) {
        const std::string nearest = NearestName(prefs.action, spec.actions);
        return Usage("unknown prefs action '" + prefs.action + "' (" +
                     (nearest.empty() ? "the actions are show, set, reset and path" : "did you mean '" + nearest + "'?") +
                     ")");
    }
    // For "prefs set X Y" this holds X and Y; for a lone action it is empty. The check for empty
    // words above makes begin() + 1 valid.
    prefs.assignments.assign(args.words.begin() + 1, args.words.end());
    prefs.addon = args.Text("--addon");
    return RunPrefs(prefs);
}

// "a, b or c".
std::string OneOf(const std::vector<std::string>& words)
{
    std::string text;
    // The last separator is " or ", the earlier ones are commas: three words give "a, b or c", two
    // give "a or b", and a single word stands alone.
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// Works as Prefs does, with the first word as the action, but builds its messages from the table's
// actions, so they follow a change there. Settings, seed and flags are collected whatever the
// action is; nothing here ties them to one.
int Preset(const ParsedArgs& args)
{
    const CommandSpec& spec = *args.command;
    if (args.words.empty())
        return Usage("preset needs an action: " + OneOf(spec.actions) + " (nubrel preset --help)");
    PresetOptions preset;
    preset.action = args.words[0];
    if (std::find(spec.actions.begin(), spec.actions.end(), preset.action) == spec.actions.end()) {
        const std::string nearest = NearestName(preset.action, spec.actions);
        return Usage("unknown preset action '" + preset.action + "' (" +
                     (nearest.empty() ? "the actions are " + OneOf(spec.actions) : "did you mean '" + nearest + "'?") +
                     ")");
    }
    preset.words.assign(args.words.begin() + 1, args.words.end());
    preset.settings = SettingsGiven(args);
    if (std::optional<long long> seed = args.Number("--seed"))
        preset.seed = uint32_t(*seed);
    preset.replace = args.Has("--replace");
    preset.names = args.Has("--names");
    preset.addon = args.Text("--addon");
    return RunPreset(preset);
}

// Returns EX_OK, which is zero, when the count is fine, so callers can write "if (int code = ...)"
// and leave only on an error. The message has wording for a limit of none or one; a larger limit
// would need its own.
int NoMoreWords(const ParsedArgs& args, size_t allowed)
{
    if (args.words.size() <= allowed)
        return EX_OK;
    // words[allowed] is the first word too many, and it exists because the size is above allowed.
    return Usage(args.command->name + " takes " + (allowed == 0 ? "no names" : "one name") + ", not '" +
                 args.words[allowed] + "' (nubrel " + args.command->name + " --help)");
}

// nubrel help [COMMAND]: what --help says, for nubrel or for COMMAND.
int Help(const ParsedArgs& args)
{
    if (int code = NoMoreWords(args, 1))
        return code;
    if (args.words.empty()) {
        std::fputs(TopHelp().c_str(), stdout);
        return EX_OK;
    }
    const std::string& word = args.words[0];
    const CommandSpec* command = FindCommand(word);
    if (!command) {
        // The help command's own actions in the table serve as the candidate names for a
        // suggestion.
        const std::string nearest = NearestName(word, args.command->actions);
        return Usage("help: unknown command '" + word + "' (" +
                     (nearest.empty() ? "nubrel --help lists them" : "did you mean '" + nearest + "'?") + ")");
    }
    // The add-on is opened only now, when the command is known; the general help above does
    // without it.
    std::fputs(CommandHelp(*command, DefaultsFor(args.Text("--addon"))).c_str(), stdout);
    return EX_OK;
}

// Picks the command by its name in the table. apply, prefs, preset, gui and help deal with their
// own words; the commands after them accept none.
int Dispatch(const ParsedArgs& args)
{
    const std::string& name = args.command->name;
    if (name == "apply")
        return Apply(args);
    if (name == "prefs")
        return Prefs(args);
    if (name == "preset")
        return Preset(args);
    if (name == "gui") {
        if (int code = NoMoreWords(args, 1))
            return code;
        GuiOptions gui;
        gui.image = args.words.empty() ? "" : args.words[0];
        if (std::optional<long long> seed = args.Number("--seed"))
            gui.seed = uint32_t(*seed);
        if (std::optional<long long> scale = args.Number("--scale"))
            gui.scale = int(*scale);
        gui.addon = args.Text("--addon");
        return RunGui(gui);
    }
    if (name == "help")
        return Help(args);
    // Has to stay below gui and help, which may each take one word.
    if (int code = NoMoreWords(args, 0))
        return code;
    if (name == "info")
        return RunInfo(args.Text("--addon"), args.Has("--debug"));
    // Whatever name was not matched above ends here, so a new command needs its branch before this
    // point.
    PanelOptions panel;
    panel.addon = args.Text("--addon");
    return RunPanel(panel);
}

}  // namespace

// Repairs the standard descriptors first, then sets the signals, and only then parses, so that
// nothing is opened or printed before both are in place. Each path returns an exit code from here.
int main(int argc, char** argv)
{
    // A closed 0, 1 or 2 would be handed to the next file opened (the output
    // picture), and messages would be written into it.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            // open returns the lowest free descriptor, and the loop goes upwards, so the result is
            // fd itself: with 0 and 1 closed, the first pass gets 0 and the second gets 1. Any
            // other result means that the slot could not be filled.
            if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
                return EX_OSERR;
            // Only standard output is remembered, since Apply passes that on to RunApply; a closed
            // 0 or 2 is just filled.
            gStdoutClosed = gStdoutClosed || fd == STDOUT_FILENO;
        }
    // A reader that went away (stderr piped into head) makes a write fail
    // with EPIPE, which is reported or ignored, instead of the signal ending
    // the process before it has put the output in place or cleaned up.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG and is reported, the
    // temporary file removed, instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    Result<ParsedArgs> parsed = ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed)
        return Usage(parsed.failure().message);
    const ParsedArgs& args = *parsed;
    // Without a command, only --help and --version are answered, help first if both are given;
    // anything else is a usage error.
    if (!args.command) {
        if (args.help) {
            std::fputs(TopHelp().c_str(), stdout);
            return EX_OK;
        }
        if (args.version) {
            std::printf("nubrel %s\n", NUBREL_VERSION_STRING);
            return EX_OK;
        }
        return Usage("nubrel needs a command: apply, info, prefs, preset, panel or gui (nubrel --help)");
    }
    // Help comes before Dispatch, so "nubrel apply --help" runs nothing, whatever else was given.
    // A parse failure has already returned by now.
    if (args.help) {
        std::fputs(CommandHelp(*args.command, DefaultsFor(args.Text("--addon"))).c_str(), stdout);
        return EX_OK;
    }
    return Dispatch(args);
}
