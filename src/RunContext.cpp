/*
 * Fills a RunContext from the bitmaps given and the host's optional message. ReadRunContext layers
 * the settings, built-in values first, then LoadPrefs, then the message, and leaves the bitmaps,
 * selection, colours and pointers to ReadGlueInputs. Both accept a null message.
 */
#include "RunContext.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr type_code kColorType = 0x52474243;  // 'RGBC'

// A missing entry leaves *color as the caller had it.
void TakeColor(BMessage* message, const char* name, rgb_color* color)
{
    const void* data = nullptr;
    ssize_t size = 0;
    // A colour entry shorter than four bytes is ignored rather than read past
    // its end.
    if (message->FindData(name, kColorType, &data, &size) == B_OK && data && size >= 4)
        std::memcpy(color, data, 4);
}

} // namespace

void ReadGlueInputs(BitmapAccessor* source, BitmapAccessor* destination, BMessage* extension,
                    RunContext* run)
{
    run->cancelled = false;
    run->progress = nullptr;
    run->cancelQueue = nullptr;
    run->fromMessage = extension != nullptr;
    // The whole bitmap counts as selected unless the message holds a selection_rect.
    run->selection = source->Bounds();
    if (extension) {
        BRect selection;
        if (extension->FindRect("selection_rect", &selection) == B_OK)
            run->selection = selection;
        void* pointer = nullptr;
        if (extension->FindPointer("progress_invoker", &pointer) == B_OK)
            run->progress = static_cast<BInvoker*>(pointer);
        pointer = nullptr;
        if (extension->FindPointer("cancel_queue", &pointer) == B_OK)
            run->cancelQueue = static_cast<BMessageQueue*>(pointer);
        TakeColor(extension, "foreground_color", &run->fore);
        TakeColor(extension, "background_color", &run->back);
    }
    run->source = source;
    run->destination = destination;
}

void ReadRunContext(BitmapAccessor* source, BMessage* extension, RunContext* run)
{
    // The message must come last, or LoadPrefs could write over the host's values.
    run->settings = kBuiltInPrefs;
    LoadPrefs(&run->settings);
    // The progress invoker is the glue's to read, with the other host values.
    if (extension)
        PrefsFromMessage(&run->settings, extension, nullptr);
    ReadGlueInputs(source, nullptr, extension, run);
    // A missing count, or one of 1 or below, means one thread: 0 and -2 both give 1.
    run->threads = 1;
    int32 threads = 0;
    if (extension && extension->FindInt32(kThreadsKey, &threads) == B_OK && threads > 1)
        run->threads = std::min(threads, kMaxThreads);
}
