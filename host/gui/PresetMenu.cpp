/*
 * Fills the preset menu and carries out its commands: choosing a preset sets the sliders, while
 * saving, renaming and deleting run as questions in the window's bar. Handle starts such a
 * dialogue, fAsk holds the question now open, and Key and Answer lead each reply to the step that
 * asks again, asks the next question, or changes the store and closes. fToSave, fSubject and
 * fOwnNames carry what was learned from one question to the next. fInUse is a copy of the preset
 * last applied or saved; it marks the menu item and feeds the status note until SettingsChanged
 * finds a slider that departs from it. After a change to the store, Refresh reads the list again
 * before fInUse is brought up to date.
 */
#include "PresetMenu.h"

#include "AddOnPanel.h"
#include "GuiCommands.h"
#include "GuiMenus.h"
#include "PrefsStore.h"
#include "QuestionBar.h"
#include "RunController.h"
#include "WindowStatus.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextControl.h>
#include <interface/View.h>

#include <sys/stat.h>

namespace {

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// The folded key of a name, or the name itself when it is no name at all.
std::string KeyOf(const std::string& name)
{
    Result<std::string> key = Presets::CheckName(name);
    return key ? *key : name;
}

// Names are compared by folded key, so two spellings with the same key mean one preset; a name
// that CheckName refuses is compared as it stands.
bool SameName(const std::string& a, const std::string& b)
{
    return KeyOf(a) == KeyOf(b);
}

// As a shell takes it: quoted unless it is plain.
std::string ShellWord(const std::string& word)
{
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
            std::string::npos &&
        word[0] != '-')
        return word;
    std::string quoted = "'";
    // Within single quotes a shell takes everything literally except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string BuiltInNames()
{
    std::string names;
    for (const Preset& preset : Presets::BuiltIn())
        names += (names.empty() ? "" : ", ") + preset.name;
    return names;
}

// A failure of the store itself (busy, denied, damaged), not of a name
// (EX_USAGE) or of one stored preset's text (EX_DATAERR).
bool StoreTrouble(const Failure& failure)
{
    // On true the callers end the dialogue, since no other name would help; on false they go on
    // with it.
    return failure.exitCode != EX_USAGE && failure.exitCode != EX_DATAERR;
}

// The modification time of the database file, or zero when stat fails, so a file that appears or
// vanishes later also counts as a change.
struct timespec StoreTime()
{
    struct stat st{};
    if (::stat(PrefsStore::DatabasePath().c_str(), &st) != 0)
        return {};
    return st.st_mtim;
}

}  // namespace

PresetMenu::PresetMenu(Parts parts, std::function<void()> changed) : fParts(parts), fChanged(std::move(changed))
{
    Refresh();
}

// The menu.

void PresetMenu::Refresh()
{
    // Taken before the list is read: a write that falls between the two leaves an older time here,
    // and the next RefreshIfChanged reads again. The other way round, that write could go
    // unnoticed.
    fStoreTime = StoreTime();
    Result<PresetList> list = Presets::List();
    fListProblem.clear();
    if (list) {
        fListed = list->presets;
        if (!list->problems.empty())
            fListProblem = list->problems.front();
    } else {
        // With the store unreadable the menu still offers the built-in presets, and the problem
        // adds a note below them.
        fListed = Presets::BuiltIn();
        fListProblem = list.failure().message;
    }
    Rebuild();
}

void PresetMenu::RefreshIfChanged()
{
    // Tests for a different time, not a later one, so a database put back from an older copy is
    // read too.
    const struct timespec now = StoreTime();
    if (now.tv_sec != fStoreTime.tv_sec || now.tv_nsec != fStoreTime.tv_nsec)
        Refresh();
}

void PresetMenu::Rebuild()
{
    std::vector<GuiMenus::Listed> items;
    bool own = false;
    for (const Preset& preset : fListed) {
        // One line is placed, before the first preset of the user's, which relies on the list
        // giving the built-in ones first.
        if (!preset.builtIn && !own) {
            items.push_back({});  // the user's after a line
            own = true;
        }
        items.push_back({preset.name, true, fInUse && SameName(fInUse->name, preset.name)});
    }
    if (!fListProblem.empty()) {
        if (!own)
            items.push_back({});
        items.push_back({"Your presets cannot all be read (nubrel preset list)", false, false});
    }
    fParts.menus.SetList(kCmdPresetChoose, items);
}

