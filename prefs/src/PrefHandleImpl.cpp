#include "PrefHandleImpl.h"

#include "PrefSetImpl.h"
#include "PrefsError.h"
#include "PrefsPath.h"
#include "SqliteTransaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Marks the file as ours in the database header ('PREF'), so that another
// program's database is refused rather than written into.
constexpr int64 kApplicationId = 0x50524546;
constexpr int64 kLayoutVersion = 1;

// How long one operation waits for a file that other processes hold: long
// enough for dozens of processes saving at once to all get their turn, short
// enough that a stuck process does not hang the caller for good.
constexpr std::chrono::milliseconds kBusyBound{30000};
// Waits between attempts grow from 1 ms to this, then stay; each wait is
// drawn from the upper half of its range.
constexpr std::chrono::microseconds kLongestBackoff{32000};
// A save that holds the write lock and waits for readers to finish (to
// commit) waits in shorter steps: readers hold the file only for moments,
// and every other saver is waiting for this one.
constexpr std::chrono::microseconds kFirstBackoff{1000};
constexpr std::chrono::microseconds kFirstBackoffWriting{100};
constexpr std::chrono::microseconds kLongestBackoffWriting{1000};

// Besides the values, a row holds its signature, set name and key and a
// record header (at most 46 bytes) and the type code (at most 8).
constexpr int64 kRowOverhead = 64;

// Laid out only in a file that has no pages yet.
constexpr const char* kLayoutSql =
    "CREATE TABLE prefs_set ("
    "  signature TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  PRIMARY KEY (signature, name)) WITHOUT ROWID;"
    "CREATE TABLE prefs_value ("
    "  signature TEXT NOT NULL,"
    "  set_name TEXT NOT NULL,"
    "  key TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (signature, set_name, key)) WITHOUT ROWID;"
    "PRAGMA application_id = 1347568966;"
    "PRAGMA user_version = 1;";

status_t StatusFromSqlite(int rc, int systemError)
{
    switch (rc & 0xff) {
        case SQLITE_OK:
            return B_OK;
        case SQLITE_NOMEM:
            return B_NO_MEMORY;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return B_BUSY;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return B_PERMISSION_DENIED;
        case SQLITE_CANTOPEN:
            return systemError != 0 ? prefs::StatusFromErrno(systemError) : B_IO_ERROR;
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return B_BAD_TYPE;
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return B_BAD_VALUE;
        default:  // SQLITE_CORRUPT, SQLITE_IOERR, SQLITE_FULL, ...
            return B_IO_ERROR;
    }
}

// A non-negative number from the environment, or `fallback` when the
// variable is unset or not such a number.
long long EnvironmentNumber(const char* name, long long fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9')
        return fallback;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return fallback;
    return value;
}

// The files this process has checked before writing to them, by identity, so
// that a store moved aside and replaced is checked afresh.
class CheckedFiles {
public:
    static bool Contains(const std::string& path)
    {
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return false;
        std::lock_guard<std::mutex> lock(Mutex());
        return Files().count({info.st_dev, info.st_ino}) != 0;
    }
    static void Add(const std::string& path)
    {
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return;
        std::lock_guard<std::mutex> lock(Mutex());
        Files().insert({info.st_dev, info.st_ino});
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::set<std::pair<dev_t, ino_t>>& Files()
    {
        static std::set<std::pair<dev_t, ino_t>> files;
        return files;
    }
};

}  // namespace

PrefHandleImpl::PrefHandleImpl(std::string appSignature, std::string dbPath)
    : signature(std::move(appSignature)),
      path(std::move(dbPath)),
      busyBound(std::min<long long>(EnvironmentNumber("LIBPREFS_BUSY_TIMEOUT_MS",
                                                      kBusyBound.count()),
                                    kBusyBound.count()))
{
    StartOperation();
}

void PrefHandleImpl::StartOperation()
{
    deadline = std::chrono::steady_clock::now() + busyBound;
}

