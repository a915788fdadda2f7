/*
 * Gives a status code a readable form: a constant name for the codes listed, and eight hexadecimal
 * digits for the rest.
 */
#include <support/SupportDefs.h>

#include <cstdio>

const char* strstatus(status_t status)
{
    switch (status) {
    case B_OK: return "B_OK";
    case B_ERROR: return "B_ERROR";
    case B_NO_MEMORY: return "B_NO_MEMORY";
    case B_IO_ERROR: return "B_IO_ERROR";
    case B_PERMISSION_DENIED: return "B_PERMISSION_DENIED";
    case B_BAD_INDEX: return "B_BAD_INDEX";
    case B_BAD_TYPE: return "B_BAD_TYPE";
    case B_BAD_VALUE: return "B_BAD_VALUE";
    case B_MISMATCHED_VALUES: return "B_MISMATCHED_VALUES";
    case B_NAME_NOT_FOUND: return "B_NAME_NOT_FOUND";
    case B_NAME_IN_USE: return "B_NAME_IN_USE";
    case B_TIMED_OUT: return "B_TIMED_OUT";
    case B_INTERRUPTED: return "B_INTERRUPTED";
    case B_WOULD_BLOCK: return "B_WOULD_BLOCK";
    case B_CANCELED: return "B_CANCELED";
    case B_NO_INIT: return "B_NO_INIT";
    case B_BUSY: return "B_BUSY";
    case B_NOT_ALLOWED: return "B_NOT_ALLOWED";
    case B_BAD_DATA: return "B_BAD_DATA";
    case B_ENTRY_NOT_FOUND: return "B_ENTRY_NOT_FOUND";
    case B_NOT_A_DIRECTORY: return "B_NOT_A_DIRECTORY";
    default: break;
    }
    // One buffer per thread, overwritten by the next unlisted code on that thread, so a caller
    // that keeps the text must copy it. The longest result takes 11 bytes with its terminator; an
    // unlisted 5 reads 0x00000005.
    static thread_local char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", unsigned(status));
    return buffer;
}
