#pragma once
// BMenu: a titled list of menu items, opened from its menu bar. The menu
// owns its items; a menu bar owns its menus. Changing an item (label,
// enabled, mark) redraws the menu when it is open.
//
// Threads: as the menu bar's window (its lock held from other threads).

#include <interface/MenuItem.h>
#include <support/String.h>

#include <memory>
#include <vector>

class BMenuBar;

class B_EXPORT BMenu {
public:
    explicit BMenu(const char* title);
    virtual ~BMenu();
    BMenu(const BMenu&) = delete;
    BMenu& operator=(const BMenu&) = delete;

    const char* Title() const { return fTitle.String(); }
    // Takes ownership of item; index < 0 or past the end: at the end. False
    // when item is null or already in a menu (it stays that menu's).
    bool AddItem(BMenuItem* item, int32 index = -1);
    bool AddSeparatorItem();
    // Gives ownership of the item back to the caller.
    BMenuItem* RemoveItem(int32 index);
    int32 CountItems() const { return int32(fItems.size()); }
    BMenuItem* ItemAt(int32 index) const;
    int32 IndexOf(const BMenuItem* item) const;
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    // The item chosen by that shortcut, or null.
    BMenuItem* FindShortcut(uint32 key, uint32 modifiers) const;

    BMenuBar* Bar() const { return fBar; }

private:
    friend class BMenuBar;
    friend class BMenuItem;
    void ItemChanged();

    BString fTitle;
    std::vector<std::unique_ptr<BMenuItem>> fItems;
    BMenuBar* fBar = nullptr;
};
