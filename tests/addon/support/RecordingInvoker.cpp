/*
 * Records each message as a copy, sorts it by its label or percentage field, then logs a line and
 * calls OnInvoke, so the callback already finds its own message in the lists.
 */
#include "support/RecordingInvoker.h"

#include <cstdio>

RecordingInvoker::RecordingInvoker(CallLog* log, BMessage* model) : BInvoker(model, nullptr, nullptr), fShared(log) {}

status_t RecordingInvoker::Invoke(BMessage* message)
{
    // A null message stands for the model, so one must have been passed to the constructor.
    const BMessage copy = message ? *message : *Message();
    sent.push_back(copy);
    const char* label = nullptr;
    float percentage = 0;
    char entry[160];
    if (copy.FindString("label", &label) == B_OK) {
        labels.push_back(label);
        std::snprintf(entry, sizeof entry, "label %s", label);
    } else if (copy.FindFloat("percentage", &percentage) == B_OK) {
        percentages.push_back(percentage);
        std::snprintf(entry, sizeof entry, "percentage %.9g", double(percentage));
    } else {
        std::snprintf(entry, sizeof entry, "message");
    }
    if (fShared)
        fShared->push_back(entry);
    if (OnInvoke)
        OnInvoke(copy);
    return B_OK;
}
