#pragma once
// WindowMemory: what the window remembers between sessions in the host's
// own preferences set (signature kSignature, set "window"), apart from the
// add-on's settings: the window's size, whether Preview was on, the last
// folder a file was opened from or saved to, and the JPEG quality last used.
//
// Load() reads once; a store that cannot be read gives the defaults (the
// window works without it) and Problem() says why. Save() writes the keys
// it owns in one transaction and leaves every other key alone.
//
// Threads: one at a time (the window's, or before it runs).

#include <support/SupportDefs.h>

#include <optional>
#include <string>

class WindowMemory {
public:
    static constexpr const char* kSignature = "x-vnd.nubrel-gui";

    struct Values {
        std::optional<int32> width;
        std::optional<int32> height;
        bool preview = false;
        std::string folder;
        int32 quality = 90;
    };

    static WindowMemory Load();
    const Values& Get() const { return fValues; }
    Values& Edit() { return fValues; }
    // Empty on success, else why the store could not be written.
    std::string Save() const;
    const std::string& Problem() const { return fProblem; }

private:
    Values fValues;
    std::string fProblem;
};
