#pragma once
// ShortcutTable: a window's keyboard shortcuts, each a key and modifiers with
// a message to post. Keys compare without case; of the modifiers only Shift,
// Ctrl and Alt count. Owned by its window and used in the window's thread.

#include <app/Message.h>
#include <support/SupportDefs.h>

#include <memory>
#include <vector>

class BHandler;

class ShortcutTable {
public:
    static uint32 NormalKey(uint32 key);
    static uint32 NormalModifiers(uint32 modifiers);

    // Replaces a shortcut of the same key and modifiers; takes ownership.
    void Add(uint32 key, uint32 modifiers, BMessage* message, BHandler* target);
    bool Remove(uint32 key, uint32 modifiers);
    bool Has(uint32 key, uint32 modifiers) const;
    // The message and target of the shortcut for that key, or null.
    const BMessage* Find(uint32 key, uint32 modifiers, BHandler** target) const;
    // The handler went away: its shortcuts go too.
    void Forget(const BHandler* target);

private:
    struct Entry {
        uint32 key;
        uint32 modifiers;
        std::unique_ptr<BMessage> message;
        BHandler* target;
    };
    std::vector<Entry> fEntries;
};
