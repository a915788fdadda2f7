#pragma once
// An open preferences database, as one application signature sees it.

#include "PrefValue.h"
#include "SqliteStatement.h"

#include <support/SupportDefs.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

struct PrefSetImpl;

// The object behind a PrefHandle. Owns one SQLite connection and its
// statements; knows, without owning them, the sets loaded through it (their
// callers dispose them) and cuts them off from the store when it goes, so a
// set that outlives its handle fails cleanly instead of touching freed
// memory. Used by one thread at a time, together with its sets.
struct PrefHandleImpl {
public:
    // Opens the database the environment names and checks that it is a
    // preferences database. A file that is not one is left untouched. A
    // missing file is not created here: it reads as empty, and the first
    // save creates it (and its folders).
    static status_t Open(const char* signature, std::unique_ptr<PrefHandleImpl>* handle);
    ~PrefHandleImpl();
    PrefHandleImpl(const PrefHandleImpl&) = delete;
    PrefHandleImpl& operator=(const PrefHandleImpl&) = delete;

    const std::string& Path() const { return path; }
    const std::string& Signature() const { return signature; }

    // Largest value, in bytes, that a save can store under a key of
    // `keyLength` bytes in set `setName`: the whole row must fit in the
    // connection's length limit. Negative when not even the key fits.
    int64 MaxValueSize(const std::string& setName, size_t keyLength) const;

    // Reads the set `name` in one read transaction, so the values belong to
    // one committed state. *stored tells whether the set was ever saved.
    status_t ReadSet(const std::string& name, bool* stored, PrefValueMap* values);

    // In one write transaction: records the set as stored, writes the keys of
    // `changed` that `values` holds and deletes those it does not, then reads
    // the whole set back into *committed. Either all of it happens or none.
    // The first write to a file in a process is preceded by SQLite's quick
    // check, and a file that fails it is refused with B_BAD_DATA, unwritten.
    status_t WriteSet(const std::string& name, const PrefValueMap& values,
                      const std::set<std::string>& changed, PrefValueMap* committed);

    void Attach(PrefSetImpl* set);
    void Detach(PrefSetImpl* set);

private:
    PrefHandleImpl(std::string appSignature, std::string dbPath);

    // Connects to the file when not yet connected; a missing file only
    // forWrite (creating it), else it stays unconnected and reads as empty.
    status_t OpenFile(bool forWrite);
    status_t Connect(bool create);
    status_t CheckLayout();
    // A file without pages is new or empty: lays it out under the write
    // lock (unless another process did, or it is a file too short to be a
    // database), then reads its header again.
    status_t LayOutEmptyFile(int64* pages, int64* applicationId, int64* version);
    // Prepares the statements reads and saves use; B_BAD_TYPE when the
    // file lacks their tables or columns.
    status_t PrepareStatements();
    status_t KeepJournalMode();
    status_t ReadHeader(int64* pages, int64* applicationId, int64* version);
    int ReadValues(const std::string& name, PrefValueMap* values);
    int ReadOnce(const std::string& name, bool* stored, PrefValueMap* values);
    int WriteOnce(const std::string& name, const PrefValueMap& values,
                  const std::set<std::string>& changed, std::string* damage,
                  PrefValueMap* committed);
    int CheckStructure(std::string* damage);
    int QueryInt(const char* sql, int64* value);
    status_t FailSqlite(int rc, const std::string& doing);

    // Waiting for a busy file. Each operation on the file (opening, a read,
    // a save) may wait until its own deadline; SQLite's busy handler and the
    // retry of a whole transaction both back off with jitter, so that many
    // waiting processes do not poll in step and none is starved.
    void StartOperation();
    bool Backoff(int attempt);
    static int BusyHandler(void* handle, int count);
    template <typename Attempt>
    int RetryWhileBusy(Attempt attempt);

    std::string signature;
    std::string path;
    sqlite3* db = nullptr;
    std::chrono::milliseconds busyBound;
    long long lengthLimit;  // LIBPREFS_MAX_LENGTH when the handle was made; <= 0: SQLite's
    std::chrono::steady_clock::time_point deadline;
    bool holdingWriteLock = false;  // inside a save's write transaction
    status_t failed = B_OK;         // with failure: why a save could not open the file
    std::string failure;
    SqliteStatement selectStored;
    SqliteStatement selectValues;
    SqliteStatement insertSet;
    SqliteStatement replaceValue;
    SqliteStatement deleteValue;
    std::unordered_set<PrefSetImpl*> sets;
};
