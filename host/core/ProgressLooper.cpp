/*
 * Runs a message loop that turns progress messages into recorded state and listener calls. Reports
 * come in on the looper's thread through MessageReceived, which stores them under fLock and then
 * tells the listener. Finish, called from the owner's thread, posts a marker behind the queued
 * reports and waits for it before ending the loop.
 */
#include "ProgressLooper.h"

#include <algorithm>
#include <cmath>

namespace {

// Posted by Finish behind the reports already queued; its arrival says they
// have all been handled.
constexpr uint32 kFlush = B_FOURCC('n', 'p', 'f', 'l');

}  // namespace

ProgressLooper::ProgressLooper(ProgressListener* listener)
    : BLooper("progress"), fListener(listener), fInvoker(std::make_unique<BInvoker>(new BMessage(kProgress), this))
{
}

ProgressLooper::~ProgressLooper()
{
    Finish();
}

void ProgressLooper::MessageReceived(BMessage* message)
{
    if (message->what == kFlush) {
        // Set under the same lock the waiter tests it under, so the wake-up cannot slip in between
        // its test and its sleep.
        std::lock_guard<std::mutex> guard(fLock);
        fFlushed = true;
        fFlushedChanged.notify_all();
        return;
    }
    if (message->what != kProgress) {
        BLooper::MessageReceived(message);
        return;
    }
    const char* label = nullptr;
    float fraction = 0;
    if (message->FindString("label", 0, &label) == B_OK && label) {
        {
            // The lock ends with this inner block: a listener that calls Phases() or
            // LastFraction() would otherwise deadlock on the non-recursive mutex.
            std::lock_guard<std::mutex> guard(fLock);
            fPhases.push_back({label, system_time()});
        }
        if (fListener)
            fListener->PhaseStarted(label);
    }
    if (message->FindFloat("percentage", 0, &fraction) == B_OK) {
        // NaN is tested first because clamp's comparisons are false for it and would let it
        // through; 1.7 becomes 1.
        fraction = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
        {
            std::lock_guard<std::mutex> guard(fLock);
            fFraction = fraction;
        }
        if (fListener)
            fListener->FractionDone(fraction);
    }
}

void ProgressLooper::Finish()
{
    if (fFinished)
        return;
    // Set before Quit, so a repeated call neither posts nor waits again.
    fFinished = true;
    // Quit ends the loop after the message at hand, so the reports still
    // queued are let through first.
    if (IsRunning()) {
        // Waits only if the marker was queued; otherwise nothing would ever set fFlushed.
        if (PostMessage(kFlush) == B_OK) {
            std::unique_lock<std::mutex> lock(fLock);
            fFlushedChanged.wait(lock, [this] { return fFlushed; });
        }
        Quit();
    }
}

std::vector<ProgressLooper::Phase> ProgressLooper::Phases() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fPhases;
}

float ProgressLooper::LastFraction() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fFraction;
}
