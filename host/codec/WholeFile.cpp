/*
 * Reads a stream of unknown length by filling an ever larger buffer until a read comes up short.
 */
#include "WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

Result<std::vector<uint8_t>> ReadWholeFile(FILE* file, const std::string& name)
{
    std::vector<uint8_t> data;
    for (;;) {
        const size_t at = data.size();
        // For 100000 bytes, the first read fills 65536, the second gets 34464 of another 65536,
        // and the buffer is cut to 100000.
        const size_t chunk = std::max<size_t>(at, 1u << 16);
        try {
            data.resize(at + chunk);
        } catch (const std::bad_alloc&) {
            return Fail(EX_OSERR, name + ": not enough memory to read the file");
        }
        const size_t got = std::fread(data.data() + at, 1, chunk, file);
        if (got < chunk) {
            if (std::ferror(file))
                return Fail(EX_IOERR, name + ": cannot read: " + std::strerror(errno));
            data.resize(at + got);
            data.shrink_to_fit();
            return data;
        }
    }
}
