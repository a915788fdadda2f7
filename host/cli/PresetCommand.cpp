/*
 * Carries out the preset actions: list, show, save, rename, delete, import and export. RunPreset
 * first refuses options that do not belong to the action, then checks the number of words with
 * Needs before it reads them. The presets themselves are reached through Presets; the add-on is
 * opened just for save, where Current captures the settings a run would use. Failures end in
 * Report, whose result becomes the exit code, and the notes about a saved preset are printed once
 * the save has succeeded.
 */
#include "ApplyCommand.h"
#include "AtomicFile.h"
#include "Commands.h"
#include "EffectHost.h"
#include "Messages.h"
#include "Presets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int Report(const Failure& failure)
{
    PrintError(failure.message);
    return failure.exitCode;
}

std::string Summary(const Preset& preset)
{
    std::string text;
    for (const auto& [name, value] : preset.values)
        text += (text.empty() ? "" : ", ") + ParameterFor(name) + " " + std::to_string(value);
    if (preset.seed)
        text += ", seed " + std::to_string(*preset.seed);
    return text;
}

int List(bool namesOnly)
{
    Result<PresetList> list = Presets::List();
    if (!list)
        return Report(list.failure());
    for (const Preset& preset : list->presets) {
        if (namesOnly)
            std::printf("%s\n", preset.name.c_str());
        else
            std::printf("%-16s %-9s %s\n", preset.name.c_str(), preset.builtIn ? "built-in" : "yours",
                        Summary(preset).c_str());
    }
    // Problems are noted after the list and do not change the exit code, so the presets that could
    // be listed still count as a success.
    for (const std::string& problem : list->problems)
        PrintNote(problem);
    return EX_OK;
}

// The settings a run would use now, the options given in their place.
Result<Preset> Current(const PresetOptions& options)
{
    Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(AddOnSearch{options.addon});
    if (!host)
        return host.failure();
    auto given = (*host)->CheckGiven(options.settings);
    if (!given)
        return given.failure();
    const ResolvedRun resolved = (*host)->Resolve(*given);
    // Trouble while stored still holds is the case where a run goes on with a notice; a save stops
    // here instead.
    if (resolved.trouble != PrefsStore::Trouble::None && resolved.stored) {
        // The presets live in the same store: saving could not work either.
        const bool damaged = resolved.trouble == PrefsStore::Trouble::Damaged;
        // The notice is cut before its "; going on" part, since a save does not go on: "X; going
        // on ..." becomes "X; nothing saved". A notice without that part is kept whole, as substr
        // then takes everything.
        return Fail(resolved.trouble == PrefsStore::Trouble::Denied ? EX_NOPERM : EX_CONFIG,
                    resolved.notice.substr(0, resolved.notice.find("; going on")) + "; nothing saved" +
                        (damaged ? " ('nubrel prefs reset' moves it aside and starts a new store)" : ""));
    }
    if (!resolved.stored)
        return resolved.stored.failure();
    Preset preset;
    preset.name = options.words[0];
    // Values are taken after resolving, so stored and default ones are recorded too, not just the
    // options given. Boolean settings are skipped.
    for (const ResolvedSetting& r : resolved.settings)
        if (r.spec->info && r.spec->type == B_INT32_TYPE)
            preset.values.emplace_back(r.spec->name, r.value);
    preset.seed = options.seed;
    return preset;
}