void PresetMenu::Handle(BMessage* message)
{
    // Comes before the checks on the bar: choosing asks nothing, so it neither waits for an open
    // question nor closes one.
    if (message->what == kCmdPresetChoose) {
        const char* name = nullptr;
        if (message->FindString("name", &name) == B_OK && name)
            Choose(name);
        return;
    }
    // The bar asks the document's question: that is answered first.
    if (fParts.bar->Asking() && !Asking())
        return;
    if (Asking())
        Close("", false);  // a question of this menu's gives way to the new one
    if (message->what == kCmdPresetSave) {
        // A built-in preset's name is not offered, as SaveNamed would refuse it.
        const bool own = fInUse && !fInUse->builtIn;
        AskSaveName("Save the sliders as the preset named", own ? fInUse->name : "", fInUse && fInUse->seed);
    } else if (message->what == kCmdPresetRename || message->what == kCmdPresetDelete) {
        const bool rename = message->what == kCmdPresetRename;
        // When there is nothing to ask about, OwnPresets has already put the reason on the status
        // line.
        if (std::optional<std::vector<Preset>> own = OwnPresets(rename ? "rename" : "delete"))
            AskWhich(rename ? Ask::kRenameWhich : Ask::kDeleteWhich, *own);
    }
}

// Choosing one.

void PresetMenu::Choose(const std::string& name)
{
    // Read afresh: another program may have changed or deleted it.
    Result<Preset> found = Presets::Find(name);
    if (!found) {
        fParts.status.Set("Preset " + Quoted(name) + " not used: " + found.failure().message +
                              "; the sliders are as they were",
                          true);
        // The menu offered a preset that can no longer be used, so the list is read again.
        Refresh();
        return;
    }
    // Read before SetValues overwrites them; they are compared and described below.
    const std::vector<std::pair<std::string, int32>> before = fParts.panel.NamedValues();
    const uint32 seedBefore = fParts.runs.Seed();
    // While this is set SettingsChanged returns at once. A call to it during SetValues would
    // otherwise compare half-changed sliders with the preset still in use and drop that one,
    // losing fBefore.
    fApplying = true;
    fParts.panel.SetValues(found->values, "preset " + Quoted(found->name));
    // A preset without a seed leaves the current one alone; otherwise the run controller and the
    // text field must both get it to agree.
    if (found->seed) {
        fParts.runs.SetSeed(*found->seed);
        fParts.seedField->SetText(std::to_string(*found->seed).c_str());
    }
    fApplying = false;
    // Choosing is no step of Undo: the user's own values stay on the status
    // line while presets are tried, to be typed back.
    if (!fInUse && (before != fParts.panel.NamedValues() || seedBefore != fParts.runs.Seed())) {
        // Reached only when no preset was in use, so trying A and then B keeps the values from
        // before A in the note, not A's.
        Preset own;
        own.values = before;
        // The old seed is noted only if the preset replaced it; otherwise it is still in place.
        if (found->seed && seedBefore != *found->seed)
            own.seed = seedBefore;
        fBefore = Describe(own);
    }
    // Must follow the setting of fBefore, which goes into the note written here.
    SetInUse(*found);
    fParts.status.Set("Preset " + Quoted(found->name) + ": " + Describe(*found));
    fChanged();
}

void PresetMenu::SettingsChanged()
{
    if (!fInUse || fApplying)
        return;
    // Only the settings the preset names are compared, so moving another slider leaves it in use.
    // The seed is not compared either.
    const std::vector<std::pair<std::string, int32>> now = fParts.panel.NamedValues();
    for (const auto& [setting, value] : fInUse->values)
        for (const auto& [name, held] : now)
            if (name == setting && held != value) {
                // Copied first, because SetInUse destroys the preset that holds the name. The
                // loops also run over that preset's values, so the method has to return straight
                // after.
                const std::string left = fInUse->name;
                SetInUse(std::nullopt);
                fParts.status.Set("Settings changed by hand: preset " + Quoted(left) + " is no longer in use");
                return;
            }
}

