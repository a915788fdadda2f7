/*
 * Keeps an ordered list of items that the menu owns, and finds them by position, label, command or
 * shortcut. Adding or removing an item goes through ItemChanged, which lets the menu bar holding
 * the menu redraw.
 */
#include <interface/Menu.h>

#include <interface/MenuBar.h>
#include <interface/SeparatorItem.h>

#include "ShortcutTable.h"

#include <cstring>

BMenu::BMenu(const char* title) : fTitle(title ? title : "") {}

BMenu::~BMenu() = default;

// On true the menu owns the item; on false the caller still does. A negative index, or one past
// the end, appends.
bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    if (!item)
        return false;
    if (item->fMenu) {
        // Another menu's: not ours to take or to delete.
        return false;
    }
    std::unique_ptr<BMenuItem> owned(item);
    item->fMenu = this;
    if (index < 0 || size_t(index) > fItems.size())
        fItems.push_back(std::move(owned));
    else
        fItems.insert(fItems.begin() + index, std::move(owned));
    ItemChanged();
    return true;
}

bool BMenu::AddSeparatorItem()
{
    return AddItem(new BSeparatorItem());
}

// The caller owns the item returned and may add it to a menu again, since its fMenu is cleared.
BMenuItem* BMenu::RemoveItem(int32 index)
{
    if (index < 0 || size_t(index) >= fItems.size())
        return nullptr;
    // Released first, or the erase would delete it.
    BMenuItem* item = fItems[size_t(index)].release();
    fItems.erase(fItems.begin() + index);
    item->fMenu = nullptr;
    ItemChanged();
    return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fItems.size())
        return nullptr;
    return fItems[size_t(index)].get();
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
    for (size_t i = 0; i < fItems.size(); i++)
        if (fItems[i].get() == item)
            return int32(i);
    return -1;
}

BMenuItem* BMenu::FindItem(const char* label) const
{
    for (const auto& item : fItems)
        if (label && std::strcmp(item->Label(), label) == 0)
            return item.get();
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
    for (const auto& item : fItems)
        if (!item->IsSeparator() && item->Command() == command)
            return item.get();
    return nullptr;
}

// Both sides are normalised before comparing. Disabled items are found too, so the caller must
// check; an item key of 0 matches nothing.
BMenuItem* BMenu::FindShortcut(uint32 key, uint32 modifiers) const
{
    key = ShortcutTable::NormalKey(key);
    modifiers = ShortcutTable::NormalModifiers(modifiers);
    for (const auto& item : fItems) {
        uint32 itemModifiers = 0;
        uint32 itemKey = item->Shortcut(&itemModifiers);
        if (itemKey != 0 && ShortcutTable::NormalKey(itemKey) == key &&
            ShortcutTable::NormalModifiers(itemModifiers) == modifiers)
            return item.get();
    }
    return nullptr;
}

void BMenu::ItemChanged()
{
    // Null while the menu is in no bar.
    if (fBar)
        fBar->MenuChanged(this);
}
