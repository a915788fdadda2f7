// Fuzz target: BMessage::ToString over any bytes, both as a message read with
// Unflatten and as the raw content of a message field (which no nesting check
// guards), must end without a crash or a hang, and its output must stay within
// a bound linear in the input for each of its lines.

#include <app/Message.h>

#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every value of the byte form costs at least 4 bytes, and each gives one
    // line: an indent of at most 4 * (B_MESSAGE_NESTING_LIMIT + 2), a name and
    // a text of at most the input's size, and a few dozen bytes besides.
    const size_t lines = size / 4 + 2;
    const size_t bound = lines * (4 * size_t(B_MESSAGE_NESTING_LIMIT + 2) + 2 * size + 256);

    BMessage read;
    if (read.Unflatten(data, size) == B_OK && size_t(read.ToString().Length()) > bound)
        __builtin_trap();

    BMessage raw(B_FOURCC('r', 'a', 'w', ' '));
    raw.AddData("m", B_MESSAGE_TYPE, data, ssize_t(size));
    if (size_t(raw.ToString().Length()) > bound + 256)
        __builtin_trap();
    return 0;
}
