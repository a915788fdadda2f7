#pragma once
// What every libtiff handle of the TIFF codec shares: the messages libtiff
// reports about one handle (its first error names the cause; warnings are
// dropped), the open options that route them there, and the owner that
// closes the handle. The messages belong to the caller and must outlive
// the handle. Any thread; each handle is used by one thread at a time.

#include <tiffio.h>

#include <memory>
#include <string>

// libtiff's process-wide handlers print to standard error; every handle we
// open has its own handlers, and these stay silent for anything reported
// without one.
void SilenceGlobalHandlers();

// What libtiff said about one handle: the first error is the one that
// names the cause.
struct TiffMessages {
    std::string fileName;
    std::string firstError;
    bool failed = false;
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Options that send the handle's errors and warnings to messages, and cap
// any single allocation of libtiff's at maxAlloc (0: libtiff's own cap).
// Null when out of memory.
std::unique_ptr<TIFFOpenOptions, OptionsFree> MakeTiffOptions(TiffMessages* messages, tmsize_t maxAlloc);

// Client callbacks for what neither the file nor the memory handle does.
int TiffNoClose(thandle_t);
int TiffNoMap(thandle_t, void**, toff_t*);
void TiffNoUnmap(thandle_t, void*, toff_t);
