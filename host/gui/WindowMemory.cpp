/*
 * Loads and saves the window's remembered values through libprefs. Load and Save each open the set
 * for their own duration with an OpenSet, whose destructor releases it on every return path. Load
 * checks each value separately, so one bad entry costs only its own default. Save puts the values
 * into the set first and commits them with a single PREFSaveSet.
 */
#include "WindowMemory.h"

#include <libprefs.h>

#include <cstring>

namespace {

constexpr const char* kSet = "window";

// Opens the host's set; both handles are released by the caller's Close.
struct OpenSet {
    PrefHandle handle = nullptr;
    PrefSet set = nullptr;

    // A failure at either step leaves set null, so callers need test only that before using Int or
    // Text.
    explicit OpenSet(bool create)
    {
        if (PREFInit(WindowMemory::kSignature, &handle) != B_OK) {
            handle = nullptr;
            return;
        }
        if (PREFLoadSet(handle, kSet, create, &set) != B_OK)
            set = nullptr;
    }
    // The set goes before the handle it was loaded through.
    ~OpenSet()
    {
        if (set)
            PREFDisposeSet(&set);
        if (handle)
            PREFShutdown(handle);
    }
    std::optional<int32> Int(const char* key) const
    {
        const void* data = nullptr;
        int32 size = 0;
        type_code type = 0;
        // The type and size must both match, since the copy below reads exactly four bytes.
        if (PREFGetData(set, key, &data, &size, &type) != B_OK || type != B_INT32_TYPE || size != 4)
            return std::nullopt;
        int32 value;
        std::memcpy(&value, data, 4);
        return value;
    }
    std::optional<std::string> Text(const char* key) const
    {
        const void* data = nullptr;
        int32 size = 0;
        type_code type = 0;
        if (PREFGetData(set, key, &data, &size, &type) != B_OK || type != B_STRING_TYPE)
            return std::nullopt;
        // The length comes from the stored size, not a terminator; Save writes the folder without
        // one.
        return std::string(static_cast<const char*>(data), size_t(size));
    }
};

std::string LastError(const char* what)
{
    const char* why = PREFLastError();
    return std::string(what) + (why && *why ? std::string(": ") + why : std::string());
}

}  // namespace

WindowMemory WindowMemory::Load()
{
    WindowMemory memory;
    OpenSet open(true);
    if (!open.set) {
        memory.fProblem = LastError("the window's own store cannot be read");
        return memory;
    }
    Values& v = memory.fValues;
    // A width outside the range stays unset rather than being pulled to the limit: 199 is dropped,
    // 200 is kept.
    if (auto w = open.Int("width"); w && *w >= 200 && *w <= 16384)
        v.width = w;
    if (auto h = open.Int("height"); h && *h >= 150 && *h <= 16384)
        v.height = h;
    v.preview = open.Int("preview").value_or(0) != 0;
    v.folder = open.Text("folder").value_or("");
    if (auto q = open.Int("quality"); q && *q >= 1 && *q <= 100)
        v.quality = *q;
    return memory;
}

std::string WindowMemory::Save() const
{
    OpenSet open(true);
    if (!open.set)
        return LastError("the window's own store cannot be opened");
    auto setInt = [&](const char* key, int32 value) {
        return PREFSetData(open.set, key, &value, 4, B_INT32_TYPE) == B_OK;
    };
    // Once one write fails, the && chain skips the remaining ones and the set is not saved.
    bool ok = true;
    // An unset size is not written, so a width stored earlier stays as it was.
    if (fValues.width)
        ok = ok && setInt("width", *fValues.width);
    if (fValues.height)
        ok = ok && setInt("height", *fValues.height);
    ok = ok && setInt("preview", fValues.preview ? 1 : 0);
    ok = ok && setInt("quality", fValues.quality);
    ok = ok && PREFSetData(open.set, "folder", fValues.folder.data(), int32(fValues.folder.size()), B_STRING_TYPE) ==
                   B_OK;
    if (!ok || PREFSaveSet(open.set) != B_OK)
        return LastError("the window's own store cannot be written");
    return "";
}
