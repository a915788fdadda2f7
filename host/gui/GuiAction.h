#pragma once
// GuiAction: one thing the user can ask of the window, declared once in the
// window's action table: the command message it posts, the menu item that
// shows it (menu, label, the separator before it, the shortcut beside it),
// further keys for it, when its item is greyed or ticked, what it does, and
// how the keyboard list (F1) names its keys. The menus (GuiMenus), the
// window's shortcuts, the F1 list and the window's dispatcher all read the
// table, so an action is added, moved or renamed in one row.
//
// A listed row has an item for each name the window lists in its place
// (GuiMenus::SetList: the presets), each posting command with "name".
//
// A row with command 0 only names keys that a view or the window's own key
// handling takes (the arrows, holding O, F10), for the F1 list.
//
// The table is constant and read from any thread; Dispatch runs in the
// window's.

#include <support/SupportDefs.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

class BMessage;
class GuiActionTarget;

struct GuiAction {
    // A key with the modifiers BMenuItem takes (B_CONTROL_KEY, B_SHIFT_KEY);
    // key 0: none.
    struct Chord {
        uint32 key = 0;
        uint32 modifiers = 0;
    };
    // The action's entry in the F1 list.
    struct KeyHelp {
        int place = 0;               // the list's order; each ten is a group; 0: not listed
        const char* keys = nullptr;  // null: the shortcut and the further keys, joined by " or "
        const char* what = nullptr;
    };
    // What the items' greying and ticks follow, filled by the window.
    struct State {
        bool canSave = false;  // a picture is open and no file job is under way
        bool canUndo = false;
        bool canRedo = false;
        bool split = false;
        bool selectTool = false;
        bool selection = false;
    };

    uint32 command = 0;            // the GuiCommand it posts
    const char* menu = nullptr;    // the title of its item's menu; null: no item
    const char* label = nullptr;
    bool separatorBefore = false;  // in its menu
    Chord shortcut;                // beside the item, or a window shortcut without one
    Chord more[3] = {};            // window shortcuts of its own besides
    int32 functionKey = 0;         // a function key (B_F1_KEY, ...) that asks for it
    bool State::* enabledWhen = nullptr;  // null: always enabled
    bool State::* checkedWhen = nullptr;  // null: never ticked
    bool listed = false;           // items the window lists (see above) instead of one
    void (GuiActionTarget::*does)(BMessage*) = nullptr;
    std::string (*says)() = nullptr;  // instead of does: a text for the status line
    KeyHelp help;

    // The table: the menus' items in the menus' order, then the actions
    // without an item.
    static std::span<const GuiAction> All();
    // The action posting command (not 0), or null.
    static const GuiAction* Find(uint32 command);
    // The action a function key asks for, or null.
    static const GuiAction* ForFunctionKey(int32 key);
    // The F1 list: "keys what" by place, ", " within a group, "; " between.
    static std::string ShortcutList();
    // The same as rows ("Ctrl+O", "open"), an empty row between groups:
    // the keyboard shortcuts panel's.
    static std::vector<std::pair<std::string, std::string>> ShortcutRows();
    // Carries out the action for message->what on target: false when no
    // action posts it.
    static bool Dispatch(GuiActionTarget& target, BMessage* message);

    // The keys as the F1 list names them.
    std::string KeysText() const;
};
