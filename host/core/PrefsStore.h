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

    // Why a store could not be used.
    enum class Trouble {
        None,
        Damaged,   // damaged, or not a preferences database: reset moves it aside
        Busy,      // held by another program past the library's wait: try again
        Denied,    // the user may not read or write it (or its folder)
        Unusable,  // anything else: nothing for reset to mend
    };

    // Fails, naming the database and the reason, when the store cannot be
    // opened: EX_TEMPFAIL when another program holds it ("is in use by
    // another program; waited 30 s"), EX_NOPERM when the user may not use
    // it, EX_CONFIG otherwise; trouble, when given, says which kind. On a
    // terminal, a wait for a store another program holds is said at once
    // (within a second), not only when it ends.
    static Result<std::unique_ptr<PrefsStore>> Open(const std::string& setName, Trouble* trouble = nullptr);

    // The store for a run that only reads it. One that cannot be used gives
    // no store and a one-line notice for the user (the file, why, and for a
    // damaged one 'nubrel prefs reset'); the run goes on with the defaults
    // and the options given, as without a store.
    struct ForRun {
        std::unique_ptr<PrefsStore> store;  // null when it cannot be used
        Trouble trouble = Trouble::None;
        std::string notice;                 // empty when usable
    };
    // A store whose file does not exist is not created: it gives no store
    // and no trouble, as an empty one would.
    static ForRun OpenForRun(const std::string& setName);
    // Whether the database file exists (reading must not create it).
    static bool Exists();

    // Moves the database file (and the journal files beside it) aside under
    // a dated name that nothing has yet, "prefs.sqlite.damaged-20250131-142501",
    // never deleting or changing it; the next Open starts a new store.
    // Returns the new name. No store may be open in this process.
    static Result<std::string> MoveAside();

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
    // Text, stored as B_STRING_TYPE without a terminating NUL.
    Result<void> SetText(const std::string& key, const std::string& text);
    Result<void> Remove(const std::string& key);
    // trouble, when given, says what kind of failure a failed save was.
    Result<void> Save(Trouble* trouble = nullptr);
    std::string Path() const;

private:
    PrefsStore() = default;
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};
