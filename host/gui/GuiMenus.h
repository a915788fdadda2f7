#pragma once
// GuiMenus: the window's menu bar (File, Edit, View, Help) with the
// shortcuts shown beside the items, and the window shortcuts that have no
// item of their own (Ctrl+Y for Redo, "=" and the keypad for zooming). Every
// item posts one of the GuiCommand messages to the window.
//
// The bar belongs to the window's view tree; this object only remembers the
// items it enables and marks. Threads: the window's (made before it runs).

#include <support/SupportDefs.h>

class BMenuBar;
class BMenuItem;
class BWindow;

class GuiMenus {
public:
    // Adds the bar at the window's top, the width of the window.
    explicit GuiMenus(BWindow* window);

    BMenuBar* Bar() const { return fBar; }
    float Height() const;

    struct Enabled {
        bool document = false;  // a picture is open
        bool fileBusy = false;
        bool canUndo = false;
        bool canRedo = false;
        bool split = false;
        bool selectTool = false;
        bool selection = false;
    };
    void Update(const Enabled& state);

    // The list Help > Keyboard shortcuts shows, one "keys: what" a line.
    static const char* ShortcutList();

private:
    void AddWindowShortcuts(BWindow* window);

    BMenuBar* fBar;
    BMenuItem* fSave = nullptr;
    BMenuItem* fSaveAs = nullptr;
    BMenuItem* fUndo = nullptr;
    BMenuItem* fRedo = nullptr;
    BMenuItem* fSplit = nullptr;
    BMenuItem* fSelectTool = nullptr;
    BMenuItem* fClearSelection = nullptr;
};
