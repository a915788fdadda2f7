#pragma once
// ProgressLine: the one line a picture's run draws on the terminal,
//   "loom.png: Applying repetitions [##########----------]  52%"
// moving through the run's phases (the host's "Reading" and "Writing" and
// the add-on's own labels in between) and ending either full,
//   "loom.png: done [####################] 100%",
// or with the word "cancelled" where the percentage was; a failed run's
// line is removed so that its message stands alone. Never a stale bar.
//
// It listens to a ProgressLooper (the add-on's reports arrive on the
// looper's thread) and is told the host's phases by the run. Drawing is off
// when standard error is not a terminal or when not wanted (--quiet, a
// batch worker); then it draws nothing at all.
//
// Threads: any; the StatusLine keeps the writes whole.

#include "ProgressLooper.h"
#include "StatusLine.h"

#include <kernel/OS.h>

#include <mutex>
#include <string>

class ProgressLine : public ProgressListener {
public:
    enum class End { Done, Cancelled, Failed };

    ProgressLine(bool enabled, std::string name);

    void PhaseStarted(const std::string& label) override;
    void FractionDone(float fraction) override;
    void Finish(End end);

    // The text drawn for a phase and a fraction (for tests): the bar fits
    // the terminal's columns.
    static std::string Text(const std::string& name, const std::string& label, float fraction,
                            const std::string& tail, int columns);

private:
    void Draw(bool force);

    StatusLine fLine;
    std::string fName;
    std::mutex fLock;
    std::string fLabel;
    float fFraction = 0;
    int fLastPercent = -1;
    bigtime_t fLastDraw = 0;
    bool fFinished = false;
};
