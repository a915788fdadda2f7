#pragma once
// PresetMenu: the window's Presets menu and what its items do. The menu
// lists the presets as `nubrel preset list` does (the built-in ones, then
// the user's; the one in use ticked). Choosing one puts its settings in the
// panel's sliders (a value past a slider's end is used as a stored one is)
// and its seed, when it has one, in the seed field, and asks for a preview:
// a change of the sliders like any other, so no step of Undo (which steps
// through applied pictures). The preset's name, and the values the sliders
// had before the first preset chosen, stay on the status line while the
// sliders hold the preset's values.
//
// Save current as…, Rename… and Delete… ask in the window's question bar: a
// name in its entry, then yes or no where something would be lost (replace,
// delete). A name the presets refuse (a built-in one, a bad one, one not
// there) is said in the bar, which stays for another; a store that cannot be
// used (busy, denied, damaged) closes the bar and is said in red on the
// status line, and nothing is changed. The built-in presets are never
// renamed, deleted or replaced.
//
// Ownership: borrows the menus, the panel, the runs (for the seed), the
// seed field, the question bar, the window's top view and the status line,
// which outlive it; changed is called when the sliders or the seed changed
// (a preview is due). Threads: the window's.

#include "Presets.h"

#include <support/SupportDefs.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class AddOnPanel;
class BMessage;
class BTextControl;
class BView;
class GuiMenus;
class QuestionBar;
class RunController;
class WindowStatus;

class PresetMenu {
public:
    struct Parts {
        GuiMenus& menus;
        AddOnPanel& panel;
        RunController& runs;
        BTextControl* seedField;
        QuestionBar* bar;
        BView* top;
        WindowStatus& status;
    };
    PresetMenu(Parts parts, std::function<void()> changed);

    // Lists the presets anew in the menu.
    void Refresh();
    // The same, when the store's file changed since the last listing
    // (another program saved): cheap enough for each activation.
    void RefreshIfChanged();
    // kCmdPresetChoose (with "name"), kCmdPresetSave, kCmdPresetRename and
    // kCmdPresetDelete.
    void Handle(BMessage* message);

    // Whether the bar shows a question of this menu's.
    bool Asking() const { return fAsk != Ask::kNone; }
    // The bar's QuestionBar::kYesMessage or kNoMessage.
    void Answer(uint32 answer);
    // A B_KEY_DOWN while asking: true when taken here (Enter, Escape, and
    // under a yes-or-no question every key but Tab and space).
    bool Key(BMessage* message);
    // Another question takes the bar: this menu's is dropped.
    void Abandon() { fAsk = Ask::kNone; }
    // After the sliders changed: a change by hand ends the preset's use.
    void SettingsChanged();
    // The preset in use (none once a setting changed by hand).
    const std::optional<Preset>& InUse() const { return fInUse; }

private:
    enum class Ask { kNone, kSaveName, kReplace, kRenameWhich, kRenameTo, kDeleteWhich, kDelete };

    void Choose(const std::string& name);
    void AskSaveName(const std::string& question, const std::string& initial, bool keepSeed);
    // The user's presets for Rename and Delete; none (and said) when there
    // are none or they cannot be listed.
    std::optional<std::vector<Preset>> OwnPresets(const char* verb);
    void AskWhich(Ask ask, const std::vector<Preset>& own);
    void SaveNamed();
    void Store(bool replace);
    void WhichNamed();
    void RenameTo();
    void DeleteAsked();
    // The bar goes; the status line says text.
    void Close(const std::string& text, bool error);
    void SetInUse(std::optional<Preset> preset);
    void Rebuild();

    // each setting as "name value", comma-separated, and ", seed N".
    static std::string Describe(const Preset& preset);
    static std::string Names(const std::vector<Preset>& presets);

    Parts fParts;
    std::function<void()> fChanged;
    std::vector<Preset> fListed;
    std::string fListProblem;  // why the user's presets are not all listed
    std::optional<Preset> fInUse;
    std::string fBefore;       // the sliders' own values before the first preset chosen
    bool fApplying = false;    // the sliders are being set to a preset
    Ask fAsk = Ask::kNone;
    Preset fToSave;            // Save current as…'s, while it asks
    std::string fSubject;      // the preset Rename or Delete works on
    std::string fOwnNames;     // the user's presets, for the bar's texts
    struct timespec fStoreTime{};  // of the store's file at the last listing
};
