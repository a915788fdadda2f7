/*
 * Turns the action table into menus once, and afterwards only changes the state of what it built.
 * The constructor walks the table, making plain items at once and noting a place for each listed
 * action, whose items SetList puts in later and may replace at any time. Update then reads each
 * item's enabled and ticked state through the member pointers in its action. Pointers to table
 * rows are kept, so the table must outlive this object.
 */
#include "GuiMenus.h"

#include <app/Message.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/SeparatorItem.h>
#include <interface/Window.h>

#include <cstring>

GuiMenus::GuiMenus(BWindow* window)
{
    const BRect b = window->Bounds();
    fBar = new BMenuBar(BRect(0, 0, b.right, 21), "menu bar");

    // Each menu is filled before the bar takes it, in the order the table
    // first names them.
    std::vector<BMenu*> menus;
    for (const GuiAction& action : GuiAction::All()) {
        if (!action.menu)
            continue;
        // Only the latest menu is compared, so the rows of one menu must stand together in the
        // table; a title coming back after another would start a second menu.
        if (menus.empty() || std::strcmp(menus.back()->Title(), action.menu) != 0)
            menus.push_back(new BMenu(action.menu));
        BMenu* menu = menus.back();
        if (action.separatorBefore)
            menu->AddSeparatorItem();
        if (action.listed) {
            // The item before the place is remembered, not an index, because lists higher in the
            // menu can grow and shrink.
            BMenuItem* last = menu->CountItems() > 0 ? menu->ItemAt(menu->CountItems() - 1) : nullptr;
            fLists.push_back({menu, &action, last, {}});
            continue;
        }
        auto* item = new BMenuItem(action.label, new BMessage(action.command), action.shortcut.key,
                                   action.shortcut.modifiers);
        menu->AddItem(item);
        fItems.emplace_back(item, &action);
    }
    for (BMenu* menu : menus)
        fBar->AddMenu(menu);

    float w = 0, h = 0;
    fBar->GetPreferredSize(&w, &h);
    fBar->ResizeTo(b.Width(), h);
    window->AddChild(fBar);
    AddWindowShortcuts(window);
}

void GuiMenus::AddWindowShortcuts(BWindow* window)
{
    for (const GuiAction& action : GuiAction::All()) {
        // An action without an item has only the window to take its shortcut.
        if (!action.menu && action.shortcut.key != 0)
            window->AddShortcut(action.shortcut.key, action.shortcut.modifiers, new BMessage(action.command));
        for (const GuiAction::Chord& chord : action.more)
            if (chord.key != 0)
                window->AddShortcut(chord.key, chord.modifiers, new BMessage(action.command));
    }
}

float GuiMenus::Height() const
{
    return fBar->Bounds().Height() + 1;
}

void GuiMenus::Update(const GuiAction::State& state)
{
    for (auto& [item, action] : fItems) {
        // An action without a condition keeps the state its item has.
        if (action->enabledWhen)
            item->SetEnabled(state.*action->enabledWhen);
        if (action->checkedWhen)
            item->SetMarked(state.*action->checkedWhen);
    }
}

void GuiMenus::SetList(uint32 command, const std::vector<Listed>& items)
{
    for (ListPlace& place : fLists) {
        if (place.action->command != command)
            continue;
        // Removing by index hands the item back to the caller, who must delete it.
        for (BMenuItem* old : place.items)
            delete place.menu->RemoveItem(place.menu->IndexOf(old));
        place.items.clear();
        // Looked up after the old items are gone. With the item before at index 2, the new ones go
        // in at 3, 4 and so on.
        int32 at = place.after ? place.menu->IndexOf(place.after) + 1 : 0;
        for (const Listed& listed : items) {
            BMenuItem* item = nullptr;
            if (listed.label.empty()) {
                item = new BSeparatorItem();
            } else {
                auto* message = new BMessage(command);
                message->AddString("name", listed.label.c_str());
                item = new BMenuItem(listed.label.c_str(), message);
                item->SetEnabled(listed.enabled);
                item->SetMarked(listed.marked);
            }
            place.menu->AddItem(item, at++);
            place.items.push_back(item);
        }
    }
}