bool PrefHandleImpl::Backoff(int attempt)
{
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
        return false;
    // Seeded per thread from the process and the clock, so that processes
    // started together still draw different waits.
    thread_local std::minstd_rand random(
        unsigned(getpid()) * 2654435761u ^
        unsigned(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        unsigned(std::hash<std::thread::id>()(std::this_thread::get_id())));
    auto first = holdingWriteLock ? kFirstBackoffWriting : kFirstBackoff;
    auto longest = std::min(first * (1 << std::min(attempt, 5)),
                            holdingWriteLock ? kLongestBackoffWriting : kLongestBackoff);
    std::uniform_int_distribution<long long> draw(longest.count() / 2, longest.count());
    std::chrono::steady_clock::duration wait = std::chrono::microseconds(draw(random));
    std::this_thread::sleep_for(std::min(wait, deadline - now));
    return true;
}

int PrefHandleImpl::BusyHandler(void* handle, int count)
{
    return static_cast<PrefHandleImpl*>(handle)->Backoff(count) ? 1 : 0;
}

template <typename Attempt>
int PrefHandleImpl::RetryWhileBusy(Attempt attempt)
{
    // SQLite may report a busy file without calling the busy handler (where
    // waiting could deadlock); the whole transaction then starts again.
    for (int round = 0;; round++) {
        int rc = attempt();
        if ((rc & 0xff) != SQLITE_BUSY || !Backoff(round))
            return rc;
    }
}

PrefHandleImpl::~PrefHandleImpl()
{
    for (PrefSetImpl* set : sets)
        set->CutOff();
    // The statements finalize after this body; close_v2 waits for them.
    sqlite3_close_v2(db);
}

status_t PrefHandleImpl::Open(const char* signature, std::unique_ptr<PrefHandleImpl>* handle)
{
    std::string path;
    if (status_t status = prefs::ResolveDatabasePath(&path); status != B_OK)
        return status;
    if (status_t status = prefs::CreateParentFolders(path); status != B_OK)
        return status;

    bool exists = false;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return prefs::Fail(B_BAD_TYPE, path + ": not a preferences database (not a file)");
        exists = true;
    } else if (errno != ENOENT) {
        int error = errno;
        return prefs::Fail(prefs::StatusFromErrno(error),
                           path + ": cannot open the preferences database: " +
                               std::strerror(error));
    }

    std::unique_ptr<PrefHandleImpl> opened(new PrefHandleImpl(signature, path));
    if (status_t status = opened->Connect(!exists); status != B_OK)
        return status;
    if (status_t status = opened->CheckLayout(); status != B_OK)
        return status;
    *handle = std::move(opened);
    return B_OK;
}

status_t PrefHandleImpl::Connect(bool create)
{
    // Without SQLITE_OPEN_CREATE an existing file is only ever opened, never
    // replaced; a file the user may only read opens read-only.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK)
        return FailSqlite(rc, "cannot open the preferences database");

    sqlite3_busy_handler(db, &PrefHandleImpl::BusyHandler, this);
    // A lower length limit lets the tests reach it; it can only be lowered.
    long long lengthLimit = EnvironmentNumber("LIBPREFS_MAX_LENGTH", -1);
    if (lengthLimit > 0)
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(std::min<long long>(lengthLimit, INT_MAX)));
    // The file is the user's to edit or damage: let nothing in it run code or
    // let a crafted schema corrupt it further.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // These settings belong to the connection and do not touch the file.
    for (const char* pragma : {"PRAGMA synchronous = FULL", "PRAGMA cell_size_check = ON"}) {
        rc = sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return FailSqlite(rc, "not a readable preferences database");
    }
    return B_OK;
}

int PrefHandleImpl::QueryInt(const char* sql, int64* value)
{
    SqliteStatement statement;
    int rc = statement.Prepare(db, sql);
    if (rc != SQLITE_OK)
        return rc;
    rc = statement.Step();
    if (rc == SQLITE_ROW) {
        *value = sqlite3_column_int64(statement.Get(), 0);
        rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_CORRUPT;
    }
    return rc;
}

status_t PrefHandleImpl::ReadHeader(int64* pages, int64* applicationId, int64* version)
{
    // One read transaction for the three, which is also where a journal left
    // by a writer that died gets rolled back.
    int rc = RetryWhileBusy([&] {
        SqliteTransaction transaction(db);
        int step = transaction.Begin("BEGIN");
        if (step == SQLITE_OK)
            step = QueryInt("PRAGMA page_count", pages);
        if (step == SQLITE_OK)
            step = QueryInt("PRAGMA application_id", applicationId);
        if (step == SQLITE_OK)
            step = QueryInt("PRAGMA user_version", version);
        if (step == SQLITE_OK)
            step = transaction.Commit();
        return step;
    });
    if (rc != SQLITE_OK)
        return FailSqlite(rc, "not a readable preferences database");
    return B_OK;
}

