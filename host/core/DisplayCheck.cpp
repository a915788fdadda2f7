/*
 * Judges by three environment variables alone, without trying to connect to a display; one set to
 * an empty string counts as unset.
 */
#include "DisplayCheck.h"

#include <cstdlib>

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

Result<void> CheckDisplay(const std::string& what)
{
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("SDL_VIDEODRIVER"))
        return Ok();
    return Fail(EX_UNAVAILABLE, "cannot open " + what + ": no display (DISPLAY and WAYLAND_DISPLAY are not set)");
}
