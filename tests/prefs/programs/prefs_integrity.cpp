// Runs SQLite's own integrity check on a database file and prints its
// verdict; exit status 0 when it says "ok". A separate program so that the
// tests themselves know nothing of SQLite.

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefs_integrity FILE\n");
        return 64;
    }
    sqlite3* db = nullptr;
    // Read-write, so that a journal left by a killed writer is rolled back
    // first, as any user of the file would; never created.
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::printf("cannot open: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_stmt* statement = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* line = sqlite3_column_text(statement, 0);
            verdict += line != nullptr ? reinterpret_cast<const char*>(line) : "";
            verdict += "\n";
        }
    }
    if (verdict.empty())
        verdict = std::string(sqlite3_errmsg(db)) + "\n";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::printf("%s", verdict.c_str());
    return verdict == "ok\n" ? 0 : 1;
}
