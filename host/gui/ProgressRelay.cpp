/*
 * Thins out progress reports, with fPhaseSent and fLastSent carrying the state between calls; a
 * dropped report returns B_OK, just as a delivered one would.
 */
#include "ProgressRelay.h"

status_t ProgressRelay::Invoke(BMessage* message)
{
    const BMessage* report = message ? message : Message();
    float fraction = 0;
    if (report->HasString("label")) {
        fPhaseSent = false;
    } else if (report->FindFloat("percentage", &fraction) == B_OK) {
        const bigtime_t now = system_time();
        if (fPhaseSent && fraction < 1.0f && now - fLastSent < kInterval)
            return B_OK;
        fPhaseSent = true;
        fLastSent = now;
    }
    return BInvoker::Invoke(message);
}