// Takes a new preset in use, or nullopt for none. fBefore is meaningful only beside a preset, so
// it is cleared with it; the menu is rebuilt from the list already held, without reading the
// store.
void PresetMenu::SetInUse(std::optional<Preset> preset)
{
    fInUse = std::move(preset);
    if (!fInUse)
        fBefore.clear();
    fParts.status.SetPresetNote(!fInUse ? ""
                                : "using preset " + Quoted(fInUse->name) +
                                      (fBefore.empty() ? "" : " (the sliders had " + fBefore + " before)"));
    Rebuild();
}

// The questions.

bool PresetMenu::Key(BMessage* message)
{
    // Returns true when the key is used up here. A character of several UTF-8 bytes, such as é,
    // has a second byte that is not zero and is passed on to the text field.
    const char* bytes = nullptr;
    if (!Asking() || message->FindString("bytes", &bytes) != B_OK || !bytes || bytes[0] == 0 || bytes[1] != 0)
        return false;
    const bool text = fParts.bar->AskingText();
    switch (bytes[0]) {
    case B_ESCAPE:
        // Counts as a no, which at the replace question leads back to the name and closes nothing.
        Answer(QuestionBar::kNoMessage);
        return true;
    case B_ENTER:
        Answer(text ? QuestionBar::kYesMessage : fParts.bar->EnterAnswer());
        return true;
    case B_TAB:
    case ' ':
        return false;  // the focus moves; space types or presses the focused button
    default:
        return !text;  // a yes-or-no question takes no other key
    }
}

void PresetMenu::Answer(uint32 answer)
{
    const Ask ask = fAsk;
    const bool yes = answer == QuestionBar::kYesMessage;
    // Declining to replace is not giving up: the name question returns with the name and the seed
    // choice made before.
    if (!yes && ask == Ask::kReplace) {
        AskSaveName("Another name for the preset", fToSave.name, fToSave.seed.has_value());
        return;
    }
    if (!yes) {
        Close("", false);
        return;
    }
    switch (ask) {
    case Ask::kSaveName:
        SaveNamed();
        break;
    case Ask::kReplace:
        Store(true);
        break;
    case Ask::kRenameWhich:
    // One method serves both; it looks at fAsk again to see which was meant.
    case Ask::kDeleteWhich:
        WhichNamed();
        break;
    case Ask::kRenameTo:
        RenameTo();
        break;
    case Ask::kDelete:
        DeleteAsked();
        break;
    case Ask::kNone:
        break;
    }
}

// Ends the dialogue; empty text leaves the status line as it is. fToSave and fSubject are kept, so
// callers can still use them in the message that follows.
void PresetMenu::Close(const std::string& text, bool error)
{
    fAsk = Ask::kNone;
    fParts.bar->Dismiss();
    fParts.top->Invalidate();
    if (!text.empty())
        fParts.status.Set(text, error);
}

// Save current as….

void PresetMenu::AskSaveName(const std::string& question, const std::string& initial, bool keepSeed)
{
    fAsk = Ask::kSaveName;
    const std::string check = "Keep the seed " + std::to_string(fParts.runs.Seed());
    fParts.bar->AskText(question + ":", initial, "Save", check.c_str(), keepSeed);
}

