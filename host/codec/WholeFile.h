#pragma once
// Reading a whole picture file into memory, for the codecs whose libraries
// parse from a buffer (HEIF, AVIF, JPEG XL). The buffer grows as the bytes
// arrive, so that a header claiming gigabytes costs nothing unless the file
// really is that long.
//
// Free function; each call is independent, any thread.

#include "Result.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of file from its current position to its end; name is what
// messages call it. A read error is EX_IOERR, no memory EX_OSERR.
Result<std::vector<uint8_t>> ReadWholeFile(FILE* file, const std::string& name);
