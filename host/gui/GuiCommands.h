#pragma once
// The messages the window's buttons, fields, menus and shortcuts post to
// the window: one what code per command, each with its row in the action
// table (GuiAction), which says what shows it and what it does.

#include <support/SupportDefs.h>

enum GuiCommand : uint32 {
    kCmdOpenTyped = B_FOURCC('g', 'o', 'p', 'n'),   // the File field's path
    kCmdOpenPath = B_FOURCC('g', 'o', 'p', 'p'),    // with "path"; GuiWindow::OpenFile
    kCmdOpenChooser = B_FOURCC('g', 'o', 'p', 'c'),
    kCmdSave = B_FOURCC('g', 's', 'v', 'e'),
    kCmdSaveAs = B_FOURCC('g', 's', 'a', 'v'),
    kCmdClose = B_FOURCC('g', 'c', 'l', 's'),
    kCmdQuit = B_FOURCC('g', 'q', 'u', 't'),
    kCmdApply = B_FOURCC('g', 'a', 'p', 'l'),
    kCmdUndo = B_FOURCC('g', 'u', 'n', 'd'),
    kCmdRedo = B_FOURCC('g', 'r', 'd', 'o'),
    kCmdReset = B_FOURCC('g', 'r', 's', 't'),
    kCmdNewSeed = B_FOURCC('g', 'n', 's', 'd'),
    kCmdSeedEntered = B_FOURCC('g', 's', 'e', 'd'),
    kCmdSaveSettings = B_FOURCC('g', 's', 's', 't'),
    kCmdZoomToggle = B_FOURCC('g', 'z', 'o', 'm'),  // the button: Fit <-> 100 %
    kCmdFit = B_FOURCC('g', 'z', 'f', 't'),
    kCmdActualSize = B_FOURCC('g', 'z', '1', '1'),
    kCmdZoomIn = B_FOURCC('g', 'z', 'i', 'n'),
    kCmdZoomOut = B_FOURCC('g', 'z', 'o', 't'),
    kCmdSplit = B_FOURCC('g', 's', 'p', 'l'),
    kCmdSelectTool = B_FOURCC('g', 's', 'e', 'l'),
    kCmdClearSelection = B_FOURCC('g', 'c', 's', 'l'),
    kCmdShortcuts = B_FOURCC('g', 'k', 'e', 'y'),
    kCmdAbout = B_FOURCC('g', 'a', 'b', 't'),
    kCmdCancelRun = B_FOURCC('g', 'c', 'n', 'l'),
    kCmdPresetChoose = B_FOURCC('g', 'P', 'c', 'h'),  // with "name"; one item per preset
    kCmdPresetSave = B_FOURCC('g', 'P', 's', 'v'),
    kCmdPresetRename = B_FOURCC('g', 'P', 'r', 'n'),
    kCmdPresetDelete = B_FOURCC('g', 'P', 'd', 'l'),
};
