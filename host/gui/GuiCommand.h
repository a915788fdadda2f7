#pragma once
// The gui command: opens the window with the picture (if given), the add-on's
// panel, live preview, Apply and Save As, and runs until the window closes.
// Main thread (the application object owns the display there).

#include <cstdint>
#include <optional>
#include <string>

struct GuiOptions {
    std::string image;             // may be empty
    std::string addon;             // may be empty: found as apply finds it
    std::optional<uint32_t> seed;  // the first seed; random when not given
    std::optional<int> scale;      // screen pixels per kit pixel; the desktop's when not given
};

// Returns the process's exit status.
int RunGui(const GuiOptions& options);
