#pragma once
// ByteSink: buffered writing of encoded bytes to a file descriptor that the
// caller owns (a temporary file, or standard output). The first write error
// is kept and every later write is skipped, so encoders can write freely and
// look at Finish() once.
//
// One thread at a time; the PNG encoder writes from its ordering thread only.

#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteSink {
public:
    // name is what messages call the destination ("out.png", "standard output").
    ByteSink(int fd, std::string name);
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void Write(const void* data, size_t size);
    void WriteByte(uint8_t byte) { Write(&byte, 1); }
    void WriteBE32(uint32_t value);
    // Flushes the buffer; the failure names the destination and the error.
    Result<void> Finish();
    bool Failed() const { return fErrno != 0; }
    const std::string& Name() const { return fName; }
    uint64_t BytesWritten() const { return fWritten; }

private:
    void Flush();

    int fFd;
    std::string fName;
    std::vector<uint8_t> fBuffer;
    int fErrno = 0;
    uint64_t fWritten = 0;
};
