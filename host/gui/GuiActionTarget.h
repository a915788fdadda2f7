#pragma once
// GuiActionTarget: what the window's actions (GuiAction) are carried out on.
// Each action names one of these members, or a text for Say; the window
// implements them. The message is the one the menu item, shortcut, button
// or field posted.
//
// Threads: the window's.

#include <string>

class BMessage;

class GuiActionTarget {
public:
    virtual ~GuiActionTarget() = default;

    // Open, Save and Save As: the window's FileCommands.
    virtual void FileCommand(BMessage* message) = 0;
    // Zoom, split view, the select tool: the window's ViewCommands.
    virtual void ViewCommand(BMessage* message) = 0;
    virtual void Apply(BMessage* message) = 0;
    virtual void Undo(BMessage* message) = 0;
    virtual void Redo(BMessage* message) = 0;
    virtual void ResetSettings(BMessage* message) = 0;
    virtual void NewSeed(BMessage* message) = 0;
    virtual void SeedEntered(BMessage* message) = 0;
    virtual void SaveSettings(BMessage* message) = 0;
    virtual void CancelRun(BMessage* message) = 0;
    // Close and Quit: the window asks to close (as its close box does).
    virtual void CloseWindow(BMessage* message) = 0;
    // Shows or hides the keyboard shortcuts panel.
    virtual void ShowShortcuts(BMessage* message) = 0;
    // The Presets menu's items: the window's PresetMenu.
    virtual void PresetCommand(BMessage* message) = 0;
    // Shows text on the status line (About).
    virtual void Say(const std::string& text) = 0;
};
