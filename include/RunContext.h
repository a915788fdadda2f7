#pragma once
// RunContext: everything a run takes from its host, read once when the run
// starts: the accessors, the selection, the host's progress invoker and
// cancel queue, the colours, the settings and the number of threads the host
// allows. The driver fills one from the extension message and hands it to
// the glue, which keeps it as its run record, and to the passes, which read
// it.
//
// Ownership: every pointer is borrowed from the host, which keeps it alive
// for the run. Threads: a context belongs to the run's calling thread.

#include "BitmapAccessor.h"
#include "Config.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <app/MessageQueue.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

class RunDraws;
class WorkerPool;

struct RunContext {
    BitmapAccessor* source = nullptr;       // the accessor the run works on
    BitmapAccessor* destination = nullptr;  // where the image service makes new bitmaps (may be null)
    BRect selection{-1, -1, 0, 0};          // "selection_rect", else the source's bounds
    BInvoker* progress = nullptr;           // "progress_invoker": labels and fractions (may be null)
    BMessageQueue* cancelQueue = nullptr;   // "cancel_queue": where '_CNC' arrives (may be null)
    rgb_color fore{0, 0, 0, 255};           // "foreground_color", else the last run's
    rgb_color back{255, 255, 255, 255};     // "background_color", else the last run's
    bool cancelled = false;                 // the cancellation latch
    bool fromMessage = false;               // the host gave an extension message
    Prefs settings = kBuiltInPrefs;         // the run's settings
    int32 threads = 1;                      // "nubrel/threads": most threads the host allows
    RunDraws* draws = nullptr;              // the run's random draws (null: rand() itself)
    WorkerPool* pool = nullptr;             // helper threads (null: the calling thread only)
};

// The key under which a host allows the run that many threads (int32). Without
// it a run uses the calling thread only.
constexpr const char* kThreadsKey = "nubrel/threads";
// More threads than this are never started, whatever the host allows.
constexpr int32 kMaxThreads = 64;

// Fills the glue's part of *run: the accessors, the selection (the source's
// Bounds(), or "selection_rect"), the invoker, the queue and, when the
// message carries them, the colours (else *run's stay). The latch is reset.
// `extension` may be null.
void ReadGlueInputs(BitmapAccessor* source, BitmapAccessor* destination, BMessage* extension,
                    RunContext* run);

// Fills all of *run for a run of Manipulate: the settings from the built-in
// values, the store and the message (which also gives the progress invoker),
// then the glue's part, then the thread count. `extension` may be null.
void ReadRunContext(BitmapAccessor* source, BMessage* extension, RunContext* run);
