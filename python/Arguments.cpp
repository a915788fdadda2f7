/*
 * Turns loosely typed Python arguments into plain C++ values and throws at the first one that does
 * not fit. WholeNumber does the integer work for the seed and for the selection's edges.
 * CheckSelect judges the four edges against each other, and CheckSelectMeets compares them with
 * the picture once its size is known. For pixels, AsArray obtains an array and ViewOf checks it
 * and describes its memory without copying.
 */
#include "Arguments.h"

#include <random>

namespace py = pybind11;

// A whole number from a Python int (or anything with __index__), never a
// bool or a float.
long long WholeNumber(py::handle value, const std::string& what)
{
    // Python's bool is a subclass of int and would pass as 0 or 1, so it is refused by name; a
    // float has no __index__.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(what + " must be an int, not " + std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    int overflow = 0;
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index)
        throw py::error_already_set();
    // Too large a number sets overflow and raises nothing. The -1 returned with it is also a valid
    // value, so overflow is what must be tested.
    long long result = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0)
        throw py::value_error(what + " is out of range: " + std::string(py::str(value)));
    return result;
}

uint32_t CheckSeed(const py::object& seed)
{
    if (seed.is_none())
        return std::random_device{}();
    long long value = WholeNumber(seed, "seed");
    // Tested before the narrowing cast, which would turn 4294967296 into 0.
    if (value < 0 || value > 0xFFFFFFFFLL)
        throw py::value_error("seed must be between 0 and 4294967295, not " + std::to_string(value));
    return uint32_t(value);
}

std::optional<std::array<int64_t, 4>> CheckSelect(const py::object& select)
{
    if (select.is_none())
        return std::nullopt;
    // A str is a sequence too: without its own test, one of four characters would get as far as
    // the edge checks.
    if (!py::isinstance<py::sequence>(select) || py::isinstance<py::str>(select) || py::len(select) != 4)
        throw py::type_error("select must be (left, top, right, bottom), four ints");
    py::sequence items = select.cast<py::sequence>();
    std::array<int64_t, 4> edges{};
    const char* names[] = {"select left", "select top", "select right", "select bottom"};
    for (size_t i = 0; i < 4; ++i)
        edges[i] = WholeNumber(items[i], names[i]);
    // Edges are inclusive, so equal ones are fine: (5, 5, 5, 5) is one pixel, while (5, 0, 4, 9)
    // is refused.
    if (edges[2] < edges[0] || edges[3] < edges[1])
        throw py::value_error("select (" + std::to_string(edges[0]) + ", " + std::to_string(edges[1]) + ", " +
                              std::to_string(edges[2]) + ", " + std::to_string(edges[3]) +
                              ") is empty (right below left or bottom above top)");
    return edges;
}

// The selection must meet the picture (the run clips it to the picture).
void CheckSelectMeets(const std::optional<std::array<int64_t, 4>>& edges, int64_t width, int64_t height)
{
    if (!edges)
        return;
    const auto& e = *edges;
    // With a width of 100, a left edge of 99 still meets the last column and 100 does not; a right
    // edge of 0 meets the first column and -1 does not. A negative left or top is accepted as long
    // as the opposite edge reaches the picture.
    if (e[2] < 0 || e[3] < 0 || e[0] >= width || e[1] >= height)
        throw py::value_error("select (" + std::to_string(e[0]) + ", " + std::to_string(e[1]) + ", " +
                              std::to_string(e[2]) + ", " + std::to_string(e[3]) + ") lies outside the " +
                              std::to_string(width) + " x " + std::to_string(height) + " picture");
}

bool IsUint8(const py::array& array)
{
    // The kind matters as well as the size: numpy's bool and int8 also take one byte.
    py::dtype dtype = array.dtype();
    return dtype.kind() == 'u' && dtype.itemsize() == 1;
}

ArrayView ViewOf(const py::array& array, const char* what)
{
    if (!IsUint8(array))
        throw py::type_error(std::string(what) + " must be a uint8 array, not " +
                             std::string(py::str(array.dtype())));
    const py::ssize_t ndim = array.ndim();
    if (ndim != 2 && ndim != 3)
        throw py::value_error(std::string(what) + " must have shape (H, W) or (H, W, C), not " + std::to_string(ndim) +
                              " dimensions");
    ArrayView view;
    view.height = array.shape(0);
    view.width = array.shape(1);
    view.channels = ndim == 3 ? array.shape(2) : 1;
    if (view.channels != 1 && view.channels != 3 && view.channels != 4)
        throw py::value_error(std::string(what) + " must have 1, 3 or 4 channels (grey, RGB, RGBA), not " +
                              std::to_string(view.channels));
    if (view.height < 1 || view.width < 1)
        throw py::value_error(std::string(what) + " is empty (" + std::to_string(view.height) + " x " +
                              std::to_string(view.width) + ")");
    // Pixel edges travel as 32-bit floats, which hold whole numbers exactly
    // only up to 2^24.
    constexpr int64_t kMaxSide = int64_t(1) << 24;
    if (view.height > kMaxSide || view.width > kMaxSide)
        throw py::value_error(std::string(what) + " is too large (" + std::to_string(view.height) + " x " +
                              std::to_string(view.width) + "; at most " + std::to_string(kMaxSide) + " a side)");
    // A view can be the source or the target of a copy, so its pointer is not const; whoever
    // writes through it needs a writable array.
    view.data = static_cast<uint8_t*>(const_cast<void*>(array.data()));
    // A packed RGB array 640 pixels wide gives strides of 1920, 3 and 1.
    view.rowStride = array.strides(0);
    view.pixelStride = array.strides(1);
    view.channelStride = ndim == 3 ? array.strides(2) : 0;
    return view;
}

py::array AsArray(const py::object& pixels)
{
    if (py::isinstance<py::array>(pixels))
        return pixels.cast<py::array>();
    // Anything numpy can see as an array (a Pillow image, nested lists), as
    // it is: its dtype is checked, never converted.
    return py::module_::import("numpy").attr("asarray")(pixels).cast<py::array>();
}
