#pragma once
// Picture files as the apply command and the window both meet them: opening
// a path with one message for what is wrong with it, telling PNG from JPEG by
// the first bytes, telling the format to write from the name's extension,
// and how many CPUs an encoder may spread over.
//
// Free functions without state; any thread. The FILE handles they return
// are the caller's, closed when the FilePtr goes.

#include "DecodeLimits.h"
#include "PngCodec.h"
#include "Result.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

enum class PictureFormat { Png, Jpeg };

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The part of the last path component after its last dot, lower-cased;
// empty when there is none.
std::string LowerExtension(const std::string& path);

// Png for .png, Jpeg for .jpg and .jpeg (any case), nothing otherwise.
std::optional<PictureFormat> FormatFromName(const std::string& path);

// path opened for reading; a missing file, a folder or a refusal is a
// failure (EX_NOINPUT) that names path.
Result<FilePtr> OpenPictureFile(const std::string& path);

// Decodes file, positioned at its start, as PNG or JPEG, chosen by its
// first bytes; name is what messages call it. An empty or unknown file
// is EX_DATAERR. file must be seekable (a real file or an fmemopen buffer).
Result<DecodedPicture> DecodeSniffed(FILE* file, const std::string& name, const DecodeLimits& limits);

// The CPUs this process may run on (taskset and cgroup masks respected);
// at least 1.
int AvailableCpus();
