#pragma once
// Raising the package's exceptions (nubrel.Error and its subclasses, defined
// in nubrel/_errors.py) from the host's failures. Each failure's exit status
// picks the class, as the command line's status would tell it; the message
// is the host's own, which names the file or value at fault. An input that
// cannot be opened is also the OSError subclass open() would raise, with
// its errno.
//
// Call with the GIL held. ThrowFailure throws pybind11::error_already_set.

#include "Result.h"

#include <pybind11/pybind11.h>

#include <string>

[[noreturn]] void ThrowFailure(const Failure& failure, const std::string& filename = std::string());

// A file name or message holding file names, as Python spells them: the
// file system's encoding, undecodable bytes as surrogate escapes.
pybind11::str FileSystemText(const std::string& bytes);
