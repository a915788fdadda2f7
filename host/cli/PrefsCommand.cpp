/*
 * Shows, changes or forgets the stored settings of the add-on. RunPrefs turns away wrong argument
 * combinations, opens the add-on to learn its settings, checks the assignments, and then opens the
 * store; a reset branches off before that because Reset opens the store itself. Report prints a
 * failure's message and hands back its exit code, so a caller can return it directly. The trouble
 * value passed to opening and saving tells a damaged store, which can be moved aside, from one
 * that failed otherwise.
 */
#include "ArgParser.h"
#include "Commands.h"
#include "EffectHost.h"
#include "Messages.h"

#include <cstdio>

namespace {

int Report(const Failure& failure)
{
    PrintError(failure.message);
    return failure.exitCode;
}

std::string Show(const SettingSpec& spec, int32 value)
{
    if (spec.type == B_BOOL_TYPE)
        return value ? "true" : "false";
    return std::to_string(value);
}

using Changes = std::vector<std::pair<const SettingSpec*, int32>>;

// Every assignment checked before the store is touched.
Result<Changes> CheckAssignments(const Settings& settings, const std::vector<std::string>& assignments)
{
    // Each entry holds the spec pointer from ByName rather than a copy of the spec, so settings
    // must still be alive when SetAndSave uses it.
    Changes changes;
    for (const std::string& assignment : assignments) {
        // The first equals sign splits, so a=b=c has the value b=c; =5 is refused for its empty
        // key, and an empty value is left for Parse to judge.
        size_t eq = assignment.find('=');
        if (eq == std::string::npos || eq == 0)
            return Fail(EX_USAGE, "\"" + assignment + "\" is not KEY=VALUE");
        std::string key = assignment.substr(0, eq);
        // Hyphens become underscores, so a-b finds the setting a_b. The messages below still quote
        // the key as typed.
        for (char& c : key)
            if (c == '-')
                c = '_';
        const SettingSpec* spec = settings.ByName(key);
        if (!spec) {
            std::string known;
            std::vector<std::string> names;
            for (const SettingSpec& s : settings.Specs()) {
                known += (known.empty() ? "" : ", ") + s.name;
                names.push_back(s.name);
            }
            const std::string nearest = NearestName(key, names);
            if (!nearest.empty())
                return Fail(EX_USAGE, "unknown setting \"" + assignment.substr(0, eq) + "\" (did you mean " +
                                          nearest + "?)");
            return Fail(EX_USAGE, "unknown setting \"" + assignment.substr(0, eq) + "\" (known: " + known + ")");
        }
        Result<int32> value = Settings::Parse(*spec, assignment.substr(eq + 1), spec->name);
        if (!value)
            return value.failure();
        changes.emplace_back(spec, *value);
    }
    return changes;
}

// Sets the values in the order given and stops at the first failure, in which case Save is not
// reached. A key given twice is set twice, the later value last.
Result<void> SetAndSave(PrefsStore& store, const Changes& changes, PrefsStore::Trouble* trouble)
{
    for (const auto& [spec, value] : changes) {
        Result<void> done = spec->type == B_BOOL_TYPE ? store.SetBool(spec->name, value != 0)
                                                      : store.SetInt32(spec->name, value);
        if (!done)
            return done;
    }
    return store.Save(trouble);
}

constexpr const char* kReset = "'nubrel prefs reset' moves it aside and starts a new store";

Result<void> ResetAndSave(PrefsStore& store, PrefsStore::Trouble* trouble)
{
    // Goes by the store's own keys instead of the add-on's settings, so keys the add-on does not
    // know are removed too.
    for (const std::string& key : store.Keys())
        if (Result<void> removed = store.Remove(key); !removed)
            return removed;
    return store.Save(trouble);
}

// Forgets the stored settings. A damaged or foreign store (found when it is
// opened, or by the check before its first write) is never changed: it is
// moved aside whole and a new one started.
int Reset(const Settings& settings)
{
    if (!PrefsStore::Exists())
        return 0;  // nothing stored: nothing to forget, and no store to make
    PrefsStore::Trouble trouble = PrefsStore::Trouble::None;
    std::string problem;
    int code = EX_CONFIG;
    {
        // Opening and saving report through the same trouble variable, so damage found at either
        // point leads to the move below.
        Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(settings.SetName(), &trouble);
        if (store) {
            Result<void> saved = ResetAndSave(**store, &trouble);
            if (saved)
                return 0;
            problem = saved.failure().message;
            code = saved.failure().exitCode;
        } else {
            problem = store.failure().message;
            code = store.failure().exitCode;
        }
        // Damage is the one reason to move the file; after any other failure the store stays where
        // it is.
        if (trouble != PrefsStore::Trouble::Damaged)
            return Report(Fail(code, problem));
    }  // closed before its file moves
    Result<std::string> aside = PrefsStore::MoveAside();
    if (!aside)
        return Report(Fail(aside.failure().exitCode, problem + "; " + aside.failure().message));
    // The new store is opened before the notes, but its failure is reported after them, so the
    // user still learns where the old one went.
    Result<std::unique_ptr<PrefsStore>> fresh = PrefsStore::Open(settings.SetName());
    PrintNote(problem);
    PrintNote("the old store is kept, unchanged, as " + *aside);
    if (!fresh)
        return Report(fresh.failure());
    PrintNote("a new, empty store starts at " + (*fresh)->Path());
    return 0;
}

// store is null when it cannot be used: a run takes the defaults then.
void PrintShow(const Settings& settings, PrefsStore* store)
{
    std::printf("Store: %s (set \"%s\" of %s)%s\n\n",
                store ? store->Path().c_str() : PrefsStore::DatabasePath().c_str(), settings.SetName().c_str(),
                PrefsStore::kSignature, store ? "" : ", not usable");
    std::printf("%-12s %-8s %-8s %-8s %s\n", "setting", "stored", "default", "a run", "from");
    // No options are given here, so each value comes from the store or the add-on's default; with
    // a null store the defaults remain.
    for (const ResolvedSetting& r : settings.Resolve({}, store)) {
        std::string stored = r.stored ? Show(*r.spec, *r.stored) : "-";
        std::string note = std::string(r.source == std::string("stored") ? "the store" : "the add-on's default");
        // An out-of-range value is shown as it is, with a remark: 120 stored for a setting of 0 to
        // 100 prints 120 and "outside 0..100".
        if (r.spec->type == B_INT32_TYPE && (r.value < r.spec->min || r.value > r.spec->max))
            note += " (outside " + std::to_string(r.spec->min) + ".." + std::to_string(r.spec->max) +
                    ": 'nubrel apply' refuses it)";
        std::printf("%-12s %-8s %-8s %-8s %s\n", r.spec->name.c_str(), stored.c_str(),
                    Show(*r.spec, r.spec->defaultValue).c_str(), Show(*r.spec, r.value).c_str(), note.c_str());
    }
    for (const std::string& key : store ? store->Keys() : std::vector<std::string>())
        if (!settings.ByName(key))
            std::printf("%-12s (not a setting of the add-on; kept)\n", key.c_str());
    std::printf("\nOptions given to 'nubrel apply' override both.\n");
}

}  // namespace

