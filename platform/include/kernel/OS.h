#pragma once
// Clock of the kit.

#include <support/SupportDefs.h>

// Microseconds from a fixed point in the past; never goes back (monotonic clock).
B_EXPORT bigtime_t system_time();

// Sleeps the calling thread for the given number of microseconds.
B_EXPORT void snooze(bigtime_t microseconds);
