#pragma once
// PrefsStore: one opened preferences set of libprefs (the add-on's settings,
// under the plug-ins' signature), for reading, editing and saving.
//
// Owns the library handle and the set, and releases both when destroyed.
// One thread at a time (the library's rule for a handle).

#include "Result.h"

#include <support/SupportDefs.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PrefsStore {
public:
    static constexpr const char* kSignature = "x-vnd.pelvor.plugins";

    // Fails with EX_CONFIG (naming the database and the reason) when the
    // store cannot be opened.
    static Result<std::unique_ptr<PrefsStore>> Open(const std::string& setName);
    // The database file that would be used, without opening it.
    static std::string DatabasePath();
    ~PrefsStore();

    struct Value {
        std::vector<uint8_t> bytes;  // followed by zeros up to at least 8 bytes
        type_code type = 0;
    };
    std::optional<Value> Get(const std::string& key) const;
    // The stored int32 as the add-on reads it: the value's first four bytes.
    std::optional<int32> GetInt32(const std::string& key) const;
    std::vector<std::string> Keys() const;

    Result<void> SetInt32(const std::string& key, int32 value);
    Result<void> SetBool(const std::string& key, bool value);
    Result<void> Remove(const std::string& key);
    Result<void> Save();
    std::string Path() const;

private:
    PrefsStore() = default;
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};
