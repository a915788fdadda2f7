/*
 * Keeps one set of keyed values in memory and sends the accumulated edits to the store through its
 * handle. Operations first check that the handle is still attached, then work on the value map.
 * Set and Remove also record the key they touched, and Save passes the map and those keys to the
 * handle together. A successful save replaces the map with what the store read back, so the set
 * can also pick up keys that others wrote.
 */
#include "PrefSetImpl.h"

#include "PrefHandleImpl.h"
#include "PrefsError.h"

#include <algorithm>
#include <cstring>
#include <utility>

PrefSetImpl::PrefSetImpl(PrefHandleImpl* owner, std::string setName, PrefValueMap loaded,
                         bool wasStored)
    : handle(owner), name(std::move(setName)), values(std::move(loaded)), stored(wasStored)
{
    handle->Attach(this);
}

PrefSetImpl::~PrefSetImpl()
{
    if (handle != nullptr)
        handle->Detach(this);
}

status_t PrefSetImpl::CheckAttached() const
{
    if (handle == nullptr)
        return prefs::Fail(B_NO_INIT, "set \"" + name + "\": its handle is shut down");
    return B_OK;
}

// Lends a pointer into the map instead of a copy. It lasts until this key is set again or removed,
// a save replaces the map, or the set is disposed.
status_t PrefSetImpl::Get(const char* key, const void** data, int32* size,
                          type_code* type) const
{
    if (status_t status = CheckAttached(); status != B_OK)
        return status;
    auto found = values.find(key);
    if (found == values.end())
        return prefs::Fail(B_NAME_NOT_FOUND,
                           "set \"" + name + "\" has no key \"" + key + "\"");
    *data = found->second.Data();
    *size = found->second.size;
    *type = found->second.type;
    return B_OK;
}

status_t PrefSetImpl::Set(const char* key, const void* data, int32 size, type_code type)
{
    if (status_t status = CheckAttached(); status != B_OK)
        return status;
    // Null data with size 0 passes and stores an empty value.
    if (size < 0 || (data == nullptr && size > 0))
        return prefs::Fail(B_BAD_VALUE, "key \"" + std::string(key) + "\": " +
                                            std::to_string(size) + " bytes at " +
                                            (data == nullptr ? "null" : "a valid address"));
    // Refused here rather than by the save: a change that no save can store
    // would stay pending and fail every later save of the set.
    size_t keyLength = std::strlen(key);
    int64 limit = handle->MaxValueSize(name, keyLength);
    std::string shownKey(key, std::min<size_t>(keyLength, 64));
    // Tested before the size, so that a key too long even for an empty value is reported as such.
    if (limit < 0)
        return prefs::Fail(B_BAD_VALUE, "key \"" + shownKey + "...\": " +
                                            std::to_string(keyLength) +
                                            " bytes, longer than the store allows");
    if (size > limit)
        return prefs::Fail(B_BAD_VALUE, "key \"" + shownKey + "\": a value of " +
                                            std::to_string(size) +
                                            " bytes is larger than the store allows (" +
                                            std::to_string(limit) + " bytes under this key)");
    // Build the value before touching the set: `data` may point into it.
    // The value goes in before the key is marked: marked but missing, a key
    // would be deleted from the store by the next save.
    PrefValue value(type, data, size);
    std::string keyText(key, keyLength);
    values.insert_or_assign(keyText, std::move(value));
    changed.insert(std::move(keyText));
    ValuesChanged();
    return B_OK;
}

status_t PrefSetImpl::Remove(const char* key)
{
    if (status_t status = CheckAttached(); status != B_OK)
        return status;
    auto found = values.find(key);
    if (found == values.end())
        return prefs::Fail(B_NAME_NOT_FOUND,
                           "set \"" + name + "\" has no key \"" + key + "\"");
    // The key is marked before the erase because found->first lives in the map entry that the
    // erase frees. Marked and absent from the map, it tells the save to delete the stored value.
    changed.insert(found->first);
    values.erase(found);
    ValuesChanged();
    return B_OK;
}

status_t PrefSetImpl::Count(int32* count) const
{
    if (status_t status = CheckAttached(); status != B_OK)
        return status;
    *count = int32(values.size());
    return B_OK;
}

status_t PrefSetImpl::KeyAt(int32 at, const char** key, int32* size, type_code* type) const
{
    if (status_t status = CheckAttached(); status != B_OK)
        return status;
    if (at < 0 || size_t(at) >= values.size())
        return prefs::Fail(B_BAD_INDEX, "set \"" + name + "\" has no key number " +
                                            std::to_string(at) + " (it holds " +
                                            std::to_string(values.size()) + ")");
    // Size alone would miss some changes: remove one of three keys, add another, and there are
    // three again, but one pointer dangles. So whatever changes the map must call ValuesChanged,
    // which empties this list.
    if (order.size() != values.size()) {
        order.clear();
        order.reserve(values.size());
        for (const auto& entry : values)
            order.push_back(&entry);
    }
    const auto* entry = order[size_t(at)];
    *key = entry->first.c_str();
    *size = entry->second.size;
    *type = entry->second.type;
    return B_OK;
}

status_t PrefSetImpl::Save()
{
    if (status_t status = CheckAttached(); status != B_OK)
        return status;
    // A set never stored goes on even without changes, so saving an empty set still records it.
    if (changed.empty() && stored)
        return B_OK;  // nothing to write, and no need to take the write lock
    // Filled apart from the members, so a failed save leaves the values and the pending keys as
    // they were for another try.
    PrefValueMap committed;
    if (status_t status = handle->WriteSet(name, values, changed, &committed); status != B_OK)
        return status;
    values = std::move(committed);
    changed.clear();
    stored = true;
    ValuesChanged();
    return B_OK;
}
