#pragma once
// GuiMenus: the window's menu bar (File, Edit, View, Help) and its window
// shortcuts, built from the action table (GuiAction): an item for each
// action with a menu, in the table's order, with its shortcut beside it;
// the further keys of each action as window shortcuts. Every item posts its
// action's command to the window. A listed action's items are the window's
// list (SetList), in the action's place.
//
// The bar belongs to the window's view tree; this object only remembers
// which item shows which action, to grey and tick them. Threads: the
// window's (made before it runs).

#include "GuiAction.h"

#include <string>
#include <utility>
#include <vector>

class BMenu;
class BMenuBar;
class BMenuItem;
class BWindow;

class GuiMenus {
public:
    // Adds the bar at the window's top, the width of the window.
    explicit GuiMenus(BWindow* window);

    BMenuBar* Bar() const { return fBar; }
    float Height() const;

    // Greys and ticks the items as their actions say for state.
    void Update(const GuiAction::State& state);

    // One item of a listed action: its label, also its message's "name";
    // an empty label is a separator.
    struct Listed {
        std::string label;
        bool enabled = true;
        bool marked = false;
    };
    // Puts items in the place of the listed action posting command, in
    // place of those there.
    void SetList(uint32 command, const std::vector<Listed>& items);

private:
    void AddWindowShortcuts(BWindow* window);

    // Where a listed action's items go: after `after` (null: first).
    struct ListPlace {
        BMenu* menu;
        const GuiAction* action;
        BMenuItem* after;
        std::vector<BMenuItem*> items;
    };
    std::vector<ListPlace> fLists;

    BMenuBar* fBar;
    std::vector<std::pair<BMenuItem*, const GuiAction*>> fItems;
};
