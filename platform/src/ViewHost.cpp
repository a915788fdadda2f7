#include <interface/ViewHost.h>

// The destructor is the class's one out-of-line member, so its type
// information lives here, once.
ViewHost::~ViewHost() = default;
