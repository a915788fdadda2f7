#pragma once
// The calling thread's last failure, as PREFLastError reports it.

#include <support/SupportDefs.h>

#include <string>

namespace prefs {

// Records `message` as the thread's last failure and returns `status`, so a
// failing path reads `return Fail(B_BAD_VALUE, "...")`.
status_t Fail(status_t status, std::string message);

// The thread's last failure text; "" when nothing has failed.
const char* LastError();

}  // namespace prefs
