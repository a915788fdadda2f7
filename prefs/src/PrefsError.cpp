#include "PrefsError.h"

#include <utility>

namespace prefs {

namespace {
// Per thread, like errno: handles belong to one thread at a time, and a
// failure in one thread must not overwrite the text another is about to read.
thread_local std::string tLastError;
}  // namespace

status_t Fail(status_t status, std::string message)
{
    try {
        tLastError = std::move(message);
    } catch (...) {
        // Out of memory while describing a failure: the status still tells.
        tLastError.clear();
    }
    return status;
}

const char* LastError()
{
    return tLastError.c_str();
}

}  // namespace prefs
