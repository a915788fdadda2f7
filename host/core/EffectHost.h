#pragma once
// EffectHost: the one door a host goes through to the effect. It finds and
// loads the add-on, learns its settings (joined with SettingTable), opens
// the preferences store for a run, resolves each setting with its source,
// makes the RunSpec and runs it through RunEffect. The command, the window,
// the GIMP plug-in and the Python module do all of this here, so that a new
// host brings only its own folder.
//
// Finding the add-on (FindAddOn): a file the user named, and only it; else
// each folder of NUBREL_ADDON_PATH (colon separated) and then the add-on
// folder beside the binary (../lib/nubrel/add-ons); else, without that
// variable, the folders the host gives (by default the one beside the
// binary). This is the only code that reads NUBREL_ADDON_PATH.
//
// Ownership: the host owns the AddOn (and so the module's code); whatever a
// host made from the module (a configuration view, an accessor) must be gone
// before the EffectHost. The add-on keeps process-wide state, so runs must
// not overlap: one run at a time, on any one thread.

#include "AddOn.h"
#include "EffectRun.h"
#include "PrefsStore.h"
#include "Result.h"
#include "Settings.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class BInvoker;
class BMessageQueue;
class Picture;

// Where a host looks for the add-on.
struct AddOnSearch {
    AddOnSearch() = default;
    // The search for a file the user may have named (empty: none).
    explicit AddOnSearch(std::string file) : path(std::move(file)) {}

    // A file the user named (--addon): only it is tried. Empty: search.
    std::string path;
    // The host's own folders, searched in order when NUBREL_ADDON_PATH is
    // not set; empty: BesideBinary() alone.
    std::vector<std::string> folders;
    // Whether a file found in folders is named by its real path.
    bool realPath = false;
    // The advice that ends the failure when nothing is found.
    std::string advice = "use --addon PATH or NUBREL_ADDON_PATH";

    // The add-on folder installed or built beside the running binary.
    static std::string BesideBinary();
    // The folders searched for a file not named, in order.
    std::vector<std::string> Folders() const;
};

// The add-on that search finds, loaded. Nothing found, or a file that does
// not load: EX_UNAVAILABLE, naming the folders looked in or the file.
Result<std::unique_ptr<AddOn>> FindAddOn(const AddOnSearch& search);

// The settings of one run as resolved, and what became of the store.
struct ResolvedRun {
    std::vector<ResolvedSetting> settings;  // in the add-on's order
    PrefsStore::Trouble trouble = PrefsStore::Trouble::None;
    // One line for the user when the store could not be used (the run then
    // has the options and the defaults); empty otherwise.
    std::string notice;
    // Failed (EX_CONFIG) when a stored value is outside its range, or
    // (EX_TEMPFAIL) when another program held the store too long to read
    // it: the run must not go on.
    Result<void> stored;
};

class EffectHost {
public:
    // Finds and loads the add-on and reads its settings.
    static Result<std::unique_ptr<EffectHost>> Open(const AddOnSearch& search);
    // Over an add-on already loaded.
    static Result<std::unique_ptr<EffectHost>> Over(std::unique_ptr<AddOn> addOn);

    const AddOn& GetAddOn() const { return *fAddOn; }
    const Settings& GetSettings() const { return fSettings; }
    const std::string& Path() const { return fAddOn->Path(); }

    // Checks the (name, value) pairs a user gave: each a setting of the
    // add-on (else EX_UNAVAILABLE) and within its range (else EX_USAGE,
    // naming the option). Returns them under the settings' names.
    Result<std::vector<std::pair<std::string, int32>>> CheckGiven(
        const std::vector<std::pair<std::string, long long>>& given) const;

    // The store for a run (PrefsStore::OpenForRun over the add-on's set).
    PrefsStore::ForRun OpenStore() const;
    // Each setting as a run uses it: given (checked), else the preset's
    // (Preset::values), else stored, else the add-on's default. Opens the
    // store and closes it again.
    ResolvedRun Resolve(const std::vector<std::pair<std::string, int32>>& given,
                        const std::vector<std::pair<std::string, int32>>& preset = {}) const;
    // Each setting from values (checked), the store left out: for a host
    // that holds every value itself.
    std::vector<ResolvedSetting> ResolveHeld(const std::vector<std::pair<std::string, int32>>& values) const;

    // The RunSpec for a resolved run: only the given settings are sent when
    // the store was usable (the add-on reads the same store), every one
    // when it was not. threads is AvailableCpus().
    RunSpec MakeSpec(const ResolvedRun& run, uint32 seed) const;
    // The RunSpec with every value sent, for a host that holds them all.
    RunSpec MakeHeldSpec(const std::vector<std::pair<std::string, int32>>& values, uint32 seed) const;

    // RunEffect with this add-on; progress and cancel may be null.
    RunOutcome Run(Picture& picture, const RunSpec& spec, BInvoker* progress = nullptr,
                   BMessageQueue* cancel = nullptr) const;

private:
    EffectHost(std::unique_ptr<AddOn> addOn, Settings settings);

    std::unique_ptr<AddOn> fAddOn;
    Settings fSettings;
};