void PresetMenu::SaveNamed()
{
    Preset preset;
    preset.name = fParts.bar->EntryText();
    // fAsk stays kSaveName when a name is refused, so the next answer comes back to this method.
    if (Result<std::string> key = Presets::CheckName(preset.name); !key) {
        fParts.bar->SetQuestion(key.failure().message + "; another name:");
        return;
    }
    for (const Preset& builtIn : Presets::BuiltIn())
        if (SameName(builtIn.name, preset.name)) {
            fParts.bar->SetQuestion(Quoted(builtIn.name) + " is built in and cannot be changed; another name:");
            return;
        }
    // The values are read when the name is answered, so sliders moved while the question stood are
    // saved as they are now.
    for (const auto& [name, value] : fParts.panel.NamedValues())
        preset.values.emplace_back(name, value);
    if (fParts.bar->Checked())
        preset.seed = fParts.runs.Seed();
    // Kept for Store, and for asking the name again if replacing is declined.
    fToSave = preset;
    Result<Preset> existing = Presets::Find(preset.name);
    // Has to be ruled out before the name is taken as free: a busy store also gives no preset, yet
    // may hold one of this name.
    if (!existing && StoreTrouble(existing.failure())) {
        Close("Preset " + Quoted(preset.name) + " not saved: " + existing.failure().message + "; nothing changed",
              true);
        return;
    }
    // EX_DATAERR means the name is taken though its text cannot be read, so that too needs
    // consent. What is left is an unknown name, saved without asking.
    if (existing || existing.failure().exitCode == EX_DATAERR) {
        fAsk = Ask::kReplace;
        // What would be lost: the sliders show what replaces it.
        const std::string holds = existing ? " (" + Describe(*existing) + ")" : " (its stored text is damaged)";
        fParts.bar->Ask("Replace your preset " + Quoted(existing ? existing->name : preset.name) + holds +
                            " with the sliders' values?",
                        "Replace");
        return;
    }
    Store(false);
}

void PresetMenu::Store(bool replace)
{
    Result<void> saved = Presets::Save(fToSave, replace);
    if (!saved) {
        Close("Preset " + Quoted(fToSave.name) + " not saved: " + saved.failure().message + "; nothing changed", true);
        return;
    }
    Close("", false);
    Refresh();
    // The sliders' values are now the preset's own, so there is nothing earlier to recall; cleared
    // before SetInUse writes the note.
    fBefore.clear();
    SetInUse(fToSave);
    fParts.status.Set("Saved preset " + Quoted(fToSave.name) + ": " + Describe(fToSave) +
                      "; every program here sees it (nubrel apply --preset " + ShellWord(fToSave.name) + ")");
}

// Rename… and Delete….

std::optional<std::vector<Preset>> PresetMenu::OwnPresets(const char* verb)
{
    // A list that is returned has at least one preset; failure and an empty list both give
    // nullopt, with the message already set.
    Result<PresetList> list = Presets::List();
    if (!list) {
        fParts.status.Set("Your presets cannot be listed: " + list.failure().message, true);
        return std::nullopt;
    }
    std::vector<Preset> own;
    for (const Preset& preset : list->presets)
        if (!preset.builtIn)
            own.push_back(preset);
    // The message adds the store's first problem, since presets that cannot be read may be why
    // none are listed.
    if (own.empty()) {
        fParts.status.Set(std::string("You have no presets of your own to ") + verb + "; the built-in ones (" +
                              BuiltInNames() + ") cannot be renamed or deleted. Save current as… makes one" +
                              (list->problems.empty() ? "" : " (" + list->problems.front() + ")"),
                          true);
        return std::nullopt;
    }
    return own;
}

void PresetMenu::AskWhich(Ask ask, const std::vector<Preset>& own)
{
    fAsk = ask;
    fOwnNames = Names(own);
    std::string initial;
    // Suggests the preset in use, else the only one there is; with several and none in use the
    // field starts empty.
    if (fInUse && !fInUse->builtIn)
        initial = fInUse->name;
    else if (own.size() == 1)
        initial = own.front().name;
    const bool rename = ask == Ask::kRenameWhich;
    fParts.bar->AskText(std::string(rename ? "Rename" : "Delete") + " which of your presets (" + fOwnNames + ")?",
                        initial, rename ? "Rename…" : "Delete…");
}

