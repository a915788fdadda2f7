/*
 * Reads the sign, builds the digits up as an unsigned magnitude, then checks that against the
 * limit for the sign before converting.
 */
#include "WholeNumber.h"

#include <climits>

WholeNumber ParseWholeNumber(std::string_view text)
{
    WholeNumber result;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return result;
    unsigned long long magnitude = 0;
    bool overflow = false;
    // The scan goes on after an overflow, so a bad character further along still gives Malformed,
    // not TooLarge or TooSmall.
    for (char c : text) {
        if (c < '0' || c > '9')
            return result;
        if (magnitude > (ULLONG_MAX - 9) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + unsigned(c - '0');
    }
    // The negative side reaches one further: 9223372036854775808 is TooLarge, but with a '-' it is
    // LLONG_MIN, which is returned by name because negating that magnitude as a long long would
    // overflow.
    const unsigned long long limit = negative ? 1ULL + (unsigned long long)LLONG_MAX : (unsigned long long)LLONG_MAX;
    if (overflow || magnitude > limit) {
        result.state = negative ? WholeNumber::TooSmall : WholeNumber::TooLarge;
        return result;
    }
    result.state = WholeNumber::Ok;
    result.value = negative ? (magnitude == limit ? LLONG_MIN : -(long long)magnitude) : (long long)magnitude;
    return result;
}
