#pragma once
// A prepared SQLite statement that finalizes itself.

#include <sqlite3.h>

#include <string_view>

// Owns one sqlite3_stmt of a connection that outlives it. Values only ever
// reach SQL through the Bind operations. Used by the thread that owns the
// connection.
class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int Prepare(sqlite3* db, const char* sql);

    // Bindings copy their data, so the caller's buffers may go at once.
    int BindText(int index, std::string_view text);
    int BindBlob(int index, const void* data, int size);
    int BindInt64(int index, sqlite3_int64 value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();

    // Ends a run: resets the statement and drops its bindings, releasing the
    // read lock that an unfinished SELECT would otherwise keep.
    void Reset();

    sqlite3_stmt* Get() const { return stmt; }

private:
    sqlite3_stmt* stmt = nullptr;
};

// Resets a statement when a run leaves scope, on every path.
class SqliteStatementRun {
public:
    explicit SqliteStatementRun(SqliteStatement& target) : statement(target) {}
    ~SqliteStatementRun() { statement.Reset(); }
    SqliteStatementRun(const SqliteStatementRun&) = delete;
    SqliteStatementRun& operator=(const SqliteStatementRun&) = delete;

private:
    SqliteStatement& statement;
};
