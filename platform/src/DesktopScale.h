#pragma once
// DesktopScale: how many screen pixels the desktop asks for each kit pixel,
// as its other programs are told: GDK_SCALE when it holds a number, else the
// X resource Xft.dpi divided by 96. Either is rounded to the nearest whole
// number (halves up: 144 dpi gives 2) and kept within 1..4; 1 when neither
// says anything (no X display, no resource, a value that is no number).
//
// Reads the resources the X server holds for the root window (what xrdb
// sets) through libX11, reached through the dynamic loader as SDL reaches
// it. Any thread; it opens and closes a display connection of its own.

#include <support/SupportDefs.h>

#include <string>

int32 DesktopScale();

// The rule on its own, for tests: gdkScale and xftDpi as the environment and
// the resources give them (empty: not set).
int32 DesktopScaleFrom(const std::string& gdkScale, const std::string& xftDpi);
