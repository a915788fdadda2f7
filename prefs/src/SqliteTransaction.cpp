#include "SqliteTransaction.h"

SqliteTransaction::~SqliteTransaction()
{
    // A failed statement may already have ended the transaction.
    if (open && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

int SqliteTransaction::Begin(const char* begin)
{
    int rc = sqlite3_exec(db, begin, nullptr, nullptr, nullptr);
    open = rc == SQLITE_OK;
    return rc;
}

int SqliteTransaction::Commit()
{
    int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // A COMMIT refused as busy leaves the transaction open: the destructor
    // rolls it back.
    if (rc == SQLITE_OK)
        open = false;
    return rc;
}
