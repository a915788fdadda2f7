#include "Config.h"

#include <libprefs.h>

#include <cstring>

Prefs DefaultPrefs = kBuiltInPrefs;

namespace {

// The store's integer settings, in the order both store functions take them.
struct StoredInt {
    const char* key;
    int32 Prefs::*field;
};
constexpr StoredInt kStoredInts[] = {
    {"depth", &Prefs::depth},
    {"noise", &Prefs::noise},
    {"max_shift", &Prefs::max_shift},
    {"repeats", &Prefs::repeats},
};

// A stored value as the store reports it; null when the key is missing or its
// value is shorter than `needed` bytes.
const void* StoredValue(PrefSet set, const char* key, int32 needed)
{
    const void* data = nullptr;
    int32 size = 0;
    type_code type = 0;
    if (PREFGetData(set, key, &data, &size, &type) != B_OK || !data || size < needed)
        return nullptr;
    return data;
}

} // namespace

status_t GetConfigMessage(BMessage* extension, BMessage* capabilities)
{
    capabilities->AddInt32("selection_rect", int32(B_RECT_TYPE));
    capabilities->AddInt32("progress_invoker", int32(B_POINTER_TYPE));
    capabilities->AddInt32("preview_invoker", int32(B_POINTER_TYPE));
    capabilities->AddInt32("cancel_queue", int32(B_POINTER_TYPE));

    extension->AddInt32("nubrel/depth", DefaultPrefs.depth);
    extension->AddInt32("nubrel/noise", DefaultPrefs.noise);
    extension->AddInt32("nubrel/max_shift", DefaultPrefs.max_shift);
    extension->AddInt32("nubrel/repeats", DefaultPrefs.repeats);
    extension->AddBool("nubrel/preview", DefaultPrefs.preview);
    return B_OK;
}

void PrefsFromMessage(Prefs* prefs, BMessage* message, BInvoker** progress)
{
    // Find* leaves the field alone when the key is missing or of another type.
    message->FindBool("nubrel/preview", &prefs->preview);
    message->FindInt32("nubrel/depth", &prefs->depth);
    message->FindInt32("nubrel/noise", &prefs->noise);
    message->FindInt32("nubrel/max_shift", &prefs->max_shift);
    message->FindInt32("nubrel/repeats", &prefs->repeats);
    if (progress) {
        void* pointer = nullptr;
        if (message->FindPointer("progress_invoker", &pointer) == B_OK)
            *progress = static_cast<BInvoker*>(pointer);
    }
}

status_t LoadPrefs(Prefs* prefs)
{
    PrefHandle handle = nullptr;
    const status_t init = PREFInit(kPrefsSignature, &handle);
    if (init != B_OK)
        return init;

    *prefs = DefaultPrefs;
    PrefSet set = nullptr;
    if (PREFLoadSet(handle, kPrefsSetName, true, &set) == B_OK) {
        for (const StoredInt& entry : kStoredInts) {
            if (const void* data = StoredValue(set, entry.key, sizeof(int32)))
                std::memcpy(&(prefs->*entry.field), data, sizeof(int32));
        }
        if (const void* data = StoredValue(set, "preview", 1))
            prefs->preview = *static_cast<const uint8*>(data) != 0;
        PREFDisposeSet(&set);
    }
    return PREFShutdown(handle);
}

status_t SavePrefs()
{
    PrefHandle handle = nullptr;
    const status_t init = PREFInit(kPrefsSignature, &handle);
    if (init != B_OK)
        return init;

    PrefSet set = nullptr;
    if (PREFLoadSet(handle, kPrefsSetName, true, &set) == B_OK) {
        for (const StoredInt& entry : kStoredInts)
            PREFSetData(set, entry.key, &(DefaultPrefs.*entry.field), sizeof(int32), B_INT32_TYPE);
        PREFSaveSet(set);
        PREFDisposeSet(&set);
    }
    return PREFShutdown(handle);
}
