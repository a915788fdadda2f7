#include "Errors.h"

#include <pybind11/pybind11.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Why the input cannot be opened, as the system tells it now: the errno
// open() would fail with (EISDIR for a folder), or 0 when it opens. The
// host's failure carries only its message, and a Python caller expects the
// errno of an OSError.
int InputErrno(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

}  // namespace

py::str FileSystemText(const std::string& bytes)
{
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), Py_ssize_t(bytes.size()));
    if (!text)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

void ThrowFailure(const Failure& failure, const std::string& filename)
{
    py::module_ errors = py::module_::import("nubrel._errors");
    const char* name = ClassFor(failure.exitCode);
    py::object cls = errors.attr(name);
    py::object file = filename.empty() ? py::object(py::none()) : py::object(FileSystemText(filename));
    py::str message = FileSystemText(failure.message);
    py::object error;
    if (failure.exitCode == EX_NOINPUT) {
        const int code = filename.empty() ? 0 : InputErrno(filename);
        error = cls.attr("_for")(message, file, failure.exitCode,
                                 code == 0 ? py::object(py::none()) : py::object(py::int_(code)));
    } else {
        error = cls(message, file, failure.exitCode);
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}
