#pragma once
// The X server's answer to a request about a window that is already gone
// (BadWindow) is a race, not a fault: a window closes while a request that
// names it is on its way, as when a window is raised or given its size hints
// and closed at once. Xlib's default handler ends the process on any error,
// so the kit installs, once SDL has opened its display, a handler that lets
// BadWindow pass and hands every other error to the handler it replaces.
//
// Does nothing when SDL does not drive an X display (libX11 not loaded).
// Call on the thread that initialised SDL's video, before windows open.
void LetVanishedWindowsPass();
