/*
 * Compiles one SQL text at a time, binds values to it, steps it and resets it for another run.
 * SQLite's result codes go back to the caller untranslated.
 */
#include "SqliteStatement.h"

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt);
}

int SqliteStatement::Prepare(sqlite3* db, const char* sql)
{
    // Finalizing null does nothing, so a first Prepare and a repeated one take the same path.
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
}

int SqliteStatement::BindText(int index, std::string_view text)
{
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

int SqliteStatement::BindBlob(int index, const void* data, int size)
{
    // A null pointer would bind NULL; an empty value is a zero-length blob.
    if (size == 0)
        return sqlite3_bind_zeroblob(stmt, index, 0);
    return sqlite3_bind_blob(stmt, index, data, size, SQLITE_TRANSIENT);
}

int SqliteStatement::BindInt64(int index, sqlite3_int64 value)
{
    return sqlite3_bind_int64(stmt, index, value);
}

int SqliteStatement::Step()
{
    return sqlite3_step(stmt);
}

void SqliteStatement::Reset()
{
    if (stmt != nullptr) {
        // The result repeats an error that Step has already returned, so it is dropped.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
}
