/*
 * Builds libtiff open options that route a handle's errors into the caller's TiffMessages and drop
 * its warnings, and supplies client callbacks that do nothing. The options carry the messages
 * pointer itself, so it must stay valid for as long as libtiff can report through the handle.
 */
#include "TiffHandle.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// libtiff's module names (its function names) mean nothing to a user, and
// the file's name is already at the front of our message.
int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    TiffMessages* messages = static_cast<TiffMessages*>(user);
    if (!messages->failed) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string message = text;
        // With fileName "a.tif", the text "a.tif: bad strip" is kept as "bad strip".
        if (!messages->fileName.empty() && message.rfind(messages->fileName + ": ", 0) == 0)
            message.erase(0, messages->fileName.size() + 2);
        messages->firstError = message;
        messages->failed = true;
    }
    return 1;  // handled: nothing reaches the global handler
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

}  // namespace

void SilenceGlobalHandlers()
{
    static std::once_flag once;
    // The handlers are process-wide, so call_once lets several threads open handles without racing
    // to set them.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

std::unique_ptr<TIFFOpenOptions, OptionsFree> MakeTiffOptions(TiffMessages* messages, tmsize_t maxAlloc)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, messages);
    if (maxAlloc > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAlloc);
    return options;
}

int TiffNoClose(thandle_t)
{
    return 0;
}

// Zero tells libtiff that nothing was mapped, so it reads through the read callback instead.
int TiffNoMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void TiffNoUnmap(thandle_t, void*, toff_t) {}
