/*
 * Owns one heap block, with data null when allocation fails; a replacement allocator must return
 * memory that free accepts.
 */
#include "LineBuffer.h"

#include "nubrel.h"

#include <algorithm>
#include <cstdlib>

namespace {

LineBufferAllocator gAllocator = nullptr;

} // namespace

void SetLineBufferAllocator(LineBufferAllocator allocator)
{
    gAllocator = allocator;
}

LineBuffer::LineBuffer(size_t bytes)
{
    const size_t size = std::max<size_t>(bytes, 1);
    data = static_cast<unsigned char*>(gAllocator ? gAllocator(size) : std::malloc(size));
}

LineBuffer::~LineBuffer()
{
    std::free(data);
}

void LineBuffer::Release()
{
    std::free(data);
    // Null makes the destructor's later free do nothing.
    data = nullptr;
}
