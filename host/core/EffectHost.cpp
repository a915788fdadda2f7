/*
 * Turns a search for the add-on into an object that can run it. Open finds and loads the module,
 * then Over reads its settings; a failure at either step is returned before an EffectHost exists.
 * For a run, Resolve settles the values, MakeSpec packs them with a seed and Run passes the spec
 * to RunEffect. The caller must look at ResolvedRun::stored before MakeSpec, which does not check
 * it.
 */
#include "EffectHost.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders of a colon-separated list, empty ones left out.
std::vector<std::string> SplitFolders(const std::string& list)
{
    std::vector<std::string> folders;
    size_t start = 0;
    // The bound includes size() because a trailing colon leaves start there, where substr still
    // gives an empty string. For "/a::/b", start goes 0, 3, 4 and the result is "/a" and "/b".
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty())
            folders.push_back(std::move(folder));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return folders;
}

// Null when the variable is unset or empty, so that Folders and FindAddOn agree on whether it is
// in force.
const char* AddOnPathVariable()
{
    const char* env = std::getenv("NUBREL_ADDON_PATH");
    return env && *env ? env : nullptr;
}

}  // namespace

std::string AddOnSearch::BesideBinary()
{
    return ExecutableFolder() + "/../lib/nubrel/add-ons";
}

std::vector<std::string> AddOnSearch::Folders() const
{
    if (const char* env = AddOnPathVariable()) {
        std::vector<std::string> list = SplitFolders(env);
        // Added last, so a value of nothing but colons still leaves one folder to search. The
        // host's own folders are not consulted in this branch.
        list.push_back(BesideBinary());
        return list;
    }
    return folders.empty() ? std::vector<std::string>{BesideBinary()} : folders;
}

Result<std::unique_ptr<AddOn>> FindAddOn(const AddOnSearch& search)
{
    if (!search.path.empty())
        return AddOn::Load(search.path);
    // With the variable in force the file keeps the path as spelled, even when it turns up beside
    // the binary.
    const bool real = search.realPath && !AddOnPathVariable();
    std::string tried;
    for (const std::string& folder : search.Folders()) {
        const std::string candidate = folder + "/" + AddOn::kFileName;
        if (IsFile(candidate)) {
            char resolved[PATH_MAX];
            // The first file found decides: if it does not load, its failure is returned and later
            // folders are not tried. Should realpath fail, the unresolved path is used.
            return AddOn::Load(real && ::realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate);
        }
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    return Fail(EX_UNAVAILABLE, std::string("no add-on ") + AddOn::kFileName + " found (looked in " + tried + "; " +
                                    search.advice + ")");
}

EffectHost::EffectHost(std::unique_ptr<AddOn> addOn, Settings settings)
    : fAddOn(std::move(addOn)), fSettings(std::move(settings))
{
}

Result<std::unique_ptr<EffectHost>> EffectHost::Open(const AddOnSearch& search)
{
    Result<std::unique_ptr<AddOn>> addOn = FindAddOn(search);
    if (!addOn)
        return addOn.failure();
    return Over(std::move(*addOn));
}

Result<std::unique_ptr<EffectHost>> EffectHost::Over(std::unique_ptr<AddOn> addOn)
{
    // Read while addOn still owns the module; on failure, returning destroys it and so closes the
    // module.
    Result<Settings> settings = Settings::FromAddOn(*addOn);
    if (!settings)
        return settings.failure();
    return std::unique_ptr<EffectHost>(new EffectHost(std::move(addOn), std::move(*settings)));
}

Result<std::vector<std::pair<std::string, int32>>> EffectHost::CheckGiven(
    const std::vector<std::pair<std::string, long long>>& given) const
{
    return fSettings.CheckGiven(given, Path());
}

PrefsStore::ForRun EffectHost::OpenStore() const
{
    return PrefsStore::OpenForRun(fSettings.SetName());
}

ResolvedRun EffectHost::Resolve(const std::vector<std::pair<std::string, int32>>& given,
                                const std::vector<std::pair<std::string, int32>>& preset) const
{
    ResolvedRun run;
    PrefsStore::ForRun opened = OpenStore();
    run.trouble = opened.trouble;
    run.notice = std::move(opened.notice);
    run.settings = fSettings.Resolve(given, opened.store.get(), preset);
    opened.store.reset();
    if (run.trouble == PrefsStore::Trouble::Busy) {
        // The stored settings could not be read: a run must not go on with others.
        run.stored = Fail(EX_TEMPFAIL, run.notice);
        // The text now travels in stored, so a host that shows both does not say it twice. Other
        // troubles keep their notice and go on to CheckStored.
        run.notice.clear();
        return run;
    }
    run.stored = Settings::CheckStored(run.settings);
    return run;
}

std::vector<ResolvedSetting> EffectHost::ResolveHeld(const std::vector<std::pair<std::string, int32>>& values) const
{
    return fSettings.Resolve(values, nullptr);
}

RunSpec EffectHost::MakeSpec(const ResolvedRun& run, uint32 seed) const
{
    // After any trouble with the store every value is sent, since the add-on's own reading of it
    // could not be relied on to match run.settings.
    return MakeRunSpec(run.settings, seed,
                       run.trouble == PrefsStore::Trouble::None ? SendSettings::Given : SendSettings::All);
}

RunSpec EffectHost::MakeHeldSpec(const std::vector<std::pair<std::string, int32>>& values, uint32 seed) const
{
    return MakeRunSpec(ResolveHeld(values), seed, SendSettings::All);
}

RunOutcome EffectHost::Run(Picture& picture, const RunSpec& spec, BInvoker* progress, BMessageQueue* cancel) const
{
    return RunEffect(*fAddOn, picture, spec, progress, cancel);
}