void PresetMenu::WhichNamed()
{
    const std::string name = fParts.bar->EntryText();
    // Find returns built-in presets as well (Choose depends on that), so they are turned away
    // first.
    for (const Preset& builtIn : Presets::BuiltIn())
        if (SameName(builtIn.name, name)) {
            fParts.bar->SetQuestion(Quoted(builtIn.name) + " is built in and cannot be renamed or deleted; yours: " +
                                    fOwnNames);
            return;
        }
    Result<Preset> found = Presets::Find(name);
    if (!found && StoreTrouble(found.failure())) {
        Close("Preset " + Quoted(name) + " left as it was: " + found.failure().message, true);
        return;
    }
    if (!found && found.failure().exitCode == EX_USAGE) {
        fParts.bar->SetQuestion("No preset " + Quoted(name) + "; yours: " + fOwnNames);
        return;
    }
    // A preset whose stored text is damaged can still be deleted.
    fSubject = found ? found->name : name;
    if (fAsk == Ask::kRenameWhich) {
        // Only damaged text can bring a failure this far. Renaming is refused, with fAsk unchanged
        // so that another preset can be named, while deleting goes on without a description.
        if (!found) {
            fParts.bar->SetQuestion(found.failure().message);
            return;
        }
        fAsk = Ask::kRenameTo;
        fParts.bar->AskText("New name for the preset " + Quoted(fSubject) + ":", fSubject, "Rename");
        return;
    }
    fAsk = Ask::kDelete;
    fParts.bar->Ask("Delete your preset " + Quoted(fSubject) +
                        (found ? " (" + Describe(*found) + ")" : std::string()) +
                        "? Every program here loses it",
                    "Delete");
}

void PresetMenu::RenameTo()
{
    const std::string to = fParts.bar->EntryText();
    // Compares the exact text, not the folded key, so a new spelling of the same name still goes
    // to Rename.
    if (to == fSubject) {
        Close("Preset " + Quoted(to) + " keeps its name", false);
        return;
    }
    if (Result<void> renamed = Presets::Rename(fSubject, to); !renamed) {
        // A store failure ends the dialogue; a refused name keeps fAsk at kRenameTo and asks
        // again.
        if (StoreTrouble(renamed.failure()))
            Close("Preset " + Quoted(fSubject) + " not renamed: " + renamed.failure().message + "; nothing changed",
                  true);
        else
            fParts.bar->SetQuestion(renamed.failure().message + "; another name:");
        return;
    }
    Close("", false);
    Refresh();
    // fInUse is a copy that Refresh does not touch, so it needs the new name too; SetInUse then
    // corrects the note and the menu's mark. fSubject still holds the old name for this test.
    if (fInUse && SameName(fInUse->name, fSubject)) {
        Preset renamed = *fInUse;
        renamed.name = to;
        SetInUse(renamed);
    }
    fParts.status.Set("Renamed preset " + Quoted(fSubject) + " to " + Quoted(to));
}

void PresetMenu::DeleteAsked()
{
    if (Result<void> deleted = Presets::Delete(fSubject); !deleted) {
        Close("Preset " + Quoted(fSubject) + " not deleted: " + deleted.failure().message, true);
        return;
    }
    Close("", false);
    Refresh();
    // Forgets the preset but moves no slider; the note and fBefore go with it.
    if (fInUse && SameName(fInUse->name, fSubject))
        SetInUse(std::nullopt);
    fParts.status.Set("Deleted preset " + Quoted(fSubject) + "; the sliders keep their values");
}

// Texts.

std::string PresetMenu::Describe(const Preset& preset)
{
    // Gives text such as "a 3, b 40, seed 7", the seed only when the preset has one.
    std::string text;
    for (const auto& [setting, value] : preset.values)
        text += (text.empty() ? "" : ", ") + setting + " " + std::to_string(value);
    if (preset.seed)
        text += ", seed " + std::to_string(*preset.seed);
    return text;
}

std::string PresetMenu::Names(const std::vector<Preset>& presets)
{
    // Enough to remind; the bar has one line.
    constexpr size_t kShown = 6;
    // Eight presets give six names and an ellipsis, exactly six give no ellipsis. The text is only
    // for display: WhichNamed looks the typed name up in the store, so one left out here can still
    // be named.
    std::string names;
    for (size_t i = 0; i < presets.size() && i < kShown; ++i)
        names += (names.empty() ? "" : ", ") + presets[i].name;
    if (presets.size() > kShown)
        names += ", …";
    return names;
}
