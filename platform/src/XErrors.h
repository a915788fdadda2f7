#pragma once
// The X server's answer to a request about a window that is already gone
// (BadWindow) is a race, not a fault: a window closes while a request that
// names it is on its way, as when a window is raised or given its size hints
// and closed at once, or when a wake-up sent to a window on SDL's second
// connection is answered after the window went. Xlib's default handler ends
// the process on any error, so the kit installs a handler that lets BadWindow
// pass and hands every other error to the handler it replaced.
//
// It goes in before SDL starts its video: SDL puts its own handler on top of
// the one it finds and, when it stops, puts back the one it found before it
// closes its connections. Errors still on their way then (answers to the last
// requests about windows just destroyed) reach this handler, not Xlib's
// default one.
//
// Does nothing when no X display is named or libX11 cannot be loaded; calling
// it again leaves the handler in place.
void LetVanishedWindowsPass();
