// The window's action table and its status line: no key is claimed by two
// actions, each command reaches the one member its row names, and a note
// is said once on the status line however it is given.

#include "GuiAction.h"
#include "GuiActionTarget.h"
#include "GuiCommands.h"
#include "WindowStatus.h"

#include <gtest/gtest.h>

#include <app/AppDefs.h>
#include <app/Message.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>

namespace {

// Insertion into a set reports whether the value was new, so a duplicate fails at the second row
// that claims it.
TEST(GuiActionTable, EachKeyAndCommandBelongsToOneAction)
{
    std::set<std::pair<uint32, uint32>> chords;
    std::set<uint32> commands;
    std::set<int32> functionKeys;
    for (const GuiAction& action : GuiAction::All()) {
        // Zero means that the row has no command, and the same holds for function keys and chord
        // keys below; such rows are skipped, so that several may leave the field out.
        if (action.command != 0) {
            EXPECT_TRUE(commands.insert(action.command).second) << action.command;
            // Addresses are compared: Find has to return the row held in the table itself, which
            // is why the loop takes rows by reference.
            EXPECT_EQ(GuiAction::Find(action.command), &action);
        }
        if (action.functionKey != 0) {
            // Function keys are recorded without modifiers, so one key may serve only one row.
            EXPECT_TRUE(functionKeys.insert(action.functionKey).second) << action.functionKey;
        }
        // A listed row's items are labelled by what the window lists.
        EXPECT_EQ(action.menu == nullptr, action.label == nullptr && !action.listed)
            << (action.label ? action.label : "");
        // A help place and a help text come together or not at all.
        EXPECT_EQ(action.help.place == 0, action.help.what == nullptr);
        // Letters are folded to lower case, so 'Z' and 'z' with equal modifiers count as one
        // chord; only a different modifier value keeps them apart. The main shortcut and the
        // further chords of a row go through the same set, so a row cannot repeat its own chord
        // either.
        auto claim = [&](const GuiAction::Chord& chord) {
            if (chord.key != 0) {
                EXPECT_TRUE(chords.insert({uint32(std::tolower(int(chord.key))), chord.modifiers}).second)
                    << char(chord.key) << " with " << chord.modifiers << " twice";
            }
        };
        claim(action.shortcut);
        for (const GuiAction::Chord& chord : action.more)
            claim(chord);
    }
    // Rows without a command hold zero, and a lookup of zero must not land on one of them.
    EXPECT_EQ(GuiAction::Find(0), nullptr);
}

// Names each member as it is called.
class Recorder : public GuiActionTarget {
public:
    // Calls are appended, each name ending in a space, so a member called twice ("file file ") or
    // a second member called as well fails the comparison.
    std::string called;

    void FileCommand(BMessage*) override { called += "file "; }
    void ViewCommand(BMessage*) override { called += "view "; }
    void Apply(BMessage*) override { called += "apply "; }
    void Undo(BMessage*) override { called += "undo "; }
    void Redo(BMessage*) override { called += "redo "; }
    void ResetSettings(BMessage*) override { called += "reset "; }
    void NewSeed(BMessage*) override { called += "new-seed "; }
    void SeedEntered(BMessage*) override { called += "seed "; }
    void SaveSettings(BMessage*) override { called += "save-settings "; }
    void CancelRun(BMessage*) override { called += "cancel "; }
    void CloseWindow(BMessage*) override { called += "close "; }
    void ShowShortcuts(BMessage*) override { called += "shortcuts "; }
    void PresetCommand(BMessage*) override { called += "preset "; }
    // Keeps just the first word of the text, so the test does not depend on the rest of the
    // message; a text without a space is kept whole.
    void Say(const std::string& text) override { called += "say " + text.substr(0, text.find(' ')) + " "; }
};

TEST(GuiActionTable, DispatchCallsTheMemberItsRowNames)
{
    // Different commands may share a member, as kCmdSaveAs and kCmdOpenPath do with FileCommand,
    // while kCmdAbout arrives as a text given to Say.
    const struct {
        uint32 what;
        const char* called;
    } cases[] = {
        {kCmdSaveAs, "file "},        {kCmdOpenPath, "file "},     {kCmdZoomToggle, "view "},
        {kCmdClearSelection, "view "}, {kCmdRedo, "redo "},         {kCmdQuit, "close "},
        {kCmdCancelRun, "cancel "},    {kCmdShortcuts, "shortcuts "}, {kCmdAbout, "say Nubrel: "},
        {kCmdPresetChoose, "preset "}, {kCmdPresetDelete, "preset "},
    };
    for (const auto& c : cases) {
        Recorder target;
        BMessage message(c.what);
        EXPECT_TRUE(GuiAction::Dispatch(target, &message));
        EXPECT_EQ(target.called, c.called);
    }
    Recorder target;
    // A system message that belongs to no row: Dispatch has to return false and leave the target
    // uncalled.
    BMessage other(B_REFS_RECEIVED);
    EXPECT_FALSE(GuiAction::Dispatch(target, &other));
    EXPECT_EQ(target.called, "");
}

TEST(GuiStatusLine, ANoteGivenAsTheTextIsNotSaidTwice)
{
    // Notes are separated by "; " and follow the given text after a bar. A note equal to that text
    // is dropped wherever it stands in the list: "b" with "a; b; c" leaves "a; c". When nothing
    // remains, or one side is empty, no bar is shown, and a longer text that already carries the
    // notes stays as it is.
    const struct {
        const char* given;
        const char* notes;
        const char* shown;
    } cases[] = {
        {"Saved", "", "Saved"},
        {"", "depth 80 stored", "depth 80 stored"},
        {"Zoom 100 %", "depth 80 stored", "Zoom 100 %   |   depth 80 stored"},
        {"depth 80 stored", "depth 80 stored", "depth 80 stored"},
        {"b", "a; b", "b   |   a"},
        {"a", "a; b", "a   |   b"},
        {"b", "a; b; c", "b   |   a; c"},
        {"Opened x: a; b", "a; b", "Opened x: a; b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowStatus::Compose(c.given, c.notes), c.shown) << c.given << " / " << c.notes;
}

}  // namespace
