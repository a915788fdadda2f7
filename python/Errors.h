#pragma once
// Raising the package's exceptions (nubrel.Error and its subclasses, defined
// in nubrel/_errors.py) from the host's failures. Each failure's exit status
// picks the class, as the command line's status would tell it; the message
// is the host's own, which names the file or value at fault.
//
// Call with the GIL held. ThrowFailure throws pybind11::error_already_set.

#include "Result.h"

#include <string>

[[noreturn]] void ThrowFailure(const Failure& failure, const std::string& filename = std::string());
