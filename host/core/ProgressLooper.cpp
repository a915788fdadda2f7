#include "ProgressLooper.h"

#include <kernel/OS.h>

#include <algorithm>

namespace {

// Posted by Finish behind the reports already queued; its arrival says they
// have all been handled.
constexpr uint32 kFlush = B_FOURCC('n', 'p', 'f', 'l');

}  // namespace
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

ProgressLooper::ProgressLooper(bool draw)
    : BLooper("progress"), fDraw(draw), fInvoker(std::make_unique<BInvoker>(new BMessage(kProgress), this))
{
}

ProgressLooper::~ProgressLooper()
{
    Finish(false);
}

void ProgressLooper::MessageReceived(BMessage* message)
{
    if (message->what == kFlush) {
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
    std::lock_guard<std::mutex> guard(fLock);
    if (message->FindString("label", 0, &label) == B_OK && label) {
        fPhases.push_back({label, system_time()});
        if (fDrawn && fDraw)
            std::fputc('\n', stderr);
        fLabel = label;
        fLastPercent = -1;
        fDrawn = false;
        Draw(true);
    }
    if (message->FindFloat("percentage", 0, &fraction) == B_OK) {
        fFraction = std::clamp(fraction, 0.0f, 1.0f);
        Draw(false);
    }
}

void ProgressLooper::Draw(bool force)
{
    if (!fDraw)
        return;
    const int percent = int(fFraction * 100.0f);
    const bigtime_t now = system_time();
    if (!force && (percent == fLastPercent || now - fLastDraw < 40000) && percent < 100)
        return;
    fLastPercent = percent;
    fLastDraw = now;
    int columns = 80;
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        columns = ws.ws_col;
    std::string label = fLabel.empty() ? std::string("Working") : fLabel;
    int barWidth = std::clamp(columns - int(label.size()) - 10, 10, 50);
    int filled = int(fFraction * float(barWidth) + 0.5f);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(barWidth - filled), '-');
    std::fprintf(stderr, "\r%s [%s] %3d%%", label.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    fDrawn = true;
}

void ProgressLooper::Finish(bool completed)
{
    if (fFinished)
        return;
    fFinished = true;
    // Quit ends the loop after the message at hand, so the reports still
    // queued are let through first.
    if (IsRunning()) {
        if (PostMessage(kFlush) == B_OK) {
            std::unique_lock<std::mutex> lock(fLock);
            fFlushedChanged.wait(lock, [this] { return fFlushed; });
        }
        Quit();
    }
    std::lock_guard<std::mutex> guard(fLock);
    if (completed && fDraw && fLastPercent < 100) {
        fFraction = 1;
        Draw(true);
    }
    if (fDrawn && fDraw) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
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
