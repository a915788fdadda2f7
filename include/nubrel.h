#pragma once
// nubrel: the effect's exported data and its run driver. The host lists the
// add-on by its exported data and runs it through Manipulate, which reads its
// inputs once into a RunContext and changes the accessor's bitmap in place: four texture passes (relief plus grain on every row of the
// selection) and then a number of repetitions that shift every row and every
// column of the selection cyclically by a small random offset.
//
// Randomness: every draw comes from rand(), which the add-on never seeds, in
// a fixed order, so a host that calls srand(S) right before Manipulate gets
// the same picture for the same input, settings and S.
//
// Ownership: the host owns the accessor, the messages, the invokers and the
// queue it hands in; a run only borrows them. A run allocates nothing but its
// line buffers and frees them before it returns, on every path.
//
// Threads: no thread or lock of its own. Runs must not overlap (the settings
// defaults and the glue's run globals are process-wide); within a run every
// call happens on the calling thread. No exception leaves these functions.

#include "BitmapAccessor.h"
#include "LineShifts.h"
#include "RunGeometry.h"
#include "TexturePass.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <support/SupportDefs.h>

#include <cstddef>

extern "C" {
// What the host lists the add-on by.
B_EXPORT extern const char addonName[];
B_EXPORT extern const char addonInfo[];
B_EXPORT extern const char addonCategory[];
B_EXPORT extern const int32 addonVersion;

// Runs the effect on `accessor` (in place). `extension` (may be null) carries
// the selection, the settings and the host's progress invoker and cancel
// queue. Results: B_NOT_ALLOWED for a pixel format other than 8-bit grey,
// 24-bit RGB (both orders), 32-bit RGB and 32-bit RGBA; B_OK for an allowed
// format when `checkOnly` is set (nothing else happens) and for a finished
// run; B_CANCELED when a progress report found the host's cancel request;
// B_NO_MEMORY when a line buffer cannot be had; B_ERROR when the accessor
// yields no address for a row or column.
B_EXPORT status_t Manipulate(BitmapAccessor* accessor, BMessage* extension, bool checkOnly);
}

// The allocator of the run's line buffers (std::malloc unless replaced);
// buffers are released with std::free. Tests replace it to make allocations
// fail; a null function restores std::malloc. Not for concurrent use.
using LineBufferAllocator = void* (*)(size_t bytes);
void SetLineBufferAllocator(LineBufferAllocator allocator);
