#pragma once
// The host glue: process-wide globals that describe the current run (its
// accessors, selection, colours, the host's progress invoker and cancel
// queue, and the cancellation latch), the progress and cancellation calls,
// and the column transfer between a bitmap and a packed buffer.
//
// The globals serve one run at a time, on the thread that called into the
// add-on; they only borrow what the host owns and are never freed here.
// Nothing in this header is exported from the add-on module.

#include "BitmapAccessor.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <app/MessageQueue.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

// Run globals, set by gimp_init_glue.
extern BRect SelBounds;                 // the run's selection; (-1, -1, 0, 0) at load
extern BitmapAccessor* SrcBitmap;       // the run's source accessor
extern BitmapAccessor* DestBitmap;      // the run's destination accessor (may be null)
extern BInvoker* ProgressInvoker;       // the host's progress channel (may be null)
extern BMessageQueue* CancelQueue;      // where the host posts '_CNC' (may be null)
extern bool WasCancelled;               // the cancellation latch
extern rgb_color fore;                  // last colours a run supplied
extern rgb_color back;

// What code of a cancel request in CancelQueue.
constexpr uint32 kCancelRequest = 0x5F434E43;  // '_CNC'

// Starts a run: resets the latch and fills the globals from the source's
// bounds and the extension message (may be null). Prints "CancelQueue: %p"
// on standard output when a message is given.
void gimp_init_glue(BitmapAccessor* source, BitmapAccessor* destination, BMessage* extension);
// Sends the phase label through ProgressInvoker (also after cancellation).
void gimp_progress_init(const char* label);
// Reports a fraction through the given invoker; false once the run is
// cancelled (the cancel request stays in the queue).
bool gimp_progress_update(BInvoker* invoker, float fraction);
// Reports done / total through ProgressInvoker; false once the run is
// cancelled (the cancel request is taken out of the queue and deleted).
bool gimp_do_progress(int32 done, int32 total);
// Forgets the run's accessors, invoker and queue.
void gimp_shutdown_glue();

// Column transfer: one pixel column x, rows first..last inclusive, between the
// bitmap and a packed buffer of (last - first + 1) * trunc(BytesPerPixel())
// bytes that the caller owns. The caller keeps x and the rows inside the
// bitmap. get_col declares its read unchanged; set_col's write is a change.
void get_col(BitmapAccessor* accessor, unsigned char* buffer, int32 x, int32 first, int32 last);
void set_col(BitmapAccessor* accessor, const unsigned char* buffer, int32 x, int32 first, int32 last);
