#include "GuiMenus.h"

#include "GuiCommands.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>

namespace {

BMenuItem* Add(BMenu* menu, const char* label, uint32 what, uint32 key = 0, uint32 modifiers = 0)
{
    auto* item = new BMenuItem(label, new BMessage(what), key, modifiers);
    menu->AddItem(item);
    return item;
}

}  // namespace

GuiMenus::GuiMenus(BWindow* window)
{
    const BRect b = window->Bounds();
    fBar = new BMenuBar(BRect(0, 0, b.right, 21), "menu bar");

    auto* file = new BMenu("File");
    Add(file, "Open…", kCmdOpenChooser, 'o', B_CONTROL_KEY);
    fSave = Add(file, "Save", kCmdSave, 's', B_CONTROL_KEY);
    fSaveAs = Add(file, "Save As…", kCmdSaveAs, 's', B_CONTROL_KEY | B_SHIFT_KEY);
    file->AddSeparatorItem();
    Add(file, "Close", kCmdClose, 'w', B_CONTROL_KEY);
    Add(file, "Quit", kCmdQuit, 'q', B_CONTROL_KEY);
    fBar->AddMenu(file);

    auto* edit = new BMenu("Edit");
    fUndo = Add(edit, "Undo", kCmdUndo, 'z', B_CONTROL_KEY);
    fRedo = Add(edit, "Redo", kCmdRedo, 'z', B_CONTROL_KEY | B_SHIFT_KEY);
    edit->AddSeparatorItem();
    Add(edit, "Reset settings", kCmdReset);
    edit->AddSeparatorItem();
    fSelectTool = Add(edit, "Select area", kCmdSelectTool, 'r', B_CONTROL_KEY);
    fClearSelection = Add(edit, "Clear selection", kCmdClearSelection, 'a', B_CONTROL_KEY | B_SHIFT_KEY);
    fBar->AddMenu(edit);

    auto* view = new BMenu("View");
    Add(view, "Fit", kCmdFit, '0', B_CONTROL_KEY);
    Add(view, "100 %", kCmdActualSize, '1', B_CONTROL_KEY);
    Add(view, "Zoom in", kCmdZoomIn, '+');
    Add(view, "Zoom out", kCmdZoomOut, '-');
    view->AddSeparatorItem();
    fSplit = Add(view, "Split view", kCmdSplit, 'd', B_CONTROL_KEY);
    fBar->AddMenu(view);

    auto* help = new BMenu("Help");
    Add(help, "Keyboard shortcuts (F1)", kCmdShortcuts);
    Add(help, "About", kCmdAbout);
    fBar->AddMenu(help);

    float w = 0, h = 0;
    fBar->GetPreferredSize(&w, &h);
    fBar->ResizeTo(b.Width(), h);
    window->AddChild(fBar);
    AddWindowShortcuts(window);
}

void GuiMenus::AddWindowShortcuts(BWindow* window)
{
    window->AddShortcut('y', B_CONTROL_KEY, new BMessage(kCmdRedo));
    // "=" is the "+" key without Shift; Ctrl with either zooms as well.
    window->AddShortcut('=', 0, new BMessage(kCmdZoomIn));
    window->AddShortcut('+', B_CONTROL_KEY, new BMessage(kCmdZoomIn));
    window->AddShortcut('=', B_CONTROL_KEY, new BMessage(kCmdZoomIn));
    window->AddShortcut('-', B_CONTROL_KEY, new BMessage(kCmdZoomOut));
}

float GuiMenus::Height() const
{
    return fBar->Bounds().Height() + 1;
}

void GuiMenus::Update(const Enabled& state)
{
    fSave->SetEnabled(state.document && !state.fileBusy);
    fSaveAs->SetEnabled(state.document && !state.fileBusy);
    fUndo->SetEnabled(state.canUndo);
    fRedo->SetEnabled(state.canRedo);
    fSplit->SetMarked(state.split);
    fSelectTool->SetMarked(state.selectTool);
    fClearSelection->SetEnabled(state.selection);
}

const char* GuiMenus::ShortcutList()
{
    return "Ctrl+O open, Ctrl+S save, Ctrl+Shift+S save as, Ctrl+W close, Ctrl+Q quit; "
           "Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y redo; Enter apply, Esc cancel a run (else close); "
           "+ and - zoom (or the wheel), Ctrl+0 fit, Ctrl+1 100 %, arrows pan, Ctrl+D split view, "
           "hold O for the original; Ctrl+R select an area, Ctrl+Shift+A clear it; F10 the menus";
}
