#pragma once
// Whether a window can be shown at all, asked before a window command makes
// its application object. Without a display SDL settles for a video driver
// that shows nothing, and the command would wait for a person who cannot
// see its window; so such a command ends at once with one clear message.
// SDL_VIDEODRIVER set by the user is taken as an explicit choice and let
// through (SDL_VIDEODRIVER=offscreen, for instance).
//
// A free function reading the environment; main thread, before windows.

#include "Result.h"

#include <string>

// Ok, or EX_UNAVAILABLE with "cannot open WHAT: no display (...)".
Result<void> CheckDisplay(const std::string& what);
