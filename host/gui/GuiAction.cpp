/*
 * Holds the constant table of window actions and the lookups that read it. A command message
 * reaches Dispatch, which finds its row by command and either has the target say a text or calls
 * the target member the row points to. Function keys go through a lookup of their own. The two
 * keyboard lists collect the rows with a help place, sort them by it and spell out their keys
 * through KeysText, so they follow the table when a row changes. Nothing here is modified after
 * the table is set up; the results are pointers into it or fresh strings.
 */
#include "GuiAction.h"

#include "GuiActionTarget.h"
#include "GuiCommands.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>

#include <algorithm>
#include <vector>

namespace {

using State = GuiAction::State;
using Target = GuiActionTarget;

constexpr uint32 kCtrl = B_CONTROL_KEY;
// Shift is a modifier of its own and the key stays lowercase: 's' with kCtrl is Save, 's' with
// kCtrlShift is Save As.
constexpr uint32 kCtrlShift = B_CONTROL_KEY | B_SHIFT_KEY;

// Each row names only the fields it uses; the others keep their defaults,
// which the compiler's field check would otherwise flag in every row.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const GuiAction kActions[] = {
    // File
    {.command = kCmdOpenChooser, .menu = "File", .label = "Open…", .shortcut = {'o', kCtrl},
     .does = &Target::FileCommand, .help = {10, nullptr, "open"}},
    {.command = kCmdSave, .menu = "File", .label = "Save", .shortcut = {'s', kCtrl}, .enabledWhen = &State::canSave,
     .does = &Target::FileCommand, .help = {11, nullptr, "save"}},
    {.command = kCmdSaveAs, .menu = "File", .label = "Save As…", .shortcut = {'s', kCtrlShift},
     .enabledWhen = &State::canSave, .does = &Target::FileCommand, .help = {12, nullptr, "save as"}},
    {.command = kCmdClose, .menu = "File", .label = "Close", .separatorBefore = true, .shortcut = {'w', kCtrl},
     .does = &Target::CloseWindow, .help = {13, nullptr, "close"}},
    {.command = kCmdQuit, .menu = "File", .label = "Quit", .shortcut = {'q', kCtrl}, .does = &Target::CloseWindow,
     .help = {14, nullptr, "quit"}},
    // Edit
    {.command = kCmdUndo, .menu = "Edit", .label = "Undo", .shortcut = {'z', kCtrl}, .enabledWhen = &State::canUndo,
     .does = &Target::Undo, .help = {20, nullptr, "undo"}},
    {.command = kCmdRedo, .menu = "Edit", .label = "Redo", .shortcut = {'z', kCtrlShift}, .more = {{'y', kCtrl}},
     .enabledWhen = &State::canRedo, .does = &Target::Redo, .help = {21, nullptr, "redo"}},
    {.command = kCmdReset, .menu = "Edit", .label = "Reset settings", .separatorBefore = true,
     .does = &Target::ResetSettings},
    {.command = kCmdSelectTool, .menu = "Edit", .label = "Select area", .separatorBefore = true,
     .shortcut = {'r', kCtrl}, .checkedWhen = &State::selectTool, .does = &Target::ViewCommand,
     .help = {50, nullptr, "select an area"}},
    {.command = kCmdClearSelection, .menu = "Edit", .label = "Clear selection", .shortcut = {'a', kCtrlShift},
     .enabledWhen = &State::selection, .does = &Target::ViewCommand, .help = {51, nullptr, "clear it"}},
    // View
    {.command = kCmdFit, .menu = "View", .label = "Fit", .shortcut = {'0', kCtrl}, .does = &Target::ViewCommand,
     .help = {41, nullptr, "fit"}},
    {.command = kCmdActualSize, .menu = "View", .label = "100 %", .shortcut = {'1', kCtrl},
     .does = &Target::ViewCommand, .help = {42, nullptr, "100 %"}},
    // "=" is the "+" key without Shift; Ctrl with either zooms as well.
    {.command = kCmdZoomIn, .menu = "View", .label = "Zoom in", .shortcut = {'+', 0},
     .more = {{'=', 0}, {'+', kCtrl}, {'=', kCtrl}}, .does = &Target::ViewCommand,
     .help = {40, "+ and -", "zoom (or the wheel)"}},
    {.command = kCmdZoomOut, .menu = "View", .label = "Zoom out", .shortcut = {'-', 0}, .more = {{'-', kCtrl}},
     .does = &Target::ViewCommand},
    {.command = kCmdSplit, .menu = "View", .label = "Split view", .separatorBefore = true, .shortcut = {'d', kCtrl},
     .checkedWhen = &State::split, .does = &Target::ViewCommand, .help = {44, nullptr, "split view"}},
    // Presets
    {.command = kCmdPresetChoose, .menu = "Presets", .listed = true, .does = &Target::PresetCommand},
    {.command = kCmdPresetSave, .menu = "Presets", .label = "Save current as…", .separatorBefore = true,
     .shortcut = {'p', kCtrlShift}, .does = &Target::PresetCommand,
     .help = {70, nullptr, "save the settings as a preset"}},
    {.command = kCmdPresetRename, .menu = "Presets", .label = "Manage: Rename…", .separatorBefore = true,
     .does = &Target::PresetCommand},
    {.command = kCmdPresetDelete, .menu = "Presets", .label = "Manage: Delete…", .does = &Target::PresetCommand},
    // Help
    {.command = kCmdShortcuts, .menu = "Help", .label = "Keyboard shortcuts (F1)", .functionKey = B_F1_KEY,
     .does = &Target::ShowShortcuts},
    {.command = kCmdAbout, .menu = "Help", .label = "About", .says = [] {
         // The lambda captures nothing, which lets it convert to the plain function pointer that
         // says holds.
         return std::string(
             "Nubrel: a woven pile look (relief, grain, wandering rows and columns) for your pictures");
     }},
    // The buttons and fields. Enter is Apply as the default button; Escape
    // cancels a run among the other things the window's key handling does
    // with it.
    {.command = kCmdApply, .does = &Target::Apply, .help = {30, "Enter", "apply"}},
    {.command = kCmdCancelRun, .does = &Target::CancelRun, .help = {31, "Esc", "cancel (a drag, a question, a menu, the file panel, a run)"}},
    {.command = kCmdNewSeed, .does = &Target::NewSeed},
    {.command = kCmdSeedEntered, .does = &Target::SeedEntered},
    {.command = kCmdSaveSettings, .does = &Target::SaveSettings},
    {.command = kCmdOpenTyped, .does = &Target::FileCommand},
    {.command = kCmdOpenPath, .does = &Target::FileCommand},
    {.command = kCmdZoomToggle, .does = &Target::ViewCommand},
    // Keys the views and the platform take themselves.
    {.help = {43, "arrows", "pan"}},
    {.help = {45, "hold O", "for the original"}},
    {.help = {60, "F10", "the menus"}},
};
#pragma GCC diagnostic pop

