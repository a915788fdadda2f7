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
};
