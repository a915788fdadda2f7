/*
 * Turns one wide sample, given as raw bytes, into 8 bits. WideReducer picks the function for a
 * layout, or null when there is none, and ReductionNote relies on that same choice to word its
 * message.
 */
#include "TiffSampleReduction.h"

#include <cmath>
#include <cstring>

namespace {

uint8_t ReduceUnit(double v)
{
    // Written as a negation so that NaN also becomes 0 and never reaches the cast.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return uint8_t(v * 255 + 0.5);
}

// For example, 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
float HalfToFloat(uint16_t h)
{
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float v;
    if (exponent == 0)
        v = std::ldexp(float(mantissa), -24);  // zero and subnormals
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign ? -v : v;
}

uint8_t ReduceUint32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    // Adding half the divisor rounds to nearest, and 64 bits hold the product: 2147483648 gives
    // 128.
    return uint8_t((uint64_t(v) * 255 + 2147483647u) / 4294967295u);
}

uint8_t ReduceFloat16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ReduceUnit(HalfToFloat(v));
}

uint8_t ReduceFloat32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return ReduceUnit(v);
}

uint8_t ReduceFloat64(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return ReduceUnit(v);
}

}  // namespace

SampleReducer WideReducer(const TiffLayout& l)
{
    if (l.sampleFormat == SAMPLEFORMAT_UINT && l.bits == 32)
        return ReduceUint32;
    if (l.sampleFormat == SAMPLEFORMAT_IEEEFP)
        return l.bits == 16 ? ReduceFloat16 : l.bits == 32 ? ReduceFloat32 : l.bits == 64 ? ReduceFloat64 : nullptr;
    return nullptr;
}

std::string ReductionNote(const TiffLayout& l)
{
    // Floating point is tested first because 32-bit floats would also pass the next test.
    if (l.sampleFormat == SAMPLEFORMAT_IEEEFP && WideReducer(l))
        return std::to_string(l.bits) + "-bit floating-point channels reduced to 8 bits (clamped to 0..1)";
    if (l.bits == 32 && WideReducer(l))
        return "32-bit integer channels reduced to 8 bits";
    return l.bits == 16 ? "16-bit channels reduced to 8 bits" : "";
}
