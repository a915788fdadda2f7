#include "Errors.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

const char* ClassFor(int exitCode)
{
    switch (exitCode) {
    case EX_USAGE: return "UsageError";
    case EX_DATAERR: return "DataError";
    case EX_NOINPUT: return "InputError";
    case EX_UNAVAILABLE: return "AddOnError";
    case EX_CANTCREAT:
    case EX_IOERR: return "OutputError";
    case EX_CONFIG: return "StoreError";
    default: return "Error";
    }
}

}  // namespace

void ThrowFailure(const Failure& failure, const std::string& filename)
{
    py::module_ errors = py::module_::import("nubrel._errors");
    py::object cls = errors.attr(ClassFor(failure.exitCode));
    py::object name = filename.empty() ? py::object(py::none()) : py::object(py::str(filename));
    py::object error = cls(py::str(failure.message), name, failure.exitCode);
    PyErr_SetObject(cls.ptr(), error.ptr());
    throw py::error_already_set();
}