int Export(const std::string& name, const std::string& file, bool replace)
{
    Result<Preset> preset = Presets::Find(name);
    if (!preset)
        return Report(preset.failure());
    const std::string text = Presets::ToText(*preset);
    if (file == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // stdout is buffered, so a failed write may show up no earlier than the flush.
        return std::fflush(stdout) == 0 ? EX_OK : Report(Fail(EX_IOERR, "standard output: cannot write"));
    }
    struct stat st{};
    // Anything stat finds under the name counts as existing, a folder included, and the check
    // comes before the output is created.
    if (!replace && ::stat(file.c_str(), &st) == 0)
        return Report(Fail(EX_CANTCREAT, file + ": exists; it is left alone (give --replace to replace it)"));
    Result<AtomicFile> out = AtomicFile::Create(file);
    if (!out)
        return Report(out.failure());
    size_t at = 0;
    // write may take just part of the text: of 100 bytes with 60 written, the next round sends 40
    // from offset 60. An interrupted call is repeated from the same offset. Commit is reached once
    // all bytes are written.
    while (at < text.size()) {
        const ssize_t wrote = ::write(out->Fd(), text.data() + at, text.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return Report(Fail(EX_IOERR, file + ": cannot write: " + std::strerror(errno)));
        at += size_t(wrote);
    }
    Result<void> done = out->Commit();
    return done ? EX_OK : Report(done.failure());
}

// Returns EX_OK, which is zero, for the right count, so a caller's if (int code = Needs(...)) is
// entered on failure alone. It has to pass before options.words is indexed.
int Needs(const PresetOptions& options, size_t words, const char* what)
{
    if (options.words.size() == words)
        return EX_OK;
    return Report(Fail(EX_USAGE, "preset " + options.action + " takes " + what + (options.words.size() > words ? ", not more" : "") +
                                     " (nubrel preset --help)"));
}

}  // namespace

int RunPreset(const PresetOptions& options)
{
    const std::string& action = options.action;
    const bool settingsGiven = !options.settings.empty() || options.seed;
    // Refusing here, before any action runs, keeps an option that would have no effect from
    // passing unnoticed.
    if (settingsGiven && action != "save")
        return Report(Fail(EX_USAGE, "preset " + action + " takes no settings (only preset save does)"));
    if (options.replace && action != "save" && action != "import" && action != "export")
        return Report(Fail(EX_USAGE, "--replace is for preset save, import and export"));
    if (options.names && action != "list")
        return Report(Fail(EX_USAGE, "--names is for preset list"));
    if (action == "list") {
        if (int code = Needs(options, 0, "no names"))
            return code;
        return List(options.names);
    }
    if (action == "import") {
        if (int code = Needs(options, 1, "one FILE"))
            return code;
        Result<Preset> preset = Presets::ReadFile(options.words[0]);
        if (!preset)
            return Report(Fail(preset.failure().exitCode, preset.failure().message + "; nothing imported"));
        if (Result<void> saved = Presets::Save(*preset, options.replace); !saved)
            return Report(saved.failure());
        PrintNote("imported preset \"" + preset->name + "\": " + Summary(*preset));
        return EX_OK;
    }
    if (action == "export") {
        if (int code = Needs(options, 2, "NAME and FILE"))
            return code;
        return Export(options.words[0], options.words[1], options.replace);
    }
    if (action == "rename") {
        if (int code = Needs(options, 2, "OLD and NEW"))
            return code;
        Result<void> renamed = Presets::Rename(options.words[0], options.words[1]);
        return renamed ? EX_OK : Report(renamed.failure());
    }
    // show, delete and save share this check. An action not matched by a branch above or below is
    // handled as save, so a new one needs its own branch before that point.
    if (int code = Needs(options, 1, "one NAME"))
        return code;
    const std::string& name = options.words[0];
    if (action == "show") {
        Result<Preset> preset = Presets::Find(name);
        if (!preset)
            return Report(preset.failure());
        std::fputs(Presets::ToText(*preset).c_str(), stdout);
        return EX_OK;
    }
    if (action == "delete") {
        Result<void> deleted = Presets::Delete(name);
        return deleted ? EX_OK : Report(deleted.failure());
    }
    // save: the name is checked before the add-on is looked for.
    if (Result<std::string> checked = Presets::CheckName(name); !checked)
        return Report(checked.failure());
    // Current fills in the name, values and seed; Save below stores them, with --replace passed
    // along just as import does.
    Result<Preset> preset = Current(options);
    if (!preset)
        return Report(preset.failure());
    if (Result<void> saved = Presets::Save(*preset, options.replace); !saved)
        return Report(saved.failure());
    PrintNote("saved preset \"" + name + "\": " + Summary(*preset));
    return EX_OK;
}