// The temporary item serves only to format the chord; its text is copied into the returned string
// before the item is destroyed.
std::string ChordText(const GuiAction::Chord& chord)
{
    // As the menus show a shortcut beside an item.
    return BMenuItem("", nullptr, chord.key, chord.modifiers).ShortcutText().String();
}

}  // namespace

std::span<const GuiAction> GuiAction::All()
{
    return kActions;
}

// Searches the table in order, so if two rows shared a command the first would win. The pointer
// leads into the static table and stays valid; the caller does not own it.
const GuiAction* GuiAction::Find(uint32 command)
{
    // Rows that only name keys have command 0; without the test for 0, looking up 0 would return
    // the arrows row.
    for (const GuiAction& action : kActions)
        if (command != 0 && action.command == command)
            return &action;
    return nullptr;
}

const GuiAction* GuiAction::ForFunctionKey(int32 key)
{
    // Nearly every row leaves functionKey at 0, so a key of 0 would otherwise match the first row,
    // Open.
    for (const GuiAction& action : kActions)
        if (key != 0 && action.functionKey == key)
            return &action;
    return nullptr;
}

std::string GuiAction::KeysText() const
{
    // A row's own wording wins over its chords: Zoom in says "+ and -" for itself and for Zoom
    // out, which has no help entry.
    if (help.keys)
        return help.keys;
    // The shortcut is not tested for key 0 as the further chords are, so a row with a help place
    // needs either a shortcut or help.keys.
    std::string text = ChordText(shortcut);
    // Unused slots of the fixed array have key 0 and are skipped. Redo fills one slot, which gives
    // its two chords joined by " or ".
    for (const Chord& chord : more)
        if (chord.key != 0)
            text += " or " + ChordText(chord);
    return text;
}

std::string GuiAction::ShortcutList()
{
    std::vector<const GuiAction*> listed;
    // A row with a place above 0 must also set help.what, since the text is appended below without
    // a null check.
    for (const GuiAction& action : kActions)
        if (action.help.place > 0)
            listed.push_back(&action);
    // Table order is menu order, not list order: Select area (50) stands before Fit (41). Only the
    // pointers are sorted, and equal places would keep their table order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const GuiAction* a, const GuiAction* b) { return a->help.place < b->help.place; });
    std::string text;
    for (size_t i = 0; i < listed.size(); ++i) {
        // Integer division by ten gives the group: 10 and 11 are both group 1 and get a comma,
        // while 14 and 20 fall in groups 1 and 2 and get a semicolon.
        if (i > 0)
            text += listed[i - 1]->help.place / 10 == listed[i]->help.place / 10 ? ", " : "; ";
        text += listed[i]->KeysText() + " " + listed[i]->help.what;
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> GuiAction::ShortcutRows()
{
    // Selection and order must match ShortcutList, or the panel and the one-line list would
    // disagree.
    std::vector<const GuiAction*> listed;
    for (const GuiAction& action : kActions)
        if (action.help.place > 0)
            listed.push_back(&action);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const GuiAction* a, const GuiAction* b) { return a->help.place < b->help.place; });
    std::vector<std::pair<std::string, std::string>> rows;
    for (size_t i = 0; i < listed.size(); ++i) {
        // A pair of empty strings marks the change of group, as between 31 and 40; the test on i
        // keeps one from coming first.
        if (i > 0 && listed[i - 1]->help.place / 10 != listed[i]->help.place / 10)
            rows.emplace_back();
        rows.emplace_back(listed[i]->KeysText(), listed[i]->help.what);
    }
    return rows;
}

// The row's enabledWhen is not consulted, so a posted command is carried out whatever its menu
// item shows. The message must not be null.
bool GuiAction::Dispatch(GuiActionTarget& target, BMessage* message)
{
    const GuiAction* action = Find(message->what);
    if (!action)
        return false;
    // A text takes precedence over a member. Several rows share one member, such as FileCommand,
    // so the message goes along to tell their commands apart.
    if (action->says)
        target.Say(action->says());
    else if (action->does)
        (target.*action->does)(message);
    // True means a row has this command, not that the action succeeded.
    return true;
}