status_t PrefHandleImpl::CheckLayout()
{
    int64 pages = 0;
    int64 applicationId = 0;
    int64 version = 0;
    if (status_t status = ReadHeader(&pages, &applicationId, &version); status != B_OK)
        return status;
    if (pages == 0) {
        if (status_t status = LayOutEmptyFile(&pages, &applicationId, &version); status != B_OK)
            return status;
    }

    if (applicationId != kApplicationId)
        return prefs::Fail(B_BAD_TYPE,
                           path + ": not a preferences database (another program's database)");
    if (version > kLayoutVersion)
        return prefs::Fail(B_BAD_TYPE, path + ": written by a newer libprefs (layout " +
                                           std::to_string(version) + "), left as it is");
    if (status_t status = PrepareStatements(); status != B_OK)
        return status;
    return KeepJournalMode();
}

status_t PrefHandleImpl::LayOutEmptyFile(int64* pages, int64* applicationId, int64* version)
{
    // New or empty file. Another process may be laying it out at this
    // moment: decide again under the write lock.
    // (The page count is no test here: a write transaction on an empty
    // file already counts the first page.)
    off_t tooShort = 0;
    int rc = RetryWhileBusy([&] {
        SqliteTransaction transaction(db);
        int step = transaction.Begin("BEGIN IMMEDIATE");
        int64 tables = 0;
        int64 idNow = 0;
        if (step == SQLITE_OK)
            step = QueryInt("SELECT count(*) FROM sqlite_schema", &tables);
        if (step == SQLITE_OK)
            step = QueryInt("PRAGMA application_id", &idNow);
        if (step == SQLITE_OK && tables == 0 && idNow == 0) {
            // SQLite takes a file shorter than its header for an empty
            // database; it is someone's file all the same. Only a file of
            // no bytes at all gets laid out (the write lock keeps its size
            // still).
            struct stat info;
            if (stat(path.c_str(), &info) == 0 && info.st_size > 0) {
                tooShort = info.st_size;
                return SQLITE_OK;
            }
            step = sqlite3_exec(db, kLayoutSql, nullptr, nullptr, nullptr);
        }
        if (step == SQLITE_OK)
            step = transaction.Commit();
        return step;
    });
    if (rc == SQLITE_OK && tooShort > 0)
        return prefs::Fail(B_BAD_TYPE, path + ": not a preferences database (" +
                                           std::to_string(tooShort) +
                                           " bytes, too short to be a database), left "
                                           "as it is");
    if (rc != SQLITE_OK)
        return FailSqlite(rc, "cannot lay out a new preferences database");
    return ReadHeader(pages, applicationId, version);
}

status_t PrefHandleImpl::PrepareStatements()
{
    struct {
        SqliteStatement* statement;
        const char* sql;
    } const statements[] = {
        {&selectStored,
         "SELECT EXISTS (SELECT 1 FROM prefs_set WHERE signature = ?1 AND name = ?2)"
         " OR EXISTS (SELECT 1 FROM prefs_value WHERE signature = ?1 AND set_name = ?2)"},
        {&selectValues,
         "SELECT key, type, data FROM prefs_value WHERE signature = ?1 AND set_name = ?2"},
        {&insertSet, "INSERT OR IGNORE INTO prefs_set (signature, name) VALUES (?1, ?2)"},
        {&replaceValue,
         "INSERT OR REPLACE INTO prefs_value (signature, set_name, key, type, data)"
         " VALUES (?1, ?2, ?3, ?4, ?5)"},
        {&deleteValue,
         "DELETE FROM prefs_value WHERE signature = ?1 AND set_name = ?2 AND key = ?3"},
    };
    for (const auto& entry : statements) {
        int rc = entry.statement->Prepare(db, entry.sql);
        if (rc == SQLITE_ERROR)  // tables or columns missing
            return prefs::Fail(B_BAD_TYPE, path + ": not a preferences database (" +
                                               sqlite3_errmsg(db) + ")");
        if (rc != SQLITE_OK)
            return FailSqlite(rc, "not a readable preferences database");
    }
    return B_OK;
}

