/*
 * Turns a run's phase labels and fractions into one line of text and hands it to a StatusLine. The
 * public calls take fLock before they touch the label, the fraction or the finished flag; Draw
 * takes no lock itself and relies on its caller holding it. Once Finish has run, later reports
 * change nothing on the terminal.
 */
#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>

ProgressLine::ProgressLine(bool enabled, std::string name) : fLine(enabled), fName(std::move(name)) {}

std::string ProgressLine::Text(const std::string& name, const std::string& label, float fraction,
                               const std::string& tail, int columns)
{
    const std::string head = name + ": " + label + " [";
    // With 60 columns, a head of 32 and a tail of 4, the bar gets 60 - 1 - 32 - 2 - 4 = 21 places;
    // a fraction of 0.52 then fills int(11.42) = 11.
    const int barWidth = std::clamp(columns - 1 - int(head.size()) - 2 - int(tail.size()), 10, 40);
    const int filled = std::clamp(int(fraction * float(barWidth) + 0.5f), 0, barWidth);
    return head + std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '-') + "] " + tail;
}

void ProgressLine::PhaseStarted(const std::string& label)
{
    std::lock_guard<std::mutex> guard(fLock);
    fLabel = label;
    Draw(true);
}

void ProgressLine::FractionDone(float fraction)
{
    std::lock_guard<std::mutex> guard(fLock);
    // The bar never moves back: a report of 0.3 after 0.5 leaves 0.5, also across phases, since
    // PhaseStarted does not reset it.
    fFraction = std::max(fFraction, std::clamp(fraction, 0.0f, 1.0f));
    Draw(false);
}

void ProgressLine::Draw(bool force)
{
    if (fFinished || !fLine.Drawing())
        return;
    const int percent = int(fFraction * 100.0f);
    const bigtime_t now = system_time();
    // A redraw for every report would cost more than the work on a fast run.
    if (!force && (percent == fLastPercent || now - fLastDraw < 40000))
        return;
    // Set only when a redraw goes ahead, so a new percentage held back by the 40 ms limit still
    // counts as new at the next report.
    fLastPercent = percent;
    fLastDraw = now;
    char tail[8];
    std::snprintf(tail, sizeof tail, "%3d%%", percent);
    fLine.Set(Text(fName, fLabel.empty() ? "Working" : fLabel, fFraction, tail, StatusLine::Columns()));
}

void ProgressLine::Finish(End end)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (fFinished)
        return;
    fFinished = true;
    const int columns = StatusLine::Columns();
    if (end == End::Done)
        fLine.Finish(Text(fName, "done", 1.0f, "100%", columns));
    else if (end == End::Cancelled)
        fLine.Finish(Text(fName, fLabel.empty() ? "Working" : fLabel, fFraction, "cancelled", columns));
    else
        fLine.Erase();
}
