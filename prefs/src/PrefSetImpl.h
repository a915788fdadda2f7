#pragma once
// One preferences set in memory, with the changes not saved yet.

#include "PrefValue.h"

#include <support/SupportDefs.h>

#include <set>
#include <string>
#include <vector>

struct PrefHandleImpl;

// The object behind a PrefSet: the values of one set as last loaded or saved,
// plus the keys changed since. Owns its values (PREFGetData lends pointers
// into them); borrows the handle it came from, which cuts it off when it is
// shut down first. Used by the thread that uses its handle.
struct PrefSetImpl {
public:
    PrefSetImpl(PrefHandleImpl* owner, std::string setName, PrefValueMap loaded,
                bool wasStored);
    ~PrefSetImpl();
    PrefSetImpl(const PrefSetImpl&) = delete;
    PrefSetImpl& operator=(const PrefSetImpl&) = delete;

    status_t Get(const char* key, const void** data, int32* size, type_code* type) const;
    status_t Set(const char* key, const void* data, int32 size, type_code type);
    status_t Remove(const char* key);
    status_t Count(int32* count) const;
    status_t KeyAt(int32 at, const char** key, int32* size, type_code* type) const;
    status_t Save();

    // The handle is going: from now on only disposal is possible.
    void CutOff() { handle = nullptr; }

private:
    status_t CheckAttached() const;
    void ValuesChanged() { order.clear(); }

    PrefHandleImpl* handle;
    std::string name;
    PrefValueMap values;
    std::set<std::string> changed;  // keys set or removed since load or save
    bool stored;                    // the database has a record of the set
    // Entries of `values` by number, rebuilt after a change so that listing a
    // set key by key is linear.
    mutable std::vector<const PrefValueMap::value_type*> order;
};
