/*
 * Keeps a menu item's label, shortcut, enabled state and mark, and sends the item's message when
 * it is invoked. The setters store the new state and then report through Changed, which reaches
 * the owning menu if there is one. Invoke sends a stamped copy of the message to the item's own
 * target or, failing that, to the window of the menu bar.
 */
#include <interface/MenuItem.h>

#include <app/Looper.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <cctype>

BMenuItem::BMenuItem(const char* label, BMessage* message, uint32 shortcut, uint32 modifiers)
    : BInvoker(message, nullptr), fLabel(label ? label : ""), fShortcut(shortcut), fModifiers(modifiers)
{
}

BMenuItem::~BMenuItem() = default;

// An item outside a menu has nothing to notify, so it can be set up before it is added to one.
void BMenuItem::Changed()
{
    if (fMenu)
        fMenu->ItemChanged();
}

void BMenuItem::SetLabel(const char* label)
{
    fLabel.SetTo(label ? label : "");
    Changed();
}

void BMenuItem::SetEnabled(bool enabled)
{
    // Setting the current state again ends here, so the menu hears of real changes only.
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    Changed();
}

void BMenuItem::SetMarked(bool marked)
{
    if (marked == fMarked)
        return;
    fMarked = marked;
    Changed();
}

void BMenuItem::SetShortcut(uint32 shortcut, uint32 modifiers)
{
    fShortcut = shortcut;
    fModifiers = modifiers;
    Changed();
}

uint32 BMenuItem::Shortcut(uint32* modifiers) const
{
    if (modifiers)
        *modifiers = fModifiers;
    return fShortcut;
}

// The modifier order is fixed: 's' with command and shift gives "Alt+Shift+S".
BString BMenuItem::ShortcutText() const
{
    BString text;
    if (fShortcut == 0)
        return text;
    if (fModifiers & B_CONTROL_KEY)
        text += "Ctrl+";
    if (fModifiers & B_COMMAND_KEY)
        text += "Alt+";
    if (fModifiers & B_SHIFT_KEY)
        text += "Shift+";
    // Named keys come first, because the default branch would append their raw character.
    switch (fShortcut) {
        case B_ESCAPE: text += "Esc"; break;
        case B_ENTER: text += "Enter"; break;
        case B_DELETE: text += "Del"; break;
        case B_BACKSPACE: text += "Backspace"; break;
        case B_TAB: text += "Tab"; break;
        case B_SPACE: text += "Space"; break;
        case B_HOME: text += "Home"; break;
        case B_END: text += "End"; break;
        case B_LEFT_ARROW: text += "Left"; break;
        case B_RIGHT_ARROW: text += "Right"; break;
        case B_UP_ARROW: text += "Up"; break;
        case B_DOWN_ARROW: text += "Down"; break;
        default:
            if (fShortcut < 0x80) {
                text += char(std::toupper(int(fShortcut)));
            } else {
                // A character beyond ASCII, in UTF-8.
                uint32 c = fShortcut;
                // Five zeroed bytes leave a NUL after the longest, four-byte sequence. 0x20ac
                // takes the three-byte branch and gives e2 82 ac.
                char utf8[5] = {};
                if (c < 0x800) {
                    utf8[0] = char(0xc0 | (c >> 6));
                    utf8[1] = char(0x80 | (c & 0x3f));
                } else if (c < 0x10000) {
                    utf8[0] = char(0xe0 | (c >> 12));
                    utf8[1] = char(0x80 | ((c >> 6) & 0x3f));
                    utf8[2] = char(0x80 | (c & 0x3f));
                } else {
                    utf8[0] = char(0xf0 | (c >> 18));
                    utf8[1] = char(0x80 | ((c >> 12) & 0x3f));
                    utf8[2] = char(0x80 | ((c >> 6) & 0x3f));
                    utf8[3] = char(0x80 | (c & 0x3f));
                }
                text += utf8;
            }
            break;
    }
    return text;
}

status_t BMenuItem::Invoke(BMessage* message)
{
    if (!fEnabled || IsSeparator())
        return B_NOT_ALLOWED;
    BMessage copy(message ? *message : *Message());
    // Adding appends to a field that exists, so a stale value left here would stay at index 0,
    // ahead of the new one.
    copy.RemoveName("when");
    copy.RemoveName("source");
    copy.RemoveName("index");
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("index", fMenu ? fMenu->IndexOf(this) : -1);
    BLooper* looper = nullptr;
    BHandler* target = Target(&looper);
    // Without a target of its own the item needs a menu in a bar that has a window; otherwise
    // nothing is sent.
    if (target || looper)
        return BInvoker::Invoke(&copy);
    BWindow* window = fMenu && fMenu->Bar() ? fMenu->Bar()->Window() : nullptr;
    if (!window)
        return B_BAD_VALUE;
    return window->PostMessage(&copy);
}
