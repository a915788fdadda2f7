#pragma once
// The pieces of the repetition phase that its two ways share: the per-line
// way through the accessor (LineShifts.cpp) and the in-place ways over the
// module's own accessor (LineShiftsDirect.cpp, DirectPixels.h).
//
// Threads: everything here runs on the run's calling thread; the in-place
// ways hand pixel work (never a draw, a report or an accessor call) to the
// run's helper threads.

#include "DirectPixels.h"
#include "RunContext.h"
#include "RunGeometry.h"

class RunDraws;

// What one phase (the rows or the columns of one repetition) works with.
struct Phase {
    const RunContext& run;
    const RunGeometry& g;
    RunDraws& draws;
    int32 maxShift;
    float span;      // 2 * maxShift + 1
    float base;      // progress at the phase's start
    double portion;  // the phase's part of the progress range
};

// One line offset d in -maxShift..maxShift: one draw.
int32 DrawOffset(const Phase& phase);
// The report after row (column) `at` of a phase over first..last: false when
// the run is cancelled.
bool Report(const Phase& phase, int32 at, int32 first, int32 last);
// Fills both margins of a work buffer that holds a line of `length` pixels
// at pixel maxShift, so that reading at maxShift + i + d wraps around.
void FillMargins(unsigned char* work, int32 length, int32 maxShift, int32 b);

// Threads that work on a run's pixels: the pool's, or the calling one.
int32 PartsOf(const RunContext& run);

// The in-place ways, for a bitmap in `pixels`. Each makes the same draws and
// reports in the same order as the per-line way, writes the same pixels,
// stops at the same report, and leaves the accessor as its last per-line
// access would. B_OK, B_CANCELED or B_NO_MEMORY.
status_t ShiftRowsDirect(const Phase& phase, const DirectPixels& pixels);
status_t ShiftColumnsDirect(const Phase& phase, const DirectPixels& pixels);

// Whether FusedRepetition takes this selection and max_shift (small shifts,
// pictures of a sensible size, a non-empty selection).
bool CanFuse(const RunGeometry& g, int32 maxShift, int32 parts);
// One whole repetition in one sweep: `rows` is its row phase; its column
// phase follows with the progress range columnsBase, columnsPortion.
status_t FusedRepetition(const Phase& rows, float columnsBase, double columnsPortion, const DirectPixels& pixels);
