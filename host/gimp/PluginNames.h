#pragma once
// The names the plug-in goes by in GIMP: its procedure (also the key of its
// last values in the session and its help id) and its binary (the dialogs'
// role and GIMP's UI setup).

inline constexpr const char* kProcedure = "plug-in-nubrel";
inline constexpr const char* kBinary = "nubrel-gimp";
