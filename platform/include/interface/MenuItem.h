#pragma once
// BMenuItem: one entry of a menu: a label, a model message sent when it is
// chosen, and an optional keyboard shortcut shown beside the label (and
// honoured by the window while the item's menu bar is the key menu bar).
//
// Choosing it (click, Enter, shortcut) posts a copy of the model message with
// "when" (int64), "source" (pointer, the item) and "index" (int32, its place
// in its menu) to its target; without a target set, to the window of its
// menu bar. A disabled item is shown greyed and cannot be chosen.
//
// Owns its message (BInvoker). Owned by its menu. Threads: as the menu bar's
// window.

#include <app/Invoker.h>
#include <support/String.h>

class BMenu;

class B_EXPORT BMenuItem : public BInvoker {
public:
    // Takes ownership of message (may be null). shortcut: a character
    // (compared without case) or a key code byte, 0 for none; modifiers:
    // B_CONTROL_KEY, B_COMMAND_KEY (Alt), B_SHIFT_KEY.
    BMenuItem(const char* label, BMessage* message, uint32 shortcut = 0, uint32 modifiers = 0);
    ~BMenuItem() override;

    void SetLabel(const char* label);
    const char* Label() const { return fLabel.String(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    // A mark (a tick) before the label, for settings that are on or off.
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    void SetShortcut(uint32 shortcut, uint32 modifiers);
    uint32 Shortcut(uint32* modifiers = nullptr) const;
    // As shown: "Ctrl+Shift+S", "+", "Esc"; empty without a shortcut.
    BString ShortcutText() const;
    // Separators draw a line and cannot be chosen.
    virtual bool IsSeparator() const { return false; }

    BMenu* Menu() const { return fMenu; }
    status_t Invoke(BMessage* message = nullptr) override;

private:
    friend class BMenu;
    void Changed();

    BString fLabel;
    uint32 fShortcut;
    uint32 fModifiers;
    bool fEnabled = true;
    bool fMarked = false;
    BMenu* fMenu = nullptr;
};