int RunPrefs(const PrefsOptions& options)
{
    // Answered before the add-on or the store is opened, so the path can be had even when either
    // is unusable.
    if (options.action == "path") {
        std::printf("%s\n", PrefsStore::DatabasePath().c_str());
        return 0;
    }
    if (options.action != "set" && !options.assignments.empty())
        return Report(Fail(EX_USAGE, "prefs " + options.action + " takes no KEY=VALUE"));
    if (options.action == "set" && options.assignments.empty())
        return Report(Fail(EX_USAGE, "prefs set needs at least one KEY=VALUE (for example " +
                                         SettingsExample().substr(0, SettingsExample().find(' ')) + ")"));

    Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(AddOnSearch{options.addon});
    if (!host)
        return Report(host.failure());
    const Settings* settings = &(*host)->GetSettings();

    // Runs before the store is opened, so a mistyped key changes nothing. For actions other than
    // set the list is empty here, and so is the result.
    Result<Changes> changes = CheckAssignments(*settings, options.assignments);
    if (!changes)
        return Report(changes.failure());
    if (options.action == "reset")
        return Reset(*settings);
    PrefsStore::Trouble trouble = PrefsStore::Trouble::None;
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(settings->SetName(), &trouble);
    // Damage alone gets the reset advice. Without set, the defaults are still printed, but the
    // exit code stays EX_CONFIG, so a caller can tell this from a normal listing.
    if (!store && trouble == PrefsStore::Trouble::Damaged) {
        if (options.action == "set")
            return Report(Fail(EX_CONFIG, store.failure().message + "; nothing changed (" + kReset + ")"));
        // What a run would do: say so and show the defaults it would use.
        PrintError(store.failure().message + "; a run uses the built-in settings (" + kReset + ")");
        PrintShow(*settings, nullptr);
        return EX_CONFIG;
    }
    if (!store)
        return Report(store.failure());
    if (options.action == "set") {
        // Damage away from the settings is found only by the check before
        // the first write; the way out is the same as for any damage.
        Result<void> saved = SetAndSave(**store, *changes, &trouble);
        if (!saved && trouble == PrefsStore::Trouble::Damaged)
            return Report(Fail(saved.failure().exitCode, saved.failure().message + " (" + kReset + ")"));
        return saved ? 0 : Report(saved.failure());
    }
    PrintShow(*settings, store->get());
    return 0;
}
