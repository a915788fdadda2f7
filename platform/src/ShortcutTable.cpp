/*
 * Holds shortcuts in a flat list that is searched from the front. Keys and modifiers are brought
 * to one normal form both when stored and when looked up, so the comparisons are plain equality,
 * and Add removes an equal entry first, so a pair occurs at most once.
 */
#include "ShortcutTable.h"

#include <interface/InterfaceDefs.h>

#include <algorithm>
#include <cctype>

uint32 ShortcutTable::NormalKey(uint32 key)
{
    // tolower is defined for character values only, so larger keys pass through unchanged.
    return key < 0x80 ? uint32(std::tolower(int(key))) : key;
}

uint32 ShortcutTable::NormalModifiers(uint32 modifiers)
{
    return modifiers & (B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY);
}

void ShortcutTable::Add(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
    Remove(key, modifiers);
    fEntries.push_back({NormalKey(key), NormalModifiers(modifiers), std::unique_ptr<BMessage>(message), target});
}

bool ShortcutTable::Remove(uint32 key, uint32 modifiers)
{
    key = NormalKey(key);
    modifiers = NormalModifiers(modifiers);
    auto it = std::find_if(fEntries.begin(), fEntries.end(),
                           [&](const Entry& e) { return e.key == key && e.modifiers == modifiers; });
    if (it == fEntries.end())
        return false;
    fEntries.erase(it);
    return true;
}

bool ShortcutTable::Has(uint32 key, uint32 modifiers) const
{
    return Find(key, modifiers, nullptr) != nullptr;
}

// The message returned still belongs to the table and lasts until its entry is removed or
// replaced.
const BMessage* ShortcutTable::Find(uint32 key, uint32 modifiers, BHandler** target) const
{
    key = NormalKey(key);
    modifiers = NormalModifiers(modifiers);
    for (const Entry& e : fEntries)
        if (e.key == key && e.modifiers == modifiers) {
            if (target)
                *target = e.target;
            return e.message.get();
        }
    return nullptr;
}

void ShortcutTable::Forget(const BHandler* target)
{
    std::erase_if(fEntries, [&](const Entry& e) { return e.target == target; });
}
