/*
 * Collects small writes in a buffer and passes them to the descriptor in order. The first errno is
 * kept in fErrno and turns later writes into no-ops until Finish reports it. The descriptor is not
 * closed here.
 */
#include "ByteSink.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 256 * 1024;
}

ByteSink::ByteSink(int fd, std::string name) : fFd(fd), fName(std::move(name))
{
    fBuffer.reserve(kBufferSize);
}

void ByteSink::Write(const void* data, size_t size)
{
    if (fErrno != 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // With 200 KiB waiting, a 100 KiB block empties the buffer and is then stored; a 300 KiB block
    // goes out directly. Flushing first keeps the bytes in order.
    if (fBuffer.size() + size > kBufferSize) {
        Flush();
        if (size >= kBufferSize) {
            // Large blocks (compressed bands) go straight out.
            while (size > 0 && fErrno == 0) {
                ssize_t n = ::write(fFd, bytes, size);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    fErrno = errno;
                    return;
                }
                bytes += n;
                size -= size_t(n);
                fWritten += uint64_t(n);
            }
            return;
        }
    }
    fBuffer.insert(fBuffer.end(), bytes, bytes + size);
}

void ByteSink::WriteBE32(uint32_t value)
{
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    Write(b, 4);
}

void ByteSink::Flush()
{
    size_t done = 0;
    while (done < fBuffer.size() && fErrno == 0) {
        // write may take fewer bytes than asked, so done marks where the next attempt starts.
        ssize_t n = ::write(fFd, fBuffer.data() + done, fBuffer.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fErrno = errno;
            break;
        }
        done += size_t(n);
        fWritten += uint64_t(n);
    }
    // Also drops unwritten bytes after an error; fErrno still makes Finish fail.
    fBuffer.clear();
}

Result<void> ByteSink::Finish()
{
    Flush();
    if (fErrno != 0)
        return Fail(EX_IOERR, fName + ": cannot write: " + std::strerror(fErrno));
    return Ok();
}