status_t PrefHandleImpl::KeepJournalMode()
{
    // A rollback journal rather than a write-ahead log: readers need no write
    // access to the folder, and between saves the file alone is the whole
    // store. For a file in this mode the setting is the connection's own and
    // writes nothing. A file that someone put into write-ahead mode stays in
    // it: leaving it would rewrite the file, which opening it to read must
    // never do. (The header was read before, so SQLite knows the file's mode.)
    std::string mode;
    int rc = RetryWhileBusy([&] {
        SqliteStatement query;
        int step = query.Prepare(db, "PRAGMA journal_mode");
        if (step == SQLITE_OK)
            step = query.Step();
        if (step == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(query.Get(), 0);
            mode = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            step = SQLITE_OK;
        }
        return step;
    });
    if (rc == SQLITE_OK && mode != "wal")
        rc = RetryWhileBusy([&] {
            return sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        });
    if (rc != SQLITE_OK)
        return FailSqlite(rc, "cannot use a rollback journal");
    return B_OK;
}

int64 PrefHandleImpl::MaxValueSize(const std::string& setName, size_t keyLength) const
{
    return int64(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)) - kRowOverhead -
           int64(signature.size()) - int64(setName.size()) - int64(keyLength);
}

int PrefHandleImpl::ReadValues(const std::string& name, PrefValueMap* values)
{
    SqliteStatementRun run(selectValues);
    int rc = selectValues.BindText(1, signature);
    if (rc == SQLITE_OK)
        rc = selectValues.BindText(2, name);
    while (rc == SQLITE_OK && (rc = selectValues.Step()) == SQLITE_ROW) {
        sqlite3_stmt* row = selectValues.Get();
        const char* key = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
        int keyLength = sqlite3_column_bytes(row, 0);
        type_code type = type_code(sqlite3_column_int64(row, 1));
        const void* data = sqlite3_column_blob(row, 2);
        int size = sqlite3_column_bytes(row, 2);
        // A row without a key (written by some other tool) cannot be named:
        // it is skipped rather than failing the whole set.
        if (key != nullptr)
            (*values)[std::string(key, size_t(keyLength))] = PrefValue(type, data, size);
        rc = SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

status_t PrefHandleImpl::ReadSet(const std::string& name, bool* stored, PrefValueMap* values)
{
    StartOperation();
    int rc = RetryWhileBusy([&] { return ReadOnce(name, stored, values); });
    if (rc != SQLITE_OK)
        return FailSqlite(rc, "cannot read set \"" + name + "\" of \"" + signature + "\"");
    return B_OK;
}

int PrefHandleImpl::ReadOnce(const std::string& name, bool* stored, PrefValueMap* values)
{
    values->clear();
    SqliteTransaction transaction(db);
    int rc = transaction.Begin("BEGIN");
    if (rc == SQLITE_OK) {
        SqliteStatementRun run(selectStored);
        rc = selectStored.BindText(1, signature);
        if (rc == SQLITE_OK)
            rc = selectStored.BindText(2, name);
        if (rc == SQLITE_OK)
            rc = selectStored.Step();
        if (rc == SQLITE_ROW) {
            *stored = sqlite3_column_int(selectStored.Get(), 0) != 0;
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_CORRUPT;
        }
    }
    if (rc == SQLITE_OK)
        rc = ReadValues(name, values);
    if (rc == SQLITE_OK)
        rc = transaction.Commit();
    return rc;
}

status_t PrefHandleImpl::WriteSet(const std::string& name, const PrefValueMap& values,
                                  const std::set<std::string>& changed, PrefValueMap* committed)
{
    StartOperation();
    std::string damage;
    PrefValueMap readBack;
    int rc = RetryWhileBusy([&] { return WriteOnce(name, values, changed, &damage, &readBack); });
    if (!damage.empty())
        return prefs::Fail(B_BAD_DATA, path + ": damaged preferences database (" + damage +
                                           "); set \"" + name + "\" not saved, the file is "
                                           "left as it is");
    if (rc != SQLITE_OK)
        return FailSqlite(rc, "cannot save set \"" + name + "\" of \"" + signature +
                                  "\" (the stored set is unchanged)");
    *committed = std::move(readBack);
    return B_OK;
}

int PrefHandleImpl::CheckStructure(std::string* damage)
{
    // Damage in pages that a save happens not to read would otherwise go
    // unnoticed, and writing on top of it may spread it. Once per file and
    // process keeps the cost to the first save.
    if (CheckedFiles::Contains(path))
        return SQLITE_OK;
    SqliteStatement check;
    int rc = check.Prepare(db, "PRAGMA quick_check(1)");
    if (rc == SQLITE_OK)
        rc = check.Step();
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(check.Get(), 0);
        std::string verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        if (verdict != "ok") {
            // The first finding, without the "*** in database main ***" line
            // that heads it.
            if (verdict.compare(0, 4, "*** ") == 0 && verdict.find('\n') != std::string::npos)
                verdict.erase(0, verdict.find('\n') + 1);
            std::replace(verdict.begin(), verdict.end(), '\n', ' ');
            *damage = verdict.empty() ? std::string("structure check failed") : verdict;
            return SQLITE_CORRUPT;
        }
        CheckedFiles::Add(path);
        return SQLITE_OK;
    }
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        *damage = sqlite3_errmsg(db);
    return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
}

int PrefHandleImpl::WriteOnce(const std::string& name, const PrefValueMap& values,
                              const std::set<std::string>& changed, std::string* damage,
                              PrefValueMap* committed)
{
    committed->clear();
    SqliteTransaction transaction(db);
    int rc = transaction.Begin("BEGIN IMMEDIATE");
    struct WriteLockFlag {
        bool& flag;
        explicit WriteLockFlag(bool& target, bool held) : flag(target) { flag = held; }
        ~WriteLockFlag() { flag = false; }
    } writing(holdingWriteLock, rc == SQLITE_OK);
    // Under the write lock, so that no other process writes while the file is
    // checked; nothing is written before the check.
    if (rc == SQLITE_OK)
        rc = CheckStructure(damage);
    if (rc == SQLITE_OK) {
        SqliteStatementRun run(insertSet);
        rc = insertSet.BindText(1, signature);
        if (rc == SQLITE_OK)
            rc = insertSet.BindText(2, name);
        if (rc == SQLITE_OK)
            rc = insertSet.Step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    for (auto key = changed.begin(); rc == SQLITE_OK && key != changed.end(); ++key) {
        auto value = values.find(*key);
        SqliteStatement& statement = value != values.end() ? replaceValue : deleteValue;
        SqliteStatementRun run(statement);
        rc = statement.BindText(1, signature);
        if (rc == SQLITE_OK)
            rc = statement.BindText(2, name);
        if (rc == SQLITE_OK)
            rc = statement.BindText(3, *key);
        if (rc == SQLITE_OK && value != values.end()) {
            rc = statement.BindInt64(4, value->second.type);
            if (rc == SQLITE_OK)
                rc = statement.BindBlob(5, value->second.Data(), value->second.size);
        }
        if (rc == SQLITE_OK)
            rc = statement.Step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    if (rc == SQLITE_OK)
        rc = ReadValues(name, committed);
    if (rc == SQLITE_OK)
        rc = transaction.Commit();
    return rc;
}

void PrefHandleImpl::Attach(PrefSetImpl* set)
{
    sets.insert(set);
}

void PrefHandleImpl::Detach(PrefSetImpl* set)
{
    sets.erase(set);
}

status_t PrefHandleImpl::FailSqlite(int rc, const std::string& doing)
{
    int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
    // The connection's message describes its last call, which (after a
    // rollback) may have succeeded: "not an error". Then rc says it.
    std::string reason = db != nullptr && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The system's error number is kept from the last failed call, so it only
    // describes failures that came from the system.
    int primary = rc & 0xff;
    if (primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR)
        systemError = 0;
    if (systemError != 0)
        reason += std::string(" (") + std::strerror(systemError) + ")";
    return prefs::Fail(StatusFromSqlite(rc, systemError), path + ": " + doing + ": " + reason);
}
