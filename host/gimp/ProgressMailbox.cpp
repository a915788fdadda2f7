/*
 * Takes progress messages through the BInvoker interface and keeps the latest label and fraction
 * under a lock, for another thread to copy as one report.
 */
#include "ProgressMailbox.h"

#include <app/Message.h>

#include <algorithm>

ProgressMailbox::ProgressMailbox() : BInvoker(new BMessage(kProgress), nullptr) {}

status_t ProgressMailbox::Invoke(BMessage* message)
{
    if (!message)
        return B_OK;
    std::lock_guard lock(fLock);
    const char* label = nullptr;
    if (message->FindString("label", 0, &label) == B_OK && label) {
        fReport.label = label;
        ++fReport.serial;
    }
    float fraction = 0;
    if (message->FindFloat("percentage", 0, &fraction) == B_OK) {
        // A value outside 0..1 (or not a number) would only confuse a bar.
        fReport.fraction = fraction >= 0 ? std::min(fraction, 1.0f) : 0.0f;
        // A message with both fields raises the serial by two, so compare it for change only.
        ++fReport.serial;
    }
    return B_OK;
}

ProgressMailbox::Report ProgressMailbox::Latest() const
{
    std::lock_guard lock(fLock);
    return fReport;
}
