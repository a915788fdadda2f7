#pragma once
// LineBuffer: a byte buffer for one line (or a few) that a pass owns for one
// phase, from the run's replaceable allocator (SetLineBufferAllocator in
// nubrel.h). Never less than one byte, so that an empty line is not taken for
// a failed allocation; data is null when the allocation failed.

#include <cstddef>

class LineBuffer {
public:
    explicit LineBuffer(size_t bytes);
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer();

    // Frees the buffer before the owner ends.
    void Release();

    unsigned char* data;
};
