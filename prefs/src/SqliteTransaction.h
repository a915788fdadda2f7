#pragma once
// A transaction that rolls itself back unless committed.

#include <sqlite3.h>

// Guards one transaction on a connection that outlives it: leaving scope
// without a successful Commit, by an early return or an exception, rolls the
// transaction back, so the stored data stays as it was. Used by the thread
// that owns the connection.
class SqliteTransaction {
public:
    explicit SqliteTransaction(sqlite3* connection) : db(connection) {}
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // `begin` is "BEGIN" (read now, write later, if at all) or
    // "BEGIN IMMEDIATE" (take the write lock first, so that the read and the
    // writes that follow see one state of the file).
    int Begin(const char* begin);
    int Commit();

private:
    sqlite3* db;
    bool open = false;
};
