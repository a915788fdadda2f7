#include "PrefsStore.h"

#include <libprefs.h>

#include <algorithm>
#include <cstring>

struct PrefsStore::Impl {
    PrefHandle handle = nullptr;
    PrefSet set = nullptr;
};

namespace {

Failure StoreFailure(const std::string& what)
{
    const char* why = PREFLastError();
    return Fail(EX_CONFIG, "preferences store: " + what + (why && *why ? std::string(": ") + why : std::string()));
}

}  // namespace

std::string PrefsStore::DatabasePath()
{
    const char* path = nullptr;
    if (PREFGetDatabasePath(nullptr, &path) == B_OK && path)
        return path;
    return "(unknown)";
}

Result<std::unique_ptr<PrefsStore>> PrefsStore::Open(const std::string& setName)
{
    std::unique_ptr<PrefsStore> store(new PrefsStore());
    store->fImpl = std::make_unique<Impl>();
    if (PREFInit(kSignature, &store->fImpl->handle) != B_OK) {
        store->fImpl->handle = nullptr;
        return StoreFailure("cannot open " + DatabasePath());
    }
    if (PREFLoadSet(store->fImpl->handle, setName.c_str(), true, &store->fImpl->set) != B_OK) {
        store->fImpl->set = nullptr;
        return StoreFailure("cannot load the set \"" + setName + "\"");
    }
    return store;
}

PrefsStore::~PrefsStore()
{
    if (!fImpl)
        return;
    if (fImpl->set)
        PREFDisposeSet(&fImpl->set);
    if (fImpl->handle)
        PREFShutdown(fImpl->handle);
}

std::optional<PrefsStore::Value> PrefsStore::Get(const std::string& key) const
{
    const void* data = nullptr;
    int32 size = 0;
    type_code type = 0;
    if (PREFGetData(fImpl->set, key.c_str(), &data, &size, &type) != B_OK)
        return std::nullopt;
    Value v;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The library keeps at least 8 zero bytes after every value.
    v.bytes.assign(bytes, bytes + std::max<int32>(size, 0));
    v.type = type;
    return v;
}

std::optional<int32> PrefsStore::GetInt32(const std::string& key) const
{
    auto v = Get(key);
    if (!v)
        return std::nullopt;
    uint8_t four[4] = {0, 0, 0, 0};
    std::memcpy(four, v->bytes.data(), std::min<size_t>(4, v->bytes.size()));
    int32 value;
    std::memcpy(&value, four, 4);
    return value;
}

std::vector<std::string> PrefsStore::Keys() const
{
    std::vector<std::string> keys;
    int32 count = 0;
    if (PREFCountKeys(fImpl->set, &count) != B_OK)
        return keys;
    for (int32 i = 0; i < count; ++i) {
        const char* key = nullptr;
        int32 size = 0;
        type_code type = 0;
        if (PREFGetKeyInfo(fImpl->set, i, &key, &size, &type) == B_OK && key)
            keys.emplace_back(key);
    }
    return keys;
}

Result<void> PrefsStore::SetInt32(const std::string& key, int32 value)
{
    if (PREFSetData(fImpl->set, key.c_str(), &value, 4, B_INT32_TYPE) != B_OK)
        return StoreFailure("cannot set " + key);
    return Ok();
}

Result<void> PrefsStore::SetBool(const std::string& key, bool value)
{
    uint8_t byte = value ? 1 : 0;
    if (PREFSetData(fImpl->set, key.c_str(), &byte, 1, B_BOOL_TYPE) != B_OK)
        return StoreFailure("cannot set " + key);
    return Ok();
}

Result<void> PrefsStore::Remove(const std::string& key)
{
    status_t rc = PREFRemoveKey(fImpl->set, key.c_str());
    if (rc != B_OK && rc != B_NAME_NOT_FOUND)
        return StoreFailure("cannot remove " + key);
    return Ok();
}

Result<void> PrefsStore::Save()
{
    if (PREFSaveSet(fImpl->set) != B_OK)
        return StoreFailure("cannot save to " + Path());
    return Ok();
}

std::string PrefsStore::Path() const
{
    const char* path = nullptr;
    if (PREFGetDatabasePath(fImpl->handle, &path) == B_OK && path)
        return path;
    return DatabasePath();
}
