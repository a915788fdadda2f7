#pragma once
// GuiMenus: the window's menu bar (File, Edit, View, Help) and its window
// shortcuts, built from the action table (GuiAction): an item for each
// action with a menu, in the table's order, with its shortcut beside it;
// the further keys of each action as window shortcuts. Every item posts its
// action's command to the window.
//
// The bar belongs to the window's view tree; this object only remembers
// which item shows which action, to grey and tick them. Threads: the
// window's (made before it runs).

#include "GuiAction.h"

#include <utility>
#include <vector>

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

private:
    void AddWindowShortcuts(BWindow* window);

    BMenuBar* fBar;
    std::vector<std::pair<BMenuItem*, const GuiAction*>> fItems;
};
