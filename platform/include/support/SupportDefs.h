/*
 * Fixes the integer widths, the status codes and the four-character type codes that the rest of
 * the code builds on. A status_t is a signed 32-bit value: 0 is success and the error codes
 * defined here are negative, so one test for less than zero catches them. Type codes are built at
 * compile time by B_FOURCC() and can therefore serve as enum values and case labels.
 */
#pragma once
// Basic types, status codes and type codes shared by every part of the kit.

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;   // microseconds
typedef uint32 type_code;  // four-character code, first character in the top byte

#if defined(__GNUC__)
// Keeps a marked symbol visible outside a shared library even when the build hides symbols by
// default.
#define B_EXPORT __attribute__((visibility("default")))
#else
#define B_EXPORT
#endif

// Status codes. Errors are negative; the general ones count up from INT32_MIN.
enum : status_t {
    // B_OK and B_NO_ERROR are the same value, so a switch can't have a case for both. B_ERROR is
    // -1 and lies outside the ranges counted up from the bases below.
    B_OK = 0,
    B_ERROR = -1,
    B_NO_ERROR = 0,
};

// The lowest int32, so adding a positive offset can't overflow and the result stays negative for
// all offsets used here.
constexpr status_t B_GENERAL_ERROR_BASE = INT32_MIN;
constexpr status_t B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0;          // 0x80000000
constexpr status_t B_IO_ERROR = B_GENERAL_ERROR_BASE + 1;
constexpr status_t B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2;
constexpr status_t B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3;
constexpr status_t B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4;
constexpr status_t B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5;
constexpr status_t B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6;
constexpr status_t B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7;
constexpr status_t B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8;
constexpr status_t B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9;
constexpr status_t B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10;
constexpr status_t B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11;
constexpr status_t B_CANCELED = B_GENERAL_ERROR_BASE + 12;          // 0x8000000C
constexpr status_t B_NO_INIT = B_GENERAL_ERROR_BASE + 13;
constexpr status_t B_BUSY = B_GENERAL_ERROR_BASE + 14;
constexpr status_t B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15;       // 0x8000000F
constexpr status_t B_BAD_DATA = B_GENERAL_ERROR_BASE + 16;

// Files and folders.
constexpr status_t B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000;
// Works out as 0x80000000 + 0x6000 + 3 = 0x80006003, clear of the general codes.
constexpr status_t B_ENTRY_NOT_FOUND = B_STORAGE_ERROR_BASE + 3;
constexpr status_t B_NOT_A_DIRECTORY = B_STORAGE_ERROR_BASE + 5;

// Builds a four-character code: FOURCC('L','O','N','G') == 0x4C4F4E47.
constexpr type_code B_FOURCC(char a, char b, char c, char d)
{
    // Each character passes through uint8 first: where char is signed, 0xE9 would otherwise widen
    // to 0xFFFFFFE9 and overwrite the bytes above its own.
    return (type_code(uint8(a)) << 24) | (type_code(uint8(b)) << 16) |
           (type_code(uint8(c)) << 8) | type_code(uint8(d));
}

// The fixed underlying type lets these values be used directly as a type_code; B_ANY_TYPE, for
// instance, is 0x414E5954.
enum : type_code {
    B_ANY_TYPE = B_FOURCC('A', 'N', 'Y', 'T'),
    B_BOOL_TYPE = B_FOURCC('B', 'O', 'O', 'L'),
    B_INT8_TYPE = B_FOURCC('B', 'Y', 'T', 'E'),
    B_INT16_TYPE = B_FOURCC('S', 'H', 'R', 'T'),
    B_INT32_TYPE = B_FOURCC('L', 'O', 'N', 'G'),
    B_INT64_TYPE = B_FOURCC('L', 'L', 'N', 'G'),
    B_FLOAT_TYPE = B_FOURCC('F', 'L', 'O', 'T'),
    B_DOUBLE_TYPE = B_FOURCC('D', 'B', 'L', 'E'),
    B_STRING_TYPE = B_FOURCC('C', 'S', 'T', 'R'),
    B_POINTER_TYPE = B_FOURCC('P', 'N', 'T', 'R'),
    B_RECT_TYPE = B_FOURCC('R', 'E', 'C', 'T'),
    B_POINT_TYPE = B_FOURCC('B', 'P', 'N', 'T'),
    B_RGB_COLOR_TYPE = B_FOURCC('R', 'G', 'B', 'C'),
    B_RAW_TYPE = B_FOURCC('R', 'A', 'W', 'T'),
    B_MESSAGE_TYPE = B_FOURCC('M', 'S', 'G', 'G'),
};

// Human-readable name of a status code ("B_CANCELED", "0x8000abcd" ...).
B_EXPORT const char* strstatus(status_t status);
