/*
 * Provides two text clipboards, the system one and the primary selection, reached through
 * be_clipboard and be_selection. Each call looks for the application's SDL host: with one, text
 * goes to and from it; without one, it stays in fLocal under a lock, within this process.
 */
#include <app/Clipboard.h>

#include <app/Application.h>

#include "SDLHost.h"

namespace {

BClipboard gClipboard(BClipboard::B_CLIPBOARD_SYSTEM);
BClipboard gSelection(BClipboard::B_CLIPBOARD_PRIMARY);

SDLHost* Host()
{
    return be_app ? be_app->Host() : nullptr;
}

}  // namespace

BClipboard* be_clipboard = &gClipboard;
BClipboard* be_selection = &gSelection;

BClipboard::BClipboard(which kind) : fWhich(kind) {}

BString BClipboard::Text() const
{
    if (SDLHost* host = Host()) {
        BString text;
        host->ClipboardText(fWhich == B_CLIPBOARD_PRIMARY, &text);
        return text;
    }
    std::lock_guard<std::mutex> guard(fLock);
    return fLocal;
}

status_t BClipboard::SetText(const char* text)
{
    // Null is stored as empty text on both paths.
    if (SDLHost* host = Host())
        return host->SetClipboardText(fWhich == B_CLIPBOARD_PRIMARY, text ? text : "");
    std::lock_guard<std::mutex> guard(fLock);
    fLocal.SetTo(text ? text : "");
    return B_OK;
}
