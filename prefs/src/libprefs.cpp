// The C entry points: argument checks, and the boundary that no exception
// crosses.

#include <libprefs.h>

#include "PrefHandleImpl.h"
#include "PrefSetImpl.h"
#include "PrefsError.h"
#include "PrefsPath.h"

#include <memory>
#include <new>
#include <string>

namespace {

// Hands back body's own status unless it throws: a failed allocation becomes B_NO_MEMORY and any
// other exception B_ERROR, each with a message that starts with the entry point's name. Argument
// checks stay outside, in the callers, so body may dereference its pointers.
template <typename Body>
status_t Guarded(const char* call, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return prefs::Fail(B_NO_MEMORY, std::string(call) + ": out of memory");
    } catch (...) {
        return prefs::Fail(B_ERROR, std::string(call) + ": unexpected failure");
    }
}

status_t NullArgument(const char* call)
{
    return prefs::Fail(B_BAD_VALUE, std::string(call) + ": a required argument is null");
}

}  // namespace

status_t PREFInit(const char* signature, PrefHandle* handle)
{
    if (signature == nullptr || handle == nullptr)
        return NullArgument("PREFInit");
    return Guarded("PREFInit", [&]() -> status_t {
        // Holds the new handle until the status is known: on failure whatever Open stored is freed
        // here and the caller's *handle keeps its old value.
        std::unique_ptr<PrefHandleImpl> opened;
        status_t status = PrefHandleImpl::Open(signature, &opened);
        if (status == B_OK)
            *handle = opened.release();
        return status;
    });
}

status_t PREFLoadSet(PrefHandle handle, const char* name, bool create, PrefSet* set)
{
    if (handle == nullptr || name == nullptr || set == nullptr)
        return NullArgument("PREFLoadSet");
    return Guarded("PREFLoadSet", [&]() -> status_t {
        // ReadSet reports a missing set through stored, not through its status, so a read error is
        // returned first whatever create says. Absence is an error only when create is false;
        // otherwise the new object is told by stored that it has no saved counterpart yet.
        bool stored = false;
        PrefValueMap values;
        if (status_t status = handle->ReadSet(name, &stored, &values); status != B_OK)
            return status;
        if (!stored && !create)
            return prefs::Fail(B_NAME_NOT_FOUND, handle->Path() + ": no set \"" +
                                                     std::string(name) + "\" of \"" +
                                                     handle->Signature() + "\"");
        *set = new PrefSetImpl(handle, name, std::move(values), stored);
        return B_OK;
    });
}

status_t PREFGetData(PrefSet set, const char* key, const void** data, int32* size,
                     type_code* type)
{
    if (set == nullptr || key == nullptr || data == nullptr || size == nullptr ||
        type == nullptr)
        return NullArgument("PREFGetData");
    return Guarded("PREFGetData", [&]() -> status_t { return set->Get(key, data, size, type); });
}

status_t PREFSetData(PrefSet set, const char* key, const void* data, int32 size,
                     type_code type)
{
    // A null data is let through to Set along with size and type; only the set and the key are
    // required here.
    if (set == nullptr || key == nullptr)
        return NullArgument("PREFSetData");
    return Guarded("PREFSetData", [&]() -> status_t { return set->Set(key, data, size, type); });
}

status_t PREFSaveSet(PrefSet set)
{
    if (set == nullptr)
        return NullArgument("PREFSaveSet");
    return Guarded("PREFSaveSet", [&]() -> status_t { return set->Save(); });
}

status_t PREFDisposeSet(PrefSet* set)
{
    // Because *set is nulled after the delete, disposing twice through the same variable ends here
    // with B_BAD_VALUE.
    if (set == nullptr || *set == nullptr)
        return NullArgument("PREFDisposeSet");
    delete *set;
    *set = nullptr;
    return B_OK;
}

status_t PREFShutdown(PrefHandle handle)
{
    if (handle == nullptr)
        return NullArgument("PREFShutdown");
    // The handle comes by value, so the caller's variable still holds the old pointer afterwards
    // and must not be used again. PREFLoadSet gave this same handle to the sets it made, so
    // dispose of those first.
    delete handle;
    return B_OK;
}

status_t PREFCountKeys(PrefSet set, int32* count)
{
    if (set == nullptr || count == nullptr)
        return NullArgument("PREFCountKeys");
    return Guarded("PREFCountKeys", [&]() -> status_t { return set->Count(count); });
}

status_t PREFGetKeyInfo(PrefSet set, int32 index, const char** key, int32* size,
                        type_code* type)
{
    // The index is not checked here; KeyAt receives it as it came.
    if (set == nullptr || key == nullptr || size == nullptr || type == nullptr)
        return NullArgument("PREFGetKeyInfo");
    return Guarded("PREFGetKeyInfo", [&]() -> status_t { return set->KeyAt(index, key, size, type); });
}

status_t PREFRemoveKey(PrefSet set, const char* key)
{
    if (set == nullptr || key == nullptr)
        return NullArgument("PREFRemoveKey");
    return Guarded("PREFRemoveKey", [&]() -> status_t { return set->Remove(key); });
}

status_t PREFGetDatabasePath(PrefHandle handle, const char** path)
{
    // Only path is required: a null handle is a valid request, answered by resolving the path
    // without one.
    if (path == nullptr)
        return NullArgument("PREFGetDatabasePath");
    if (handle != nullptr) {
        *path = handle->Path().c_str();
        return B_OK;
    }
    return Guarded("PREFGetDatabasePath", [&]() -> status_t {
        // Keeps the text alive after the return, separately for each thread. The pointer handed
        // out holds until the same thread next resolves a path with a null handle.
        thread_local std::string resolved;
        // Resolved into a local first, so a failure leaves the thread's earlier answer, and
        // pointers to it, intact.
        std::string found;
        if (status_t status = prefs::ResolveDatabasePath(&found); status != B_OK)
            return status;
        resolved = std::move(found);
        *path = resolved.c_str();
        return B_OK;
    });
}

const char* PREFLastError(void)
{
    return prefs::LastError();
}
