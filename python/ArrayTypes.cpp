/*
 * Takes pixels from the caller's element type down to 8 bits and back. ElementTypeOf picks the
 * type that the two conversions are then told to use. An 8-bit value widened to either type and
 * reduced again comes back unchanged.
 */
#include "ArrayTypes.h"

#include <string>

namespace py = pybind11;

ElementType ElementTypeOf(const py::array& pixels, const char* what)
{
    py::dtype dtype = pixels.dtype();
    if (dtype.kind() == 'u' && dtype.itemsize() == 1)
        return ElementType::Uint8;
    if (dtype.kind() == 'u' && dtype.itemsize() == 2)
        return ElementType::Uint16;
    if (dtype.kind() == 'f')
        return ElementType::Float;
    throw py::type_error(std::string(what) + " must be a uint8, uint16 or floating-point (0..1) array, not " +
                         std::string(py::str(dtype)));
}

py::array ReducedToUint8(const py::array& pixels, ElementType type, const char* what)
{
    if (type == ElementType::Uint8)
        return pixels;
    py::module_ np = py::module_::import("numpy");
    if (type == ElementType::Uint16) {
        // The largest product, 65535 * 255, needs 32 bits. Adding 32767, half the divisor, rounds
        // to the nearest: 128 gives 65407 / 65535 = 0, and 129 gives 65662 / 65535 = 1.
        py::object wide = pixels.attr("astype")(np.attr("uint32"));
        py::object reduced = (wide * py::int_(255) + py::int_(32767)).attr("__floordiv__")(py::int_(65535));
        return reduced.attr("astype")(np.attr("uint8")).cast<py::array>();
    }
    py::object wide = pixels.attr("astype")(np.attr("float64"));
    // Must come before the range test, since NaN compares false with both bounds and would pass
    // it.
    if (!np.attr("isfinite")(wide).attr("all")().cast<bool>())
        throw py::value_error(std::string(what) + " holds values that are not numbers (NaN or infinite); "
                              "floating-point pixels are 0 (black) to 1 (white)");
    const double low = wide.attr("min")().cast<double>();
    const double high = wide.attr("max")().cast<double>();
    if (low < 0.0 || high > 1.0)
        throw py::value_error(std::string(what) + " holds values from " + std::string(py::str(py::float_(low))) +
                              " to " + std::string(py::str(py::float_(high))) +
                              "; floating-point pixels are 0 (black) to 1 (white)");
    py::object scaled = np.attr("rint")(wide * py::float_(255.0));
    return scaled.attr("astype")(np.attr("uint8")).cast<py::array>();
}

void WidenFromUint8(const py::array& result, py::array& to, ElementType type)
{
    py::module_ np = py::module_::import("numpy");
    // 255 * 257 is 65535, so the product still fits 16 bits.
    py::object wide = type == ElementType::Uint16
                          ? result.attr("astype")(np.attr("uint16")) * py::int_(257)
                          : result.attr("astype")(np.attr("float64")) / py::float_(255.0);
    // Fills the caller's array in place; "unsafe" permits float64 values to narrow to its type.
    np.attr("copyto")(to, wide, py::arg("casting") = "unsafe");
}
