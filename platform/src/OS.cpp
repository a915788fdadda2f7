/*
 * Converts between microseconds and POSIX seconds plus nanoseconds.
 */
#include <kernel/OS.h>

#include <cerrno>
#include <ctime>

bigtime_t system_time()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void snooze(bigtime_t microseconds)
{
    if (microseconds <= 0)
        return;
    timespec ts{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    // When a signal interrupts the sleep, nanosleep leaves the unslept time in ts, so the retry
    // waits only the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
