#pragma once
// System message codes.

#include <support/SupportDefs.h>

enum : uint32 {
    B_QUIT_REQUESTED = B_FOURCC('_', 'Q', 'R', 'Q'),
    B_CANCEL = B_FOURCC('_', 'C', 'N', 'C'),
    B_PULSE = B_FOURCC('_', 'P', 'U', 'L'),
    B_KEY_DOWN = B_FOURCC('_', 'K', 'Y', 'D'),
    B_KEY_UP = B_FOURCC('_', 'K', 'Y', 'U'),
    B_MOUSE_DOWN = B_FOURCC('_', 'M', 'D', 'N'),
    B_MOUSE_UP = B_FOURCC('_', 'M', 'U', 'P'),
    B_MOUSE_MOVED = B_FOURCC('_', 'M', 'M', 'V'),
    B_WINDOW_RESIZED = B_FOURCC('_', 'W', 'R', 'S'),
    B_WINDOW_ACTIVATED = B_FOURCC('_', 'A', 'C', 'T'),
    B_VALUE_CHANGED = B_FOURCC('_', 'V', 'C', 'H'),
    // The wheel turned: "be:wheel_delta_x", "be:wheel_delta_y" (float, notches;
    // positive y: towards the user, i.e. scroll down), "where" (BPoint,
    // window coordinates), "modifiers" (int32), "when" (int64).
    B_MOUSE_WHEEL_CHANGED = B_FOURCC('_', 'M', 'W', 'C'),
    // The window moved on the screen: "where" (BPoint, the content's new
    // left-top in screen coordinates).
    B_WINDOW_MOVED = B_FOURCC('_', 'W', 'M', 'V'),
    // Files dropped on a window: "path" (string, once per file, in the order
    // dropped).
    B_SIMPLE_DATA = B_FOURCC('D', 'A', 'T', 'A'),
    // A file panel's answers: "path" (string) for Open; "directory", "name"
    // and "path" (strings) for Save.
    B_REFS_RECEIVED = B_FOURCC('R', 'R', 'C', 'V'),
    B_SAVE_REQUESTED = B_FOURCC('S', 'A', 'V', 'E'),
};
