#pragma once
// PythonRun: one effect run (or a whole file job) on behalf of a Python
// caller. The work runs on a thread of its own while the calling thread,
// with the GIL released, waits for it; between waits it takes the GIL to
// hand the add-on's progress reports to the Python callback and to look
// for signals (Ctrl-C). A callback that raises, or a KeyboardInterrupt,
// posts a cancel request into the run's queue; the run stops at its next
// progress report, and the exception is raised once the worker is done
// (never before: the work borrows the caller's memory).
//
// Runs are serialised process-wide: the add-on keeps process-wide state, so
// a second caller waits (still answering Ctrl-C) until the first is done.
//
// Call with the GIL held, from any Python thread.

#include "HostCore.h"
#include "Result.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

// The work: runs without the GIL on the worker thread.
// A cancelled run ends with a Failure::Cancelled.
using Work = std::function<Result<void>(const RunControls& controls)>;

// Which file a failure is about, by its exit status; empty for none.
using FailureFile = std::function<std::string(int exitCode)>;

// progress: None or a callable (label: str, fraction: float). A failure of
// the work is raised with ThrowFailure, naming the file fileOf gives.
void RunForPython(const Work& work, pybind11::object progress, const FailureFile& fileOf = nullptr);
